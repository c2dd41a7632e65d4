// The exported files read back by real readers: assimp for OBJ, PLY and
// glTF, our own loader and lib3ds for 3DS, the Khronos validator for glTF.
#include "fixture.h"

#ifdef POLYMESH_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#endif
#ifdef POLYMESH_HAVE_LIB3DS
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

using fixture::Loaded;

// One row per exported format, shared by the two assimp suites. The round trip consults `names` to
// decide whether names and colours can be compared, the concave polygon test consults `triangles`
// to pick its expected counts.
struct Format {
    const char *extension;
    bool names;     // object names and materials survive
    bool triangles; // polygons arrive as triangles
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Format. Without it a failing parameter is printed as raw bytes.
void PrintTo(const Format &f, std::ostream *out)
{
    *out << f.extension;
}

// The extension serves three purposes: it ends the file name, it selects the format through
// format_of, and it becomes the test's name. A new row therefore needs a distinct extension made
// of letters, digits or underscores.
const Format formats[] = {
    {"obj", true, false},
    {"ply", false, false},
    {"gltf", true, true},
    {"glb", true, true},
};

// Writes the scene in the format; for OBJ also its material library.
std::string write_scene(const output::Scene &scene, const std::string &folder, const std::string &extension)
{
    // The extension decides the format, since format_of is asked about this very path. The tests
    // thus go through the same choice by file name that FormatOf checks below.
    std::string path = folder + "/scene." + extension;
    std::string error;
    // A fatal ASSERT cannot be used in a function that returns a value. After a failed save the
    // path is still returned, and the reader that opens it reports a second failure.
    EXPECT_TRUE(tool_save_files(output::files_of(scene, path, output::format_of(path)), &error)) << error;
    return path;
}

#ifdef POLYMESH_HAVE_ASSIMP
// What assimp saw: faces, names of the nodes that carry meshes, materials
// by name with their diffuse colour and texture, the bounding box and the
// signed volume of the faces (positive when they face outwards).
struct Seen {
    // Faces are added up over all meshes, so an object split by material into several meshes still
    // gives its full count.
    size_t faces = 0;
    // The largest number of corners in one face. It tells a polygon that kept its sides from one
    // that arrived as triangles, which the face count alone would not show for a triangle mesh.
    size_t most_sides = 0;
    // A set folds equal names together, so comparing it checks which names exist, not how many
    // nodes carry them.
    std::set<std::string> nodes;
    std::map<std::string, std::array<float, 3>> colours;
    std::map<std::string, std::string> textures;
    // The limits start inside out, so the first vertex replaces both. A file without vertices
    // leaves low above high and fails the box comparison.
    double low[3] = {1e300, 1e300, 1e300};
    double high[3] = {-1e300, -1e300, -1e300};
    double volume = 0.0;
};

// Walks the node tree depth first. Nodes without meshes, such as a root that just groups others,
// are passed through but not recorded, so the name sets hold objects alone.
void visit(const aiScene *scene, const aiNode *node, Seen *seen)
{
    if (node->mNumMeshes > 0) seen->nodes.insert(node->mName.C_Str());
    for (unsigned i = 0; i < node->mNumChildren; ++i) visit(scene, node->mChildren[i], seen);
}

// Copies out what the tests compare, because the aiScene belongs to the importer and goes away
// with it on return. A file that cannot be read gives an empty Seen: the callers' count checks
// then fail instead of a null pointer being followed.
Seen read_with_assimp(const std::string &path)
{
    Seen seen;
    Assimp::Importer importer;
    // The 0 asks for no post-processing. With assimp's triangulation or vertex joining switched
    // on, the side and face counts would describe assimp's work rather than the exported file.
    const aiScene *scene = importer.ReadFile(path, 0);
    EXPECT_NE(scene, nullptr) << importer.GetErrorString();
    if (scene == nullptr) return seen;
    // Meshes are taken from the scene's own array, not through the nodes. Positions are therefore
    // the stored ones with no node transform applied, and a mesh is counted once however many
    // nodes refer to it.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh *mesh = scene->mMeshes[m];
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D &p = mesh->mVertices[v];
            const double c[3] = {p.x, p.y, p.z};
            for (int axis = 0; axis < 3; ++axis) {
                seen.low[axis] = std::min(seen.low[axis], c[axis]);
                seen.high[axis] = std::max(seen.high[axis], c[axis]);
            }
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace &face = mesh->mFaces[f];
            ++seen.faces;
            seen.most_sides = std::max<size_t>(seen.most_sides, face.mNumIndices);
            // The first corner is the hub of a fan for the volume sum. The fan need not stay
            // inside a concave face: parts covered in the opposite direction have the opposite
            // sign and cancel.
            const aiVector3D &a = mesh->mVertices[face.mIndices[0]];
            for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
                const aiVector3D &b = mesh->mVertices[face.mIndices[k]];
                const aiVector3D &c = mesh->mVertices[face.mIndices[k + 1]];
                // In assimp `*` is the dot product and `^` the cross product, so this is the
                // signed volume of the tetrahedron from the origin to a, b, c. Corners at one unit
                // along X, Y and Z give 1/6. Over a closed surface the terms add up to the
                // enclosed volume wherever the origin lies, and reversing the winding flips the
                // sign.
                seen.volume += (a * (b ^ c)) / 6.0;
            }
        }
    }
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        const aiMaterial *material = scene->mMaterials[i];
        aiString name;
        material->Get(AI_MATKEY_NAME, name);
        // Stays black when the material has no diffuse colour, so a missing colour fails the later
        // comparison instead of reading an unset value.
        aiColor4D colour(0, 0, 0, 0);
        material->Get(AI_MATKEY_COLOR_DIFFUSE, colour);
        seen.colours[name.C_Str()] = {colour.r, colour.g, colour.b};
        // An entry is made only when the material has a diffuse texture, which lets a test use
        // count() to ask whether one was named.
        aiString texture;
        if (material->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == aiReturn_SUCCESS)
            seen.textures[name.C_Str()] = texture.C_Str();
    }
    visit(scene, scene->mRootNode, &seen);
    return seen;
}

