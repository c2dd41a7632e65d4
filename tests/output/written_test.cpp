// What the indexed writers store and what travels with an export, read back
// by assimp and the Khronos validator: each distinct vertex once, a normal
// for every face that agrees with its winding, only the attributes that
// exist, faces without area left out and counted, and texture images found
// beside the scene copied, held in a .glb or left out with a warning.
#include "fixture.h"
#include "parallel.h"
#include "text_out.h"

#ifdef POLYMESH_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>

namespace {

using fixture::Loaded;

std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

size_t lines_starting(const std::string &text, const std::string &start)
{
    size_t count = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) count += line.rfind(start, 0) == 0;
    return count;
}

// The JSON chunk of a .glb, or the whole of a .gltf.
nlohmann::json gltf_document(const std::string &bytes)
{
    if (bytes.compare(0, 4, "glTF") == 0) {
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + 12, 4);
        return nlohmann::json::parse(bytes.substr(20, length));
    }
    return nlohmann::json::parse(bytes);
}

// Builds a polygon of the given corners (x, y, z of the records), with
// texture coordinates (x, z) when asked, into the mesh.
POLYGON *add_polygon(MESH *mesh, const std::vector<std::array<double, 3>> &corners, bool uv, const char *object,
                     MATERIAL *material = nullptr)
{
    POLYGON *polygon = DLL_POLYGON_construct();
    for (const auto &c : corners) {
        VECTOR position;
        DLL_VECTOR_initialize(&position, c[0], c[1], c[2]);
        VERTEX *vertex = DLL_VERTEX_construct(&position);
        if (uv) DLL_VERTEX_assign_texture_coordinates(vertex, c[0], c[2]);
        DLL_POLYGON_add_vertex(polygon, vertex, polygon->vertices);
    }
    std::strcpy(polygon->object_name, object);
    if (material != nullptr) DLL_POLYGON_assign_material(polygon, material);
    DLL_MESH_add_polygon(mesh, polygon);
    DLL_POLYGON_calculate_normal(polygon);
    return polygon;
}

// A flat 2 x 2 grid of unit squares in the plane y = 0: 9 distinct
// positions, one normal.
MESH *flat_grid(bool uv)
{
    MESH *mesh = DLL_MESH_construct();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            add_polygon(mesh,
                        {{1.0 * i, 0, 1.0 * j}, {1.0 * i, 0, j + 1.0}, {i + 1.0, 0, j + 1.0}, {i + 1.0, 0, 1.0 * j}},
                        uv, "Grid");
    return mesh;
}

std::string write(const output::Scene &scene, const std::string &path, output::TextureMode mode,
                  output::ExportReport *report = nullptr)
{
    output::ExportReport ignored;
    auto files = output::files_of(scene, path, output::format_of(path), mode, report != nullptr ? report : &ignored);
    for (const auto &[name, bytes] : files) EXPECT_TRUE(fixture::write_bytes(name, bytes)) << name;
    return path;
}

// ---- shared vertices and normals ----------------------------------------

TEST(SharedVertices, TheTextFormatsStoreEachDistinctPositionCoordinateAndNormalOnce)
{
    for (bool uv : {false, true}) {
        SCOPED_TRACE(uv);
        MESH *mesh = flat_grid(uv);
        output::Scene scene = output::scene_by_object(mesh, nullptr);
        std::string obj = output::obj_file(scene, "grid.mtl");
        EXPECT_EQ(lines_starting(obj, "v "), 9u);
        EXPECT_EQ(lines_starting(obj, "vt "), uv ? 9u : 0u);
        EXPECT_EQ(lines_starting(obj, "vn "), 1u);
        EXPECT_EQ(lines_starting(obj, "f "), 4u);
        EXPECT_NE(obj.find(uv ? "f 1/1/1 " : "f 1//1 "), std::string::npos) << obj;
        std::string ply = output::ply_file(scene);
        EXPECT_NE(ply.find("element vertex 9\n"), std::string::npos);
        EXPECT_NE(ply.find("property float nx\n"), std::string::npos);
        EXPECT_EQ(ply.find("property float u\n") != std::string::npos, uv);
        nlohmann::json gltf = gltf_document(output::gltf_file(scene));
        ASSERT_EQ(gltf["meshes"][0]["primitives"].size(), 1u);
        const nlohmann::json &attributes = gltf["meshes"][0]["primitives"][0]["attributes"];
        EXPECT_EQ(gltf["accessors"][attributes["POSITION"].get<int>()]["count"], 9);
        EXPECT_EQ(attributes.contains("NORMAL"), true);
        EXPECT_EQ(attributes.contains("TEXCOORD_0"), uv);
        DLL_MESH_destroy(mesh);
    }
}

