// The writers' fuzz seeds written in every format and read back by readers
// we did not write (assimp for OBJ, PLY and glTF, libpng for the picture)
// and by our own 3DS loader: each gives back the polygons, groups and
// materials the scene has.
#include "fuzz/writer_case.h"
#include "frame/files.h"
#include "output.h"
#include "support/capture.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <map>
#include <set>
#include <sys/stat.h>

namespace {

struct Counts {
    size_t faces = 0;
    std::set<std::string> materials;
};

Counts read_with_assimp(const std::string &path)
{
    Counts counts;
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(path, 0);
    EXPECT_NE(scene, nullptr) << path << ": " << importer.GetErrorString();
    if (scene == nullptr) return counts;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) counts.faces += scene->mMeshes[m]->mNumFaces;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        aiString name;
        scene->mMaterials[i]->Get(AI_MATKEY_NAME, name);
        counts.materials.insert(name.C_Str());
    }
    return counts;
}

// What the writers keep: the polygons with an area, and the triangles of
// their stored rings; faces without area are left out.
struct Kept {
    size_t polygons = 0;
    size_t left_out = 0;
    size_t triangles = 0;
};

Kept kept(const output::Scene &scene)
{
    Kept counts;
    output::WrittenFace face;
    for (const output::Group &group : scene.groups)
        for (POLYGON *polygon : group.polygons) {
            if (!output::written_face(polygon, &face)) {
                ++counts.left_out;
                continue;
            }
            ++counts.polygons;
            counts.triangles += face.positions.size() - 2;
        }
    return counts;
}

class WriterSeed : public ::testing::TestWithParam<size_t> {};

TEST_P(WriterSeed, ReadsBackInEveryFormat)
{
    std::vector<uint8_t> seed = writer_case::seeds()[GetParam()];
    writer_case::Built built;
    writer_case::build(seed.data(), seed.size(), &built);
    output::Scene scene = output::scene_by_object(built.mesh, built.materials);
    ASSERT_GT(output::polygon_count(scene), 0u);
    ASSERT_TRUE(output::writable_numbers(scene));
    std::string folder = "writer_seed_" + std::to_string(GetParam());
    mkdir(folder.c_str(), 0777);
    std::string error;
    std::map<std::string, size_t> left_out;
    for (const char *extension : {"obj", "ply", "gltf", "glb", "3ds"}) {
        SCOPED_TRACE(extension);
        std::string path = folder + "/scene." + extension;
        output::ExportReport report;
        auto files = output::files_of(scene, path, output::format_of(path), output::TextureMode::None, &report);
        ASSERT_TRUE(tool_save_files(files, &error)) << error;
        left_out[extension] = report.degenerate;
    }

    // OBJ and PLY keep the polygons with an area; glTF and 3DS hold their
    // triangles, less those without area.
    const Kept counts = kept(scene);
    EXPECT_EQ(left_out["obj"], counts.left_out);
    auto triangles = [&](const char *extension) { return counts.triangles - (left_out[extension] - counts.left_out); };
    Counts obj = read_with_assimp(folder + "/scene.obj");
    EXPECT_EQ(obj.faces, counts.polygons);
    for (MATERIAL *material : scene.materials) {
        std::string written = output::line_name(output::field_text(material->name, sizeof material->name), true);
        EXPECT_EQ(obj.materials.count(written), 1u) << written;
    }
    EXPECT_EQ(read_with_assimp(folder + "/scene.ply").faces, counts.polygons);
    EXPECT_EQ(read_with_assimp(folder + "/scene.gltf").faces, triangles("gltf"));
    EXPECT_EQ(read_with_assimp(folder + "/scene.glb").faces, triangles("glb"));

    // Our loader gives every triangle back, under as many object names as
    // the scene has groups.
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    discard_stdout([&] { DLL__3DS_load_mesh(mesh, &materials, (folder + "/scene.3ds").c_str(), nullptr, 0); });
    std::set<std::string> objects;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        objects.insert(
            output::field_text(static_cast<POLYGON *>(node->entry)->object_name, sizeof(POLYGON::object_name)));
    EXPECT_EQ(static_cast<size_t>(DLL_DLLIST_length(mesh->polygons)), triangles("3ds"));
    EXPECT_EQ(objects.size(), scene.groups.size());
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);

    // The picture decodes to its size.
    output::RenderOptions options;
    options.width = 40;
    options.height = 30;
    options.edges = true;
    std::string png = output::png_file(output::render(scene, options, nullptr), &error);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0);
    EXPECT_EQ(image.width, 40u);
    EXPECT_EQ(image.height, 30u);
    png_image_free(&image);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WriterSeed, ::testing::Range<size_t>(0, writer_case::seeds().size()));

} // namespace