// The parameter is a row of `formats`; both orientations are run inside the one test body.
class AssimpRoundTrip : public ::testing::TestWithParam<Format> {};

// The example scene: a box of 12 triangles with WOOD, a pyramid of 6, four
// of them STEEL; volumes 8 and 4.
TEST_P(AssimpRoundTrip, GivesTheCountsNamesMaterialsBoxAndOutwardFaces)
{
    const Format &format = GetParam();
    // The two orientations load the corners in different arrangements, yet both exports must have
    // their faces outwards, so the same positive volume is expected each time.
    for (int32_t orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        Loaded scene(fixture::example("scene.3ds"), orientation);
        std::string folder = fixture::scratch();
        Seen seen = read_with_assimp(write_scene(scene.scene(), folder, format.extension));

        EXPECT_EQ(seen.faces, 18u);
        EXPECT_EQ(seen.most_sides, 3u);
        double low[3], high[3];
        // The expected box is worked out from the loaded mesh and not written as constants,
        // because it depends on the orientation the scene was loaded with.
        fixture::written_box(scene.mesh, low, high);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(seen.low[axis], low[axis], 1e-6) << axis;
            EXPECT_NEAR(seen.high[axis], high[axis], 1e-6) << axis;
        }
        // 8 + 4 = 12. The sign matters as much as the size: all faces inside out would give -12,
        // and the pyramid alone turned round 8 - 4 = 4.
        EXPECT_NEAR(seen.volume, 12.0, 1e-5);
        // Moves on to the other orientation; a return here would leave it untested for PLY.
        if (!format.names) continue;
        EXPECT_EQ(seen.nodes, (std::set<std::string>{"Box", "Pyramid"}));
        // Fatal, and ahead of the lookups, because operator[] on a map adds a black entry for a
        // missing name and the failure would then look like a wrong colour.
        ASSERT_EQ(seen.colours.count("WOOD"), 1u);
        ASSERT_EQ(seen.colours.count("STEEL"), 1u);
        EXPECT_NEAR(seen.colours["WOOD"][0], 160 / 255.0, 1e-5);
        EXPECT_NEAR(seen.colours["WOOD"][1], 110 / 255.0, 1e-5);
        EXPECT_NEAR(seen.colours["WOOD"][2], 60 / 255.0, 1e-5);
        EXPECT_NEAR(seen.colours["STEEL"][2], 190 / 255.0, 1e-5);
        // No wood.tga is beside the example scene: no export names it.
        EXPECT_EQ(seen.textures.count("WOOD"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AssimpRoundTrip, ::testing::ValuesIn(formats),
                         [](const auto &info) { return std::string(info.param.extension); });

// An L-shaped hexagon: OBJ and PLY keep its six sides, glTF gets four
// triangles inside it (a fan from its reflex first corner would not be).
class ConcavePolygon : public ::testing::TestWithParam<Format> {};

TEST_P(ConcavePolygon, KeepsItsSidesOrIsTriangulatedInside)
{
    const Format &format = GetParam();
    // The mesh takes the polygon, and the scene's groups hold pointers to polygons. The mesh is
    // thus destroyed after the export, and the polygon is not destroyed separately.
    MESH *mesh = DLL_MESH_construct();
    POLYGON *polygon = DLL_POLYGON_construct();
    // Pairs of X and Z; Y is 0 for every corner, so the polygon is flat. The interior angle at the
    // first corner, (1, 1), is the reflex one.
    const double corners[][2] = {{1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 1}};
    for (const auto &c : corners) {
        VECTOR position;
        DLL_VECTOR_initialize(&position, c[0], 0.0, c[1]);
        DLL_POLYGON_add_vertex(polygon, DLL_VERTEX_construct(&position), polygon->vertices);
    }
    std::strcpy(polygon->object_name, "L");
    DLL_MESH_add_polygon(mesh, polygon);
    std::string folder = fixture::scratch();
    Seen seen = read_with_assimp(write_scene(output::scene_by_object(mesh, nullptr), folder, format.extension));
    // Cutting a simple polygon of n corners into triangles along its diagonals gives n - 2 of
    // them, here 6 - 2 = 4.
    EXPECT_EQ(seen.faces, format.triangles ? 4u : 1u);
    EXPECT_EQ(seen.most_sides, format.triangles ? 3u : 6u);
    // Three unit squares, whichever way the triangles cover them.
    EXPECT_NEAR(seen.high[0] - seen.low[0], 2.0, 1e-9);
    EXPECT_NEAR(seen.high[2] - seen.low[2], 2.0, 1e-9);
    DLL_MESH_destroy(mesh);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConcavePolygon, ::testing::ValuesIn(formats),
                         [](const auto &info) { return std::string(info.param.extension); });

// Cut into unit cells: one OBJ group / glTF node per cell that holds a
// polygon, and every piece written once.
TEST(GridGroups, OneNodePerCellEachPolygonOnce)
{
    Loaded scene(fixture::example("scene.3ds"));
    VECTOR origin, spacing;
    DLL_VECTOR_initialize(&origin, 0, 0, 0);
    DLL_VECTOR_initialize(&spacing, 1, 1, 1);
    DLLIST *cells = nullptr;
    discard_stdout([&] {
        // Cuts the mesh's own polygons in place at the grid planes. It has to come before the
        // subdivision, which sorts polygons into cells and expects each to lie within one.
        DLL_MESH_partition_with_3D_grid(scene.mesh, &origin, &spacing, 1e-6);
        // Asking for the minimum faces alone settles who owns a polygon lying exactly in a plane
        // between two cells: the cell that starts there. Were maximum faces included too, both
        // neighbours would list it and it would be exported twice.
        cells = DLL_MESH_subdivide_using_3D_grid(scene.mesh, &origin, &spacing,
                                                 FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z, 1e-6);
    });
    output::Scene grouped = output::scene_by_cell(scene.mesh, cells, spacing, scene.materials);
    // Counted after the cut, so this is the number of pieces and not the scene's original 18
    // triangles.
    size_t pieces = static_cast<size_t>(DLL_DLLIST_length(scene.mesh->polygons));
    EXPECT_EQ(output::polygon_count(grouped), pieces);
    std::set<std::string> names;
    // The face count glTF should reach, where a piece of n corners becomes n - 2 triangles: a
    // quadrilateral adds 2, a pentagon 3.
    size_t triangles = 0;
    for (const auto &group : grouped.groups) {
        names.insert(group.name);
        for (POLYGON *polygon : group.polygons) triangles += static_cast<size_t>(DLL_POLYGON_vertex_count(polygon)) - 2;
    }
    EXPECT_GT(names.size(), 4u);
    EXPECT_EQ(names.count("cell_0_0_0"), 1u);
    // A polygon lying in the bounding box's maximum plane of an axis has
    // no cell above it; with the minimum faces only, no cell lists it.
    VECTOR low, high;
    DLL_VECTOR_initialize(&low, 0, 0, 0);
    DLL_VECTOR_initialize(&high, 0, 0, 0);
    DLL_MESH_get_bounding_box(scene.mesh, &low, &high);
    // Pieces that no cell lists are gathered in a last group of this name, so they still reach the
    // file. Fatal, because the loop below reads that group.
    ASSERT_EQ(grouped.groups.back().name, "outside");
    EXPECT_FALSE(grouped.groups.back().polygons.empty());
    for (POLYGON *polygon : grouped.groups.back().polygons) {
        // Each flag stays true while every corner so far lies in the maximum plane of its axis.
        // One surviving flag is enough; a piece that keeps none is outside for some other reason
        // and fails the test.
        bool in_x = true, in_y = true, in_z = true;
        // The vertices form a ring with no null end, hence the do-while that stops on coming back
        // to the first.
        VERTEX *vertex = polygon->vertices;
        do {
            in_x = in_x && vertex->position.x == high.x;
            in_y = in_y && vertex->position.y == high.y;
            in_z = in_z && vertex->position.z == high.z;
            vertex = vertex->next;
        } while (vertex != polygon->vertices);
        EXPECT_TRUE(in_x || in_y || in_z);
    }
    std::string folder = fixture::scratch();
    Seen obj = read_with_assimp(write_scene(grouped, folder, "obj"));
    // OBJ keeps a piece as one face whatever its number of sides, so its count is that of the
    // pieces, while the glTF count below is that of their triangles.
    EXPECT_EQ(obj.faces, pieces);
    // `names` includes "outside", so that group must come back as a node too.
    EXPECT_EQ(obj.nodes, names);
    Seen gltf = read_with_assimp(write_scene(grouped, folder, "gltf"));
    EXPECT_EQ(gltf.faces, triangles);
    EXPECT_EQ(gltf.nodes, names);
    // The list keeps untyped entries, so the cells are destroyed one by one before the list that
    // leads to them.
    for (DLLIST *node = cells; node != nullptr; node = node->next) DLL_CELL_destroy(static_cast<CELL *>(node->entry));
    DLL_DLLIST_destroy(cells);
}

#else
// Stands in for the suite so that a build without assimp shows a skipped test with its reason,
// where an absent suite would go unnoticed.
TEST(AssimpRoundTrip, NeedsAssimp)
{
    GTEST_SKIP() << "assimp (libassimp-dev) was not found: the OBJ, PLY and glTF round trips are not run";
}
#endif

// A BSP tree: one group per depth, the root's splitter alone at depth 0,
// every splitter written once.
TEST(DepthGroups, OneGroupPerDepth)
{
    Loaded scene(fixture::example("scene.3ds"));
    BSPTREE *tree = nullptr;
    // The tree is destroyed at the end of the test, after the last use of `grouped`, whose groups
    // point at the tree's polygons.
    discard_stdout([&] { tree = DLL_BSPTREE_construct(scene.mesh, 2, 1e-6); });
    output::Scene grouped = output::scene_by_depth(tree, scene.materials);
    ASSERT_FALSE(grouped.groups.empty());
    EXPECT_EQ(grouped.groups[0].name, "depth_0");
    ASSERT_EQ(grouped.groups[0].polygons.size(), 1u);
    // Compares addresses: the group refers to the tree's own splitter, not to a copy of it.
    EXPECT_EQ(grouped.groups[0].polygons[0], tree->splitter);
    // The mesh's list is read after the tree is built, so polygons that the build split are
    // counted as pieces on both sides.
    EXPECT_EQ(output::polygon_count(grouped), static_cast<size_t>(DLL_DLLIST_length(scene.mesh->polygons)));
    for (size_t depth = 0; depth < grouped.groups.size(); ++depth)
        EXPECT_EQ(grouped.groups[depth].name, "depth_" + std::to_string(depth));
    DLL_BSPTREE_destroy(tree);
}

// ---- 3DS ------------------------------------------------------------------

std::string text_of(const char *field, size_t width)
{
    // A name that fills its field has no terminating zero, so the length is bounded by the width
    // rather than found by strlen.
    return std::string(field, strnlen(field, width));
}

// Gives the order of the mesh's list, which is the reverse of the faces' order in the file.
// Comparing two loaded meshes needs no care for that; comparing with the file does.
std::vector<POLYGON *> polygons_in_order(MESH *mesh)
{
    std::vector<POLYGON *> out;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        out.push_back(static_cast<POLYGON *>(node->entry));
    return out;
}

// The parameter is the orientation, used for both loads. Exporting has to undo what loading did,
// so a mistake in either conversion shows up as moved points or reversed rings.
class StudioRoundTrip : public ::testing::TestWithParam<int32_t> {};

// Reloaded with the same orientation, the exported file gives the same
// records: polygons in the same order with their objects, face numbers,
// materials and rings (positions, mapping, edge visibility), and the same
// material list.
TEST_P(StudioRoundTrip, OurLoaderGivesTheSourceRecords)
{
    int32_t orientation = GetParam();
    Loaded source(fixture::example("scene.3ds"), orientation);
    std::string folder = fixture::scratch();
    // The map travels when its file is beside the source.
    ASSERT_TRUE(fixture::write_bytes(folder + "/wood.tga", "not read for 3DS"));
    // The folder is redirected because the example's own has no wood.tga. Without the file in the
    // source folder the map's name would be left out and the material comparison below would fail.
    output::Scene written = source.scene();
    written.source_folder = folder;
    mkdir((folder + "/out").c_str(), 0777);
    // The export goes to a folder of its own, apart from the map's source.
    Loaded again(write_scene(written, folder + "/out", "3ds"), orientation);

    auto before = polygons_in_order(source.mesh);
    auto after = polygons_in_order(again.mesh);
    // Fatal because the loop indexes `after` by the size of `before`.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text_of(after[i]->object_name, 32), text_of(before[i]->object_name, 32));
        EXPECT_EQ(after[i]->face_number, before[i]->face_number);
        EXPECT_EQ(after[i]->flags, before[i]->flags);
        // Once both are known to be null or both set, testing `before` alone is enough to follow
        // either pointer.
        ASSERT_EQ(after[i]->material == nullptr, before[i]->material == nullptr);
        if (before[i]->material != nullptr) {
            EXPECT_STREQ(after[i]->material->name, before[i]->material->name);
        }
        VERTEX *a = before[i]->vertices;
        VERTEX *b = after[i]->vertices;
        // The walk below ends when `a` is back at its start. With rings of different lengths `b`
        // would wrap early or stop short, so equal counts are required first.
        ASSERT_EQ(DLL_POLYGON_vertex_count(after[i]), DLL_POLYGON_vertex_count(before[i]));
        do {
            // 3DS stores coordinates as 32-bit floats while the records are wider. Narrowing both
            // sides allows an exact comparison at the precision the file can hold.
            EXPECT_EQ(static_cast<float>(b->position.x), static_cast<float>(a->position.x));
            EXPECT_EQ(static_cast<float>(b->position.y), static_cast<float>(a->position.y));
            EXPECT_EQ(static_cast<float>(b->position.z), static_cast<float>(a->position.z));
            EXPECT_EQ(b->attributes, a->attributes);
            EXPECT_EQ(static_cast<float>(b->u), static_cast<float>(a->u));
            EXPECT_EQ(static_cast<float>(b->v), static_cast<float>(a->v));
            a = a->next;
            b = b->next;
        } while (a != before[i]->vertices);
    }
    // The two lists are walked in step. The loop ends with the shorter one, and the null checks
    // after it fail if the other still has entries.
    DLLIST *m = source.materials;
    DLLIST *n = again.materials;
    for (; m != nullptr && n != nullptr; m = m->next, n = n->next) {
        auto *x = static_cast<MATERIAL *>(m->entry);
        auto *y = static_cast<MATERIAL *>(n->entry);
        EXPECT_STREQ(y->name, x->name);
        EXPECT_EQ(y->flags, x->flags);
        EXPECT_EQ(std::memcmp(y->color, x->color, 4), 0);
        EXPECT_STREQ(y->texture_map, x->texture_map);
    }
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(n, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Orientations, StudioRoundTrip, ::testing::Values(0, 1));

#ifdef POLYMESH_HAVE_LIB3DS
// lib3ds reads the same objects, faces, materials and points (in the
// file's own axes: the records' y and z exchanged).
TEST(StudioLib3ds, ReadsTheSameObjectsFacesAndMaterials)
{
    Loaded source(fixture::example("scene.3ds"));
    std::string folder = fixture::scratch();
    ASSERT_TRUE(fixture::write_bytes(folder + "/wood.tga", "not read for 3DS"));
    output::Scene written = source.scene();
    written.source_folder = folder;
    mkdir((folder + "/out").c_str(), 0777);
    std::string path = write_scene(written, folder + "/out", "3ds");
    Lib3dsFile *file = lib3ds_file_load(path.c_str());
    ASSERT_NE(file, nullptr);
    std::map<std::string, Lib3dsMesh *> meshes;
    // Two meshes of the same name would overwrite each other here, so the size check that follows
    // also shows that the names differ.
    for (Lib3dsMesh *mesh = file->meshes; mesh != nullptr; mesh = mesh->next) meshes[mesh->name] = mesh;
    ASSERT_EQ(meshes.size(), 2u);
    ASSERT_EQ(meshes.count("Box"), 1u);
    ASSERT_EQ(meshes.count("Pyramid"), 1u);
    EXPECT_EQ(meshes["Box"]->faces, 12u);
    EXPECT_EQ(meshes["Pyramid"]->faces, 6u);
    // One mapping coordinate for each point, as lib3ds pairs the two arrays by index.
    EXPECT_EQ(meshes["Box"]->texels, meshes["Box"]->points);

    // The records' polygons of one object are its faces in file order.
    std::map<std::string, std::vector<POLYGON *>> records;
    auto polygons = polygons_in_order(source.mesh);
    // Loaded lists run backwards through the file; turning the list round makes index f of an
    // object's list match face f of its mesh.
    std::reverse(polygons.begin(), polygons.end());
    for (POLYGON *polygon : polygons) records[text_of(polygon->object_name, 32)].push_back(polygon);
    for (auto &[name, list] : records) {
        Lib3dsMesh *mesh = meshes[name];
        for (size_t f = 0; f < list.size(); ++f) {
            const Lib3dsFace &face = mesh->faceL[f];
            POLYGON *polygon = list[f];
            EXPECT_EQ(std::string(face.material), polygon->material != nullptr ? polygon->material->name : "");
            VERTEX *vertex = polygon->vertices;
            // Compares corner by corner from the ring's first vertex, so a triangle that merely
            // started at another corner would fail even with the same winding.
            for (int k = 0; k < 3; ++k, vertex = vertex->next) {
                const Lib3dsVector &p = mesh->pointL[face.points[k]].pos;
                EXPECT_EQ(p[0], static_cast<float>(vertex->position.x));
                // A record at (1, 2, 3) is found in the file as (1, 3, 2).
                EXPECT_EQ(p[1], static_cast<float>(vertex->position.z));
                EXPECT_EQ(p[2], static_cast<float>(vertex->position.y));
            }
        }
    }
    std::map<std::string, Lib3dsMaterial *> materials;
    for (Lib3dsMaterial *material = file->materials; material != nullptr; material = material->next)
        materials[material->name] = material;
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_NEAR(materials["WOOD"]->diffuse[0], 160 / 255.0, 1e-5);
    EXPECT_NEAR(materials["STEEL"]->diffuse[2], 190 / 255.0, 1e-5);
    EXPECT_STREQ(materials["WOOD"]->texture1_map.name, "wood.tga");
    // Last, because the mesh and material maps point into the file's own data.
    lib3ds_file_free(file);
}

// More faces than one object may hold: the rest goes to Big_2, and a
// reload gives every face back.
TEST(StudioLimits, LargeObjectsAreWrittenInPieces)
{
    MESH *mesh = DLL_MESH_construct();
    // 200 by 200 grid points make 199 x 199 squares of two triangles, 79,202 faces, which is more
    // than a 16-bit count can hold. The 40,000 distinct points still fit 16-bit indices, so it is
    // the faces that force the split.
    const int side = 200;
    // Makes a new vertex on every call, because a vertex is linked into the ring of one polygon
    // and cannot be shared. The exporter has to find equal positions again to stay within the
    // point limit.
    auto corner = [&](int i, int j) {
        VECTOR position;
        DLL_VECTOR_initialize(&position, i, 0.0, j);
        return DLL_VERTEX_construct(&position);
    };
    for (int i = 0; i + 1 < side; ++i) {
        for (int j = 0; j + 1 < side; ++j) {
            for (int half = 0; half < 2; ++half) {
                POLYGON *polygon = DLL_POLYGON_construct();
                // The square is cut along the diagonal from (i, j) to (i + 1, j + 1). Both halves
                // run round the same way, so all faces look to the same side.
                VERTEX *ring[3] = {corner(i, j), half == 0 ? corner(i + 1, j) : corner(i + 1, j + 1),
                                   half == 0 ? corner(i + 1, j + 1) : corner(i, j + 1)};
                for (VERTEX *v : ring) DLL_POLYGON_add_vertex(polygon, v, polygon->vertices);
                std::strcpy(polygon->object_name, "Big");
                DLL_MESH_add_polygon(mesh, polygon);
            }
        }
    }
    const size_t faces = 2u * (side - 1) * (side - 1);
    std::string folder = fixture::scratch();
    std::string path = write_scene(output::scene_by_object(mesh, nullptr), folder, "3ds");
    DLL_MESH_destroy(mesh);

    Lib3dsFile *file = lib3ds_file_load(path.c_str());
    ASSERT_NE(file, nullptr);
    std::map<std::string, size_t> counts;
    // Copied into a map of plain values so that the file can be freed before the comparison.
    for (Lib3dsMesh *m = file->meshes; m != nullptr; m = m->next) counts[m->name] = m->faces;
    lib3ds_file_free(file);
    // The first piece is filled to 65,535 faces and the second takes 79,202 - 65,535 = 13,667.
    EXPECT_EQ(counts, (std::map<std::string, size_t>{{"Big", 65535u}, {"Big_2", faces - 65535u}}));

    Loaded again(path);
    EXPECT_EQ(static_cast<size_t>(DLL_DLLIST_length(again.mesh->polygons)), faces);
}

#else
TEST(StudioLib3ds, NeedsLib3ds)
{
    GTEST_SKIP() << "lib3ds (lib3ds-dev) was not found: the 3DS files are not read back by it";
}
#endif

// ---- glTF validator -----------------------------------------------------------

struct Validated {
    // Used as the test's name in place of the extension, which several rows share.
    const char *name;
    const char *extension;
    bool png_map;           // the wood material names a .png map, which is then an image
    bool cells;             // cut into unit grid cells, one node each
    // Defaulted so that rows without odd names can leave it out.
    bool odd_names = false; // names with quotes, backslashes, control bytes, UTF-8 and Latin-1
};

void PrintTo(const Validated &v, std::ostream *out)
{
    *out << v.name;
}

// Pictures and odd names are tried in both containers, since .gltf refers to its picture where
// .glb embeds it.
const Validated validated[] = {
    {"gltf", "gltf", false, false},
    {"glb", "glb", false, false},
    {"gltf_with_image", "gltf", true, false},
    {"glb_with_image", "glb", true, false},
    {"gltf_cells", "gltf", false, true},
    {"gltf_odd_names", "gltf", false, false, true},
    {"glb_odd_names", "glb", false, false, true},
};

class KhronosValidator : public ::testing::TestWithParam<Validated> {};

TEST_P(KhronosValidator, ReportsNoErrorsAndNoWarnings)
{
    std::string package = POLYMESH_GLTF_VALIDATOR;
    std::string ignored;
    // Both tools are looked for before anything is built, so a machine without them skips at once.
    // The version text is of no interest, just whether the command ran.
    if (!fixture::run("node --version", &ignored)) GTEST_SKIP() << "Node.js is not installed";
    if (access((package + "/package.json").c_str(), R_OK) != 0)
        GTEST_SKIP() << "the glTF validator is not installed at " << package;

    Loaded scene(fixture::example("scene.3ds"));
    std::string folder = fixture::scratch();
    // glTF's core accepts PNG and JPEG pictures but not TGA, so the wood map is swapped for a PNG.
    // The space in its name makes the exporter encode the URI.
    if (GetParam().png_map) {
        for (DLLIST *node = scene.materials; node != nullptr; node = node->next) {
            auto *material = static_cast<MATERIAL *>(node->entry);
            if (std::strcmp(material->name, "WOOD") == 0) DLL_MATERIAL_assign_texture_map(material, "wood grain.png");
        }
        output::Image image;
        image.width = image.height = 2;
        // 2 x 2 pixels of three bytes each are 12 bytes, all the same grey.
        image.pixels.assign(12, 128);
        std::string error;
        ASSERT_TRUE(fixture::write_bytes(folder + "/wood grain.png", output::png_file(image, &error))) << error;
    }
    output::Scene written = scene.scene();
    written.source_folder = folder;
    DLLIST *cells = nullptr;
    if (GetParam().cells) {
        VECTOR origin, spacing;
        DLL_VECTOR_initialize(&origin, 0, 0, 0);
        DLL_VECTOR_initialize(&spacing, 1, 1, 1);
        discard_stdout([&] {
            DLL_MESH_partition_with_3D_grid(scene.mesh, &origin, &spacing, 1e-6);
            cells = DLL_MESH_subdivide_using_3D_grid(scene.mesh, &origin, &spacing, FACE_FLAG_MIN_X, 1e-6);
        });
        // Replaces the whole scene, the source folder set above included. No row asks for both
        // cells and a picture; one that did would have to set the folder again here.
        written = output::scene_by_cell(scene.mesh, cells, spacing, scene.materials);
    }
    if (GetParam().odd_names) {
        // Valid UTF-8 mixed with characters JSON must escape. The next name has a lone \xE9, which
        // is not UTF-8, so the exporter must convert it before it can stand in a JSON document.
        written.groups[0].name = "say \"hi\" a\\b\ttab\x01 caf\xC3\xA9";
        written.groups[1].name = "caf\xE9";
        std::strcpy(written.materials[0]->name, "\x7f\"\\\n\xE2\x82\xAC");
    }
    // Written while the cells still exist; they are released right after, as the rest of the test
    // looks at the file alone.
    std::string path = write_scene(written, folder, GetParam().extension);
    for (DLLIST *node = cells; node != nullptr; node = node->next) DLL_CELL_destroy(static_cast<CELL *>(node->entry));
    DLL_DLLIST_destroy(cells);
    std::string report;
    // The script's exit decides the result, and its output is kept to explain a failure. The
    // single quotes let paths with spaces reach it whole.
    bool clean =
        fixture::run("node '" + std::string(POLYMESH_VALIDATE_SCRIPT) + "' '" + package + "' '" + path + "'", &report);
    EXPECT_TRUE(clean) << report;
    if (GetParam().png_map) {
        // Beside the output already: referred to in .gltf, held in .glb.
        std::string text;
        fixture::run("cat '" + path + "'", &text);
        bool glb = std::strcmp(GetParam().extension, "glb") == 0;
        // Exactly one of the two may appear: a .gltf names the picture by its URI, and a .glb
        // holds the bytes and must then state their type.
        EXPECT_EQ(text.find("\"uri\":\"wood%20grain.png\"") != std::string::npos, !glb);
        EXPECT_EQ(text.find("\"mimeType\":\"image/png\"") != std::string::npos, glb);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, KhronosValidator, ::testing::ValuesIn(validated),
                         [](const auto &info) { return std::string(info.param.name); });

// Names reach the glTF document as they are when they are UTF-8, else read
// as Latin-1; a JSON reader gives them back.
TEST(GltfNames, ReadBackAsWrittenFromNodesMeshesAndMaterials)
{
    struct NameCase {
        const char *label;
        std::string name;
        std::string expected;
    };
    // \xE9 and \xA9 alone are not UTF-8, so they are taken as U+00E9 and U+00A9 and become
    // \xC3\xA9 and \xC2\xA9. In the last case \xC3 opens a two-byte sequence that "(" does not
    // complete, so the name is read as Latin-1 and \xC3 turns into \xC3\x83.
    const NameCase cases[] = {
        {"quotes", "say \"hi\"", "say \"hi\""},
        {"backslashes", "a\\b\\\\c\\", "a\\b\\\\c\\"},
        {"control bytes", "tab\there\x01\x1f\x7f", "tab\there\x01\x1f\x7f"},
        {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"Latin-1", "caf\xE9 \xA9", "caf\xC3\xA9 \xC2\xA9"},
        {"broken UTF-8", "\xC3(", "\xC3\x83("},
    };
    Loaded scene(fixture::example("scene.3ds"));
    output::Scene written = scene.scene();
    ASSERT_FALSE(written.materials.empty());
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.label);
        written.groups[0].name = c.name;
        MATERIAL *material = written.materials[0];
        std::snprintf(material->name, sizeof material->name, "%s", c.name.c_str());
        // The parser throws on bad escapes and on malformed UTF-8, so getting past this line
        // already shows that the document is well formed.
        nlohmann::json document = nlohmann::json::parse(output::gltf_file(written));
        EXPECT_EQ(document["nodes"][0]["name"], c.expected);
        EXPECT_EQ(document["meshes"][0]["name"], c.expected);
        EXPECT_EQ(document["materials"][0]["name"], c.expected);
    }
}

// Object names are unique within a 3DS file and fit its name field; the
// loader, which files objects by name, gives every group back on its own.
TEST(StudioNames, AreUniqueWithinTheFieldAndWarnedOf)
{
    // `groups` are the names given to the scene's two objects, `read` what the reloaded file
    // holds, and `warnings` the exact messages in group order.
    struct NameCase {
        const char *label;
        std::string groups[2];
        std::set<std::string> read;
        std::vector<std::string> warnings;
    };
    // Both start with the same 31 bytes, the most a 3DS name may have, and differ only beyond
    // them.
    const std::string long_a = std::string(31, 'n') + "_first";
    const std::string long_b = std::string(31, 'n') + "_second";
    // A suffix must fit the 31 bytes as well: the second long name is cut to 29 so that "_2"
    // brings it back to 31. Control bytes go into the file raw but are spelled out in warnings.
    // The literals are broken after \x1b because a following "b" would be read as another hex
    // digit.
    const NameCase cases[] = {
        {"distinct", {"Box", "Pyramid"}, {"Box", "Pyramid"}, {}},
        {"same",
         {"Box", "Box"},
         {"Box", "Box_2"},
         {"the object \"Box\" is written as \"Box_2\" (a 3DS object name is unique and at most 31 bytes)"}},
        {"alike in the first 31 bytes",
         {long_a, long_b},
         {std::string(31, 'n'), std::string(29, 'n') + "_2"},
         {"the object \"" + long_a + "\" is written as \"" + std::string(31, 'n') +
              "\" (a 3DS object name is unique and at most 31 bytes)",
          "the object \"" + long_b + "\" is written as \"" + std::string(29, 'n') +
              "_2\" (a 3DS object name is unique and at most 31 bytes)"}},
        {"control bytes shown",
         {"a\x1b"
          "b",
          "a\x1b"
          "b"},
         {"a\x1b"
          "b",
          "a\x1b"
          "b_2"},
         {"the object \"a\\x1bb\" is written as \"a\\x1bb_2\" (a 3DS object name is unique and at most 31 bytes)"}},
    };
    Loaded scene(fixture::example("scene.3ds"));
    output::Scene written = scene.scene();
    ASSERT_EQ(written.groups.size(), 2u);
    std::string folder = fixture::scratch();
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.label);
        written.groups[0].name = c.groups[0];
        written.groups[1].name = c.groups[1];
        // Fresh for each case, so messages from one cannot be counted in the next.
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(fixture::write_bytes(folder + "/names.3ds", output::file_3ds(written, &warnings)));
        EXPECT_EQ(warnings, c.warnings);
        // Reloading is the real test of uniqueness: two objects written under one name would come
        // back merged, and `faces` would hold one entry instead of two.
        Loaded again(folder + "/names.3ds");
        std::map<std::string, size_t> faces;
        for (DLLIST *node = again.mesh->polygons; node != nullptr; node = node->next)
            ++faces[output::field_text(static_cast<POLYGON *>(node->entry)->object_name, sizeof(POLYGON::object_name))];
        std::set<std::string> read;
        for (const auto &[name, count] : faces) read.insert(name);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(faces.size(), 2u);
    }
}