// The OBJ text of one plain pass over the polygons, numbering values in
// the order they first appear: what the writer's runs on several threads
// must give byte for byte.
std::string plain_obj(const output::Scene &scene, const std::string &mtl_name)
{
    std::map<std::array<float, 3>, size_t> position_number, normal_number;
    std::map<std::array<float, 2>, size_t> uv_number;
    std::vector<std::array<float, 3>> positions, normals;
    std::vector<std::array<float, 2>> uvs;
    auto number = [](auto &numbers, auto &list, const auto &value) {
        auto found = numbers.emplace(value, list.size());
        if (found.second) list.push_back(value);
        return found.first->second + 1;
    };
    std::string faces;
    {
        output::TextOut out(faces);
        const MATERIAL *current = nullptr;
        output::WrittenFace face;
        for (const output::Group &group : scene.groups) {
            out.put("o ")
                .put(output::line_name(group.name, true))
                .put("\ng ")
                .put(output::line_name(group.name, false));
            out.put('\n');
            for (POLYGON *polygon : group.polygons) {
                if (!output::written_face(polygon, &face)) continue;
                if (polygon->material != current) {
                    current = polygon->material;
                    out.put("usemtl ")
                        .put(current != nullptr ? output::line_name(current->name, true) : std::string("no_material"))
                        .put('\n');
                }
                size_t n = number(normal_number, normals, face.normal);
                out.put('f');
                for (size_t i = 0; i < face.positions.size(); ++i) {
                    out.put(' ').put(static_cast<uint64_t>(number(position_number, positions, face.positions[i])));
                    out.put('/');
                    if (!face.uvs.empty()) out.put(static_cast<uint64_t>(number(uv_number, uvs, face.uvs[i])));
                    out.put('/').put(static_cast<uint64_t>(n));
                }
                out.put('\n');
            }
        }
    }
    std::string text = "# written by polymesh: right-handed, Y up\nmtllib " + mtl_name + "\n";
    {
        output::TextOut out(text);
        for (const auto &p : positions) out.put("v ").put(p[0]).put(' ').put(p[1]).put(' ').put(p[2]).put('\n');
        for (const auto &t : uvs) out.put("vt ").put(t[0]).put(' ').put(t[1]).put('\n');
        for (const auto &n : normals) out.put("vn ").put(n[0], 6).put(' ').put(n[1], 6).put(' ').put(n[2], 6).put('\n');
    }
    return text + faces;
}

// A random scene of the given number of polygons in a few groups, on a coarse
// lattice so that positions and normals repeat across the writers' runs and
// blocks, with materials changing, some polygons without texture
// coordinates, some without area and some of 4 and 5 corners not convex.
struct RandomScene {
    MESH *mesh = DLL_MESH_construct();
    MATERIAL *looks[3] = {DLL_MATERIAL_construct("A"), DLL_MATERIAL_construct("B"), nullptr};

    explicit RandomScene(int polygons)
    {
        const char *objects[] = {"one", "two", "three", "four"};
        for (int i = 0; i < polygons; ++i) {
            std::vector<std::array<double, 3>> corners;
            int sides = 3 + std::rand() % 3;
            for (int k = 0; k < sides; ++k)
                corners.push_back({double(std::rand() % 9), double(std::rand() % 9), double(std::rand() % 9) * 0.5});
            if (std::rand() % 50 == 0) corners.assign(3, corners[0]);
            add_polygon(mesh, corners, std::rand() % 4 != 0, objects[(i * 4) / polygons], looks[std::rand() % 3]);
        }
    }
    ~RandomScene()
    {
        DLL_MESH_destroy(mesh);
        DLL_MATERIAL_destroy(looks[0]);
        DLL_MATERIAL_destroy(looks[1]);
    }
};

TEST(SharedVertices, TheObjWriterGivesWhatOnePlainPassGives)
{
    std::srand(2024);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RandomScene random(100000 + round * 7919);
        output::Scene scene = output::scene_by_object(random.mesh, nullptr);
        size_t degenerate = 0;
        std::string written = output::obj_file(scene, "random.mtl", &degenerate);
        EXPECT_GT(degenerate, 0u);
        EXPECT_TRUE(written == plain_obj(scene, "random.mtl"));
    }
}