// A glTF URI is percent-encoded from the raw name: no backslash of JSON's
// own escaping gets into it.
TEST(GltfNames, ImageUrisEncodeTheRawName)
{
    // (A backslash separates folders in a map's name, as on Windows.)
    const std::pair<const char *, const char *> cases[] = {
        {"a\"b.png", "a%22b.png"},
        {"50%.png", "50%25.png"},
        {"tab\there.png", "tab%09here.png"},
        {"caf\xC3\xA9.png", "caf%C3%A9.png"},
    };
    Loaded scene(fixture::example("scene.3ds"));
    output::Scene written = scene.scene();
    std::string folder = fixture::scratch();
    written.source_folder = folder;
    // Encoding works byte by byte: a quote is %22, the percent sign itself %25, and the two UTF-8
    // bytes of an accented letter become two escapes, %C3%A9.
    for (const auto &[name, uri] : cases) {
        SCOPED_TRACE(name);
        // Just the eight-byte PNG signature with no picture after it, which is enough for the
        // export to list an image.
        ASSERT_TRUE(fixture::write_bytes(folder + "/" + name, "\x89PNG\r\n\x1a\n"));
        DLL_MATERIAL_assign_texture_map(written.materials[0], name);
        output::ExportReport report;
        auto files =
            output::files_of(written, "out/scene.gltf", output::Format::Gltf, output::TextureMode::Copy, &report);
        // The first entry is the glTF document. It is parsed from memory, as nothing is saved in
        // this test.
        nlohmann::json document = nlohmann::json::parse(files[0].second);
        EXPECT_EQ(document["images"][0]["uri"], uri);
    }
}

// The lines of `text` that start with `word` and a space, without the word.
std::vector<std::string> lines_of(const std::string &text, const std::string &word)
{
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // The space is part of the match, so "v" does not also pick up "vt" or "vn" lines. A line
        // shorter than the prefix compares unequal.
        if (line.compare(0, word.size() + 1, word + " ") == 0) found.push_back(line.substr(word.size() + 1));
        // Steps over the line break. For a last line without one, `end` is the text's size, so
        // this goes past it and the loop stops.
        at = end + 1;
    }
    return found;
}

// Material, texture and group names with spaces, line breaks and control
// bytes: every name on one line of its own, none taken twice, and the
// library and its materials found again by assimp.
TEST(ObjNames, StayOnTheirLinesAndUnique)
{
    // `g` and `o` differ because OBJ reads spaces on a g line as separating several groups: inner
    // spaces become underscores there but are kept on the o line.
    struct NameCase {
        const char *label;
        const char *materials[2];
        const char *groups[2];
        std::vector<std::string> newmtl; // file order: the materials, then no_material when used
        std::vector<std::string> g;
        std::vector<std::string> o;
    };
    // In the second case "a\nb" becomes "a_b", which pushes the real "a_b" to "a_b_2". Its group
    // name would add a vertex line if the break were written as it is. "no_material" appears in
    // each list because two of the pyramid's six triangles have no material.
    const NameCase cases[] = {
        {"space and underscore",
         {"a b", "a_b"},
         {"box one", "box_one"},
         {"a b", "a_b", "no_material"},
         {"box_one", "box_one_2"},
         {"box one", "box_one"}},
        {"line breaks",
         {"a\nb", "a_b"},
         {"x\nv 1 2 3", "x"},
         {"a_b", "a_b_2", "no_material"},
         {"x_v_1_2_3", "x"},
         {"x_v 1 2 3", "x"}},
        {"same names", {"m", "m"}, {"g", "g"}, {"m", "m_2", "no_material"}, {"g", "g_2"}, {"g", "g_2"}},
        {"ends and controls",
         {" lead", "bell\x07\x1b[0m"},
         {"\ttab", "del\x7f"},
         {"_lead", "bell__[0m", "no_material"},
         {"_tab", "del_"},
         {"_tab", "del_"}},
    };
    Loaded scene(fixture::example("scene.3ds"));
    output::Scene written = scene.scene();
    ASSERT_EQ(written.materials.size(), 2u);
    ASSERT_EQ(written.groups.size(), 2u);
    std::string folder = fixture::scratch();
    written.source_folder = folder;
    ASSERT_TRUE(fixture::write_bytes(folder + "/wood\nnewmtl evil.png", "an image"));
    // The break in the map's name would start a material of its own in the library. It must come
    // out as an underscore on the map_Kd line, with the inner space kept.
    DLL_MATERIAL_assign_texture_map(written.materials[0], "wood\nnewmtl evil.png");
    // Looked up once, after the map is assigned; the cases below change material and group names
    // but not the map.
    const output::Textures textures = output::find_textures(written, "scene.obj", output::TextureMode::Copy, false);
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.label);
        for (int i = 0; i < 2; ++i) {
            std::snprintf(written.materials[i]->name, sizeof written.materials[i]->name, "%s", c.materials[i]);
            written.groups[i].name = c.groups[i];
        }
        std::string mtl = output::mtl_file(written, &textures);
        std::string obj = output::obj_file(written, "scene.mtl");
        EXPECT_EQ(lines_of(mtl, "newmtl"), c.newmtl);
        EXPECT_EQ(lines_of(mtl, "map_Kd"), std::vector<std::string>{"wood_newmtl evil.png"});
        EXPECT_EQ(lines_of(obj, "g"), c.g);
        EXPECT_EQ(lines_of(obj, "o"), c.o);
        // A face group must use a name the library defines, so names changed in one file have to
        // be changed in the same way in the other.
        for (const std::string &name : lines_of(obj, "usemtl"))
            EXPECT_NE(std::find(c.newmtl.begin(), c.newmtl.end(), name), c.newmtl.end()) << name;
        // Eight corners of the box and five of the pyramid. A name that broke its line into "v 1 2
        // 3" would make it 14.
        EXPECT_EQ(lines_of(obj, "v").size(), 13u) << "a name added vertex lines";
    }
}