// ---- the same bytes on any number of threads -------------------------------

// The files of every format, the glTF ones with an image held in them whose
// length is no multiple of 4 and that spans blocks of the binary buffer.
std::vector<std::string> every_format(const output::Scene &scene, const output::Textures &textures)
{
    return {output::obj_file(scene, "s.mtl"), output::ply_file(scene), output::gltf_file(scene, &textures),
            output::glb_file(scene, &textures), output::file_3ds(scene)};
}

// What `make` gives with this thread held to the core it runs on, so that
// the writers see one core.
template <class Make>
auto on_one_core(Make &&make)
{
    cpu_set_t all, one;
    EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    auto made = make();
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return made;
}

// The binary buffer of a .glb, and the one a .gltf holds as base64.
std::string glb_buffer(const std::string &glb)
{
    uint32_t json = 0, binary = 0;
    std::memcpy(&json, glb.data() + 12, 4);
    std::memcpy(&binary, glb.data() + 20 + json, 4);
    return glb.substr(28 + json, binary);
}

std::string gltf_buffer(const std::string &gltf)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string uri = gltf_document(gltf)["buffers"][0]["uri"];
    std::string data = uri.substr(uri.find(',') + 1), bytes;
    uint32_t bits = 0;
    int held = 0;
    for (char c : data) {
        if (c == '=') break;
        bits = (bits << 6) | static_cast<uint32_t>(digits.find(c));
        if ((held += 6) >= 8) bytes += static_cast<char>((bits >> (held -= 8)) & 0xff);
    }
    return bytes;
}

// Each writer splits a large scene into runs and blocks made on several
// threads: on one core it gives the same bytes, for random scenes and the
// example scene, and the .glb's buffer is the one the .gltf encodes,
// though the two are cut into blocks at different places, so that a block
// boundary in the wrong place shows.
TEST(SameBytes, OnOneCoreAsOnAll)
{
    if (output::usable_cores() < 2) GTEST_SKIP() << "one core only";
    std::srand(77);
    RandomScene random(70000);
    Loaded example(fixture::example("scene.3ds"), 0);
    std::string image((size_t(5) << 20) + 3, '\0');
    for (char &c : image) c = static_cast<char>(std::rand());
    std::vector<output::Scene> scenes;
    scenes.push_back(example.scene());
    scenes.push_back(output::scene_by_object(random.mesh, nullptr));
    for (const output::Scene &scene : scenes) {
        ASSERT_FALSE(scene.materials.empty());
        output::Textures textures;
        textures.images.push_back({"a.png", image, "image/png", true, false});
        textures.image_of.push_back({scene.materials.front(), 0});
        std::vector<std::string> many = every_format(scene, textures);
        std::vector<std::string> one = on_one_core([&] { return every_format(scene, textures); });
        for (size_t f = 0; f < many.size(); ++f) EXPECT_TRUE(many[f] == one[f]) << "format " << f;
        // The .glb holds the image first, padded to 4 bytes; the .gltf holds
        // it as a data URI of its own.
        std::string held = glb_buffer(many[3]);
        EXPECT_TRUE(held.compare(0, image.size(), image) == 0);
        EXPECT_EQ(held.substr(image.size(), 1), std::string(1, '\0'));
        EXPECT_TRUE(held.substr(image.size() + 1) == gltf_buffer(many[2]));
    }
}

// ---- normals and the number check on the grouping's walk -------------------

void set_normals(MESH *mesh, double value)
{
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        DLL_VECTOR_initialize(&static_cast<POLYGON *>(node->entry)->normal, value, value, value);
}