// A suffix another name already has is passed over.
TEST(ObjNames, SuffixesPassOverNamesTaken)
{
    // The second "a" would become "a_2", but a later entry already has that name, so it takes
    // "a_3" and the last goes on to "a_4". The whole list has to be known before any suffix is
    // given, or "a_2" could not keep its name.
    EXPECT_EQ(output::unique_names({"a", "a", "a_2", "a"}), (std::vector<std::string>{"a", "a_3", "a_2", "a_4"}));
}

#ifdef POLYMESH_HAVE_ASSIMP
// The material library of "my scene.obj" is "my scene.mtl", named on the
// mtllib line as the reader takes it; materials keep their inner spaces.
TEST(ObjNames, AssimpFindsALibraryWithSpacesAndItsMaterials)
{
    Loaded scene(fixture::example("scene.3ds"));
    output::Scene written = scene.scene();
    std::snprintf(written.materials[0]->name, sizeof written.materials[0]->name, "a b");
    std::snprintf(written.materials[1]->name, sizeof written.materials[1]->name, "a_b");
    std::string folder = fixture::scratch();
    std::string path = folder + "/my scene.obj";
    std::string error;
    ASSERT_TRUE(tool_save_files(output::files_of(written, path, output::Format::Obj), &error)) << error;
    // Checks the text first, so that a failure to find the materials below can be told from a
    // wrongly written library line.
    EXPECT_EQ(lines_of(output::obj_file(written, "my scene.mtl"), "mtllib"), std::vector<std::string>{"my scene.mtl"});
    Seen seen = read_with_assimp(path);
    // The two names differ by a space against an underscore; both must survive as separate
    // materials.
    EXPECT_EQ(seen.colours.count("a b"), 1u);
    EXPECT_EQ(seen.colours.count("a_b"), 1u);
    EXPECT_EQ(seen.faces, 18u);
}
#endif

// ---- writing into place -----------------------------------------------------

TEST(SaveFiles, AnUnwritableFolderLeavesNothingBehind)
{
    std::string folder = fixture::scratch();
    std::string error;
    // The file that can be written comes first. Saving them one after the other straight into
    // place would leave a.mtl behind when the second fails.
    EXPECT_FALSE(tool_save_files({{folder + "/a.mtl", "x"}, {folder + "/missing/a.obj", "y"}}, &error));
    EXPECT_NE(error.find("cannot write " + folder + "/missing/a.obj"), std::string::npos) << error;
    std::string listing;
    // -A lists names starting with a dot too, so leftover temporary files would also show.
    fixture::run("ls -A '" + folder + "'", &listing);
    EXPECT_EQ(listing, "");
}

TEST(FormatOf, ChoosesByExtensionInAnyCase)
{
    EXPECT_EQ(output::format_of("a/b.OBJ"), output::Format::Obj);
    EXPECT_EQ(output::format_of("b.Glb"), output::Format::Glb);
    EXPECT_EQ(output::format_of("b.3ds"), output::Format::Studio3ds);
    EXPECT_EQ(output::format_of("b.stl"), output::Format::Unknown);
    // The dot belongs to the folder and the file itself has no extension, so the search must not
    // reach back past the last slash.
    EXPECT_EQ(output::format_of("dir.obj/file"), output::Format::Unknown);
}

} // namespace