// Records that hold no normals, grouped with the walk computing them, give
// the bytes of every format that the library's own normals give: random
// polygons of both orientations, some with collinear or coinciding first
// corners, enough of them to be walked on several threads.
TEST(GroupingNormals, GiveTheFilesTheLibrarysNormalsGive)
{
    std::srand(31);
    RandomScene random(70000);
    output::Textures none;
    for (int32_t orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        for (DLLIST *node = random.mesh->polygons; node != nullptr; node = node->next) {
            auto *polygon = static_cast<POLYGON *>(node->entry);
            DLL_POLYGON_assign_orientation(polygon, orientation);
            DLL_POLYGON_calculate_normal(polygon);
        }
        std::vector<std::string> expected = every_format(output::scene_by_object(random.mesh, nullptr), none);
        set_normals(random.mesh, 0.0);
        output::ObjectWalk walk;
        walk.normals = true;
        std::vector<std::string> found = every_format(output::scene_by_object(random.mesh, nullptr, &walk), none);
        for (size_t f = 0; f < expected.size(); ++f) EXPECT_TRUE(found[f] == expected[f]) << "format " << f;
    }
}

// The walk's number check answers as writable_numbers does, and looks only
// at the polygons the groups keep.
TEST(GroupingNumberCheck, AnswersAsTheSeparateCheck)
{
    struct Case {
        const char *name;
        bool uv;
        double x;    // the first corner's x
        double u;    // its texture coordinate u, where it has one
        bool short_; // the corner belongs to a polygon of two vertices
        bool fits;
    };
    const double huge = 1e300;
    const Case cases[] = {
        {"ordinary", true, 1.0, 0.5, false, true},
        {"position beyond a float", false, huge, 0.0, false, false},
        {"infinite position", false, INFINITY, 0.0, false, false},
        {"no number", false, NAN, 0.0, false, false},
        {"texture coordinate beyond a float", true, 1.0, huge, false, false},
        {"large but a float", true, 3e38, -3e38, false, true},
        {"texture coordinate of a corner without one", false, 1.0, huge, false, true},
        {"in a polygon left out", false, huge, 0.0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MESH *mesh = flat_grid(true);
        POLYGON *odd = c.short_ ? add_polygon(mesh, {{0, 0, 0}, {1, 0, 0}}, c.uv, "Grid")
                                : add_polygon(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, c.uv, "Grid");
        odd->vertices->position.x = c.x;
        odd->vertices->u = c.u;
        output::ObjectWalk walk;
        walk.check_numbers = true;
        output::Scene scene = output::scene_by_object(mesh, nullptr, &walk);
        EXPECT_EQ(walk.numbers_fit, c.fits);
        EXPECT_EQ(output::writable_numbers(scene), c.fits);
        DLL_MESH_destroy(mesh);
    }
}

#ifdef POLYMESH_HAVE_ASSIMP
struct Format {
    const char *extension;
};

void PrintTo(const Format &f, std::ostream *out)
{
    *out << f.extension;
}

class Normals : public ::testing::TestWithParam<Format> {};

// Every normal assimp reads is a unit vector along the right-hand normal of
// its face as written, for both ring orientations of the records.
TEST_P(Normals, AreUnitAndAgreeWithEachFacesWinding)
{
    for (int32_t orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        Loaded scene(fixture::example("scene.3ds"), orientation);
        std::string folder = fixture::scratch();
        std::string path = write(scene.scene(), folder + "/scene." + GetParam().extension, output::TextureMode::None);
        Assimp::Importer importer;
        const aiScene *read = importer.ReadFile(path, 0);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        size_t faces = 0;
        for (unsigned m = 0; m < read->mNumMeshes; ++m) {
            const aiMesh *mesh = read->mMeshes[m];
            ASSERT_TRUE(mesh->HasNormals());
            for (unsigned f = 0; f < mesh->mNumFaces; ++f, ++faces) {
                const aiFace &face = mesh->mFaces[f];
                const aiVector3D &a = mesh->mVertices[face.mIndices[0]];
                aiVector3D turn = (mesh->mVertices[face.mIndices[1]] - a) ^ (mesh->mVertices[face.mIndices[2]] - a);
                turn.Normalize();
                for (unsigned k = 0; k < face.mNumIndices; ++k) {
                    const aiVector3D &n = mesh->mNormals[face.mIndices[k]];
                    EXPECT_NEAR(n.Length(), 1.0, 1e-6);
                    EXPECT_NEAR(n * turn, 1.0, 1e-5) << "face " << f << " of mesh " << m;
                }
            }
        }
        EXPECT_EQ(faces, 18u);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Normals, ::testing::Values(Format{"obj"}, Format{"ply"}, Format{"gltf"}),
                         [](const auto &info) { return std::string(info.param.extension); });

// Faces without area are left out of every format and counted: three
// corners on a line, a triangle with two corners at one place; a square
// with a corner repeated is written as the triangle it is.
TEST(FacesWithoutArea, AreLeftOutAndCounted)
{
    MESH *mesh = DLL_MESH_construct();
    add_polygon(mesh, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false, "Bad");
    add_polygon(mesh, {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}, false, "Bad");
    add_polygon(mesh, {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}}, false, "Good");
    add_polygon(mesh, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, false, "Good");
    output::Scene scene = output::scene_by_object(mesh, nullptr);
    std::string folder = fixture::scratch();
    for (const char *extension : {"obj", "ply", "gltf", "3ds"}) {
        SCOPED_TRACE(extension);
        output::ExportReport report;
        std::string path = write(scene, folder + "/faces." + extension, output::TextureMode::None, &report);
        EXPECT_EQ(report.degenerate, 2u);
        Assimp::Importer importer;
        const aiScene *read = importer.ReadFile(path, 0);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        size_t faces = 0, sides = 0;
        for (unsigned m = 0; m < read->mNumMeshes; ++m) {
            faces += read->mMeshes[m]->mNumFaces;
            for (unsigned f = 0; f < read->mMeshes[m]->mNumFaces; ++f) sides += read->mMeshes[m]->mFaces[f].mNumIndices;
        }
        bool triangles = std::strcmp(extension, "gltf") == 0 || std::strcmp(extension, "3ds") == 0;
        EXPECT_EQ(faces, triangles ? 3u : 2u);
        EXPECT_EQ(sides, triangles ? 9u : 7u);
    }
    DLL_MESH_destroy(mesh);
}
#endif

TEST(ShortPolygons, AreCountedByEveryGrouping)
{
    MESH *mesh = flat_grid(false);
    POLYGON *two = add_polygon(mesh, {{5, 5, 5}, {6, 5, 5}}, false, "Grid");
    (void)two;
    POLYGON *none = DLL_POLYGON_construct();
    DLL_MESH_add_polygon(mesh, none);
    output::Scene scene = output::scene_by_object(mesh, nullptr);
    EXPECT_EQ(scene.short_polygons, 2u);
    EXPECT_EQ(output::polygon_count(scene), 4u);
    VECTOR spacing;
    DLL_VECTOR_initialize(&spacing, 1, 1, 1);
    EXPECT_EQ(output::scene_by_cell(mesh, nullptr, spacing, nullptr).short_polygons, 2u);
    DLL_MESH_destroy(mesh);
}

// ---- textures -------------------------------------------------------------

// A 2 x 1 uncompressed true-colour TGA: a format glTF does not take.
std::string tga_bytes()
{
    std::string bytes(18, '\0');
    bytes[2] = 2;  // uncompressed true colour
    bytes[12] = 2; // width
    bytes[14] = 1; // height
    bytes[16] = 24;
    bytes += std::string("\x10\x20\x30\x40\x50\x60", 6);
    return bytes;
}

std::string png_bytes(uint8_t grey)
{
    output::Image image;
    image.width = image.height = 2;
    image.pixels.assign(12, grey);
    std::string error;
    return output::png_file(image, &error);
}

// The example scene with WOOD's map named `map`, read from `source`.
struct Textured {
    Loaded loaded{fixture::example("scene.3ds")};
    output::Scene scene;
    Textured(const std::string &map, const std::string &source)
    {
        for (DLLIST *node = loaded.materials; node != nullptr; node = node->next) {
            auto *material = static_cast<MATERIAL *>(node->entry);
            if (std::strcmp(material->name, "WOOD") == 0) DLL_MATERIAL_assign_texture_map(material, map.c_str());
        }
        scene = loaded.scene();
        scene.source_folder = source;
    }
};

struct TextureCase {
    const char *label;
    const char *map;          // the name the material gives
    const char *file;         // the file beside the source
    const char *already;      // a file of the copy's name beside the output: "same" or "other" bytes, or none
    const char *written_name; // the name the MTL gives the copy, or "" for none
};

void PrintTo(const TextureCase &c, std::ostream *out)
{
    *out << c.label;
}

const TextureCase texture_cases[] = {
    {"as_named", "wood.png", "wood.png", nullptr, "wood.png"},
    {"other_case", "WOOD.PNG", "wood.png", nullptr, "wood.png"},
    {"folder_inside", "maps\\wood.png", "maps/wood.png", nullptr, "wood.png"},
    {"up_and_out", "../../wood.png", "wood.png", nullptr, "wood.png"},
    {"drive_letter", "C:\\maps\\wood.png", "wood.png", nullptr, "wood.png"},
    {"same_file_there", "wood.png", "wood.png", "same", "wood.png"},
    {"other_file_there", "wood.png", "wood.png", "other", "wood_2.png"},
    {"tga_as_it_is", "wood.tga", "wood.tga", nullptr, "wood.tga"},
    {"not_found", "bark.png", "wood.png", nullptr, ""},
};

class TextureCopy : public ::testing::TestWithParam<TextureCase> {};

// OBJ: the image lands beside the output under the name the MTL gives it,
// never outside the output's folder and never over another file; the
// output folder then holds exactly what was there and what was written.
TEST_P(TextureCopy, LandsBesideTheOutputUnderTheNameTheMaterialLibraryGives)
{
    const TextureCase &c = GetParam();
    std::string folder = fixture::scratch();
    std::string source = folder + "/a/b/source";
    std::string out = folder + "/a/b/out";
    ASSERT_EQ(std::system(("mkdir -p '" + source + "/maps' '" + out + "'").c_str()), 0);
    std::string image = std::strstr(c.file, ".tga") != nullptr ? tga_bytes() : png_bytes(99);
    ASSERT_TRUE(fixture::write_bytes(source + "/" + c.file, image));
    std::string other = png_bytes(7);
    if (c.already != nullptr) {
        ASSERT_TRUE(fixture::write_bytes(out + "/wood.png", std::strcmp(c.already, "same") == 0 ? image : other));
    }
    Textured textured(c.map, source);
    output::ExportReport report;
    write(textured.scene, out + "/scene.obj", output::TextureMode::Copy, &report);
    std::string mtl = read_all(out + "/scene.mtl");
    if (c.written_name[0] == '\0') {
        EXPECT_EQ(mtl.find("map_Kd"), std::string::npos) << mtl;
        ASSERT_EQ(report.warnings.size(), 1u);
        EXPECT_EQ(report.warnings[0], "texture map \"" + std::string(c.map) +
                                          "\" is not found beside the scene file; the image is left out and the "
                                          "material keeps its colour");
        return;
    }
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_NE(mtl.find("map_Kd " + std::string(c.written_name) + "\n"), std::string::npos) << mtl;
    EXPECT_EQ(read_all(out + "/" + c.written_name), image);
    if (c.already != nullptr) {
        EXPECT_EQ(read_all(out + "/wood.png"), std::strcmp(c.already, "same") == 0 ? image : other);
    }
    std::string listing;
    fixture::run("cd '" + folder + "' && find . -type f | sort", &listing);
    std::vector<std::string> files = {"./a/b/out/scene.mtl", "./a/b/out/scene.obj",
                                      "./a/b/out/" + std::string(c.written_name),
                                      "./a/b/source/" + std::string(c.file)};
    if (c.already != nullptr) files.push_back("./a/b/out/wood.png");
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    std::string expected;
    for (const std::string &f : files) expected += f + "\n";
    EXPECT_EQ(listing, expected);
}

INSTANTIATE_TEST_SUITE_P(Maps, TextureCopy, ::testing::ValuesIn(texture_cases),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(TextureWarnings, OnePerMapWhateverTheMaterialsSharingIt)
{
    Textured textured("gone.png", fixture::scratch());
    for (MATERIAL *material : textured.scene.materials) DLL_MATERIAL_assign_texture_map(material, "gone.png");
    output::Textures found = output::find_textures(textured.scene, "x/out.glb", output::TextureMode::Embed, true);
    EXPECT_TRUE(found.images.empty());
    EXPECT_EQ(found.warnings.size(), 1u);
    std::string folder = fixture::scratch();
    ASSERT_TRUE(fixture::write_bytes(folder + "/gone.png", "no image at all"));
    textured.scene.source_folder = folder;
    found = output::find_textures(textured.scene, "x/out.glb", output::TextureMode::Embed, true);
    ASSERT_EQ(found.warnings.size(), 1u);
    EXPECT_NE(found.warnings[0].find("is not an image this tool reads"), std::string::npos);
}

// glTF: a PNG as it is, a TGA converted to PNG; held in the .glb's binary
// chunk, or copied beside a .gltf, or left out with `none`; every variant
// passes the validator without errors or warnings.
struct GltfCase {
    const char *label;
    const char *file;
    const char *extension;
    output::TextureMode mode;
};

void PrintTo(const GltfCase &c, std::ostream *out)
{
    *out << c.label;
}

const GltfCase gltf_cases[] = {
    {"glb_png_embedded", "wood.png", "glb", output::TextureMode::Embed},
    {"glb_tga_converted", "wood.tga", "glb", output::TextureMode::Embed},
    {"gltf_tga_copied_as_png", "wood.tga", "gltf", output::TextureMode::Copy},
    {"gltf_png_embedded", "wood.png", "gltf", output::TextureMode::Embed},
    {"glb_copied", "wood.png", "glb", output::TextureMode::Copy},
    {"glb_none", "wood.png", "glb", output::TextureMode::None},
};

class GltfTextures : public ::testing::TestWithParam<GltfCase> {};

TEST_P(GltfTextures, TravelAsAskedAndValidate)
{
    const GltfCase &c = GetParam();
    std::string folder = fixture::scratch();
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "/src' '" + folder + "/out'").c_str()), 0);
    bool tga = std::strstr(c.file, ".tga") != nullptr;
    ASSERT_TRUE(fixture::write_bytes(folder + "/src/" + c.file, tga ? tga_bytes() : png_bytes(99)));
    Textured textured(c.file, folder + "/src");
    std::string path = write(textured.scene, folder + "/out/scene." + c.extension, c.mode);
    nlohmann::json document = gltf_document(read_all(path));
    bool copied = c.mode == output::TextureMode::Copy;
    if (c.mode == output::TextureMode::None) {
        EXPECT_FALSE(document.contains("images"));
    } else {
        ASSERT_EQ(document["images"].size(), 1u);
        const nlohmann::json &image = document["images"][0];
        if (copied) {
            EXPECT_EQ(image["uri"], "wood.png");
            std::string png = read_all(folder + "/out/wood.png");
            EXPECT_EQ(png.compare(0, 4, "\x89PNG"), 0);
        } else if (std::strcmp(c.extension, "glb") == 0) {
            EXPECT_TRUE(image.contains("bufferView"));
            EXPECT_EQ(image["mimeType"], "image/png");
        } else {
            EXPECT_EQ(image["uri"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
        }
    }
    EXPECT_EQ(exists(folder + "/out/wood.png"), copied);
    EXPECT_FALSE(exists(folder + "/out/wood.tga"));

    std::string package = POLYMESH_GLTF_VALIDATOR;
    std::string report;
    if (!fixture::run("node --version", &report) || access((package + "/package.json").c_str(), R_OK) != 0)
        GTEST_SKIP() << "the glTF validator is not installed at " << package;
    EXPECT_TRUE(
        fixture::run("node '" + std::string(POLYMESH_VALIDATE_SCRIPT) + "' '" + package + "' '" + path + "'", &report))
        << report;
}

INSTANTIATE_TEST_SUITE_P(Modes, GltfTextures, ::testing::ValuesIn(gltf_cases),
                         [](const auto &info) { return std::string(info.param.label); });

// The tool after --condition: every primitive carries normals, and the
// validator accepts them.
TEST(ConditionedGltf, CarriesNormalsTheValidatorAccepts)
{
    std::string folder = fixture::scratch();
    std::string path = folder + "/conditioned.gltf";
    std::string output;
    ASSERT_TRUE(fixture::run(std::string(POLYMESH_TOOL) + " export --quiet '" + fixture::example("scene.3ds") +
                                 "' --condition -o '" + path + "'",
                             &output))
        << output;
    nlohmann::json document = gltf_document(read_all(path));
    size_t primitives = 0;
    for (const auto &mesh : document["meshes"])
        for (const auto &primitive : mesh["primitives"]) {
            EXPECT_TRUE(primitive["attributes"].contains("NORMAL"));
            ++primitives;
        }
    EXPECT_GT(primitives, 0u);
    std::string package = POLYMESH_GLTF_VALIDATOR;
    if (access((package + "/package.json").c_str(), R_OK) != 0)
        GTEST_SKIP() << "the glTF validator is not installed at " << package;
    std::string report;
    EXPECT_TRUE(
        fixture::run("node '" + std::string(POLYMESH_VALIDATE_SCRIPT) + "' '" + package + "' '" + path + "'", &report))
        << report;
}

} // namespace
