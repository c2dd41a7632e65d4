// The loaders look materials up through an index built per load; each face
// must get the material a search of the list from its head would give: the
// first of its name in list order, the host's own materials included.
#include "polymesh.h"
#include "support/capture.h"
#include "fixtures/chunk_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TEST(MaterialIndexTest, AscFacesGetTheFirstMaterialOfTheirNameAsTheListSearchFinds)
{
    std::mt19937 random(12);
    for (int round = 0; round < 20; ++round) {
        // The host's list holds some names, some of them twice.
        DLLIST *materials = nullptr;
        std::vector<std::string> names;
        for (int i = 0; i < 12; ++i) names.push_back("M" + std::to_string(random() % 16));
        for (const std::string &name : names)
            materials = DLL_DLLIST_add_entry(materials, DLL_MATERIAL_construct(name.c_str()));
        const int host_count = DLL_DLLIST_length(materials);

        std::string text =
            "Named object: \"Obj\"\nTri-mesh, Vertices: 3 Faces: 40\nVertex list:\n"
            "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\nFace list:\n";
        std::vector<std::string> named;
        for (int f = 0; f < 40; ++f) {
            named.push_back("M" + std::to_string(random() % 24));
            text += "Face " + std::to_string(f) + ": A:0 B:1 C:2 AB:1 BC:1 CA:1\nMaterial:\"" + named.back() + "\"\n";
        }
        TempFile file(text);
        MESH *mesh = DLL_MESH_construct();
        discard_stdout([&] { DLL_ASC_load_mesh(mesh, &materials, file.c_str(), nullptr, 0); });

        // New names were added once each, at the head; the search of the
        // final list finds every face's material as the first of its name.
        std::vector<std::string> fresh;
        for (const std::string &name : named) {
            bool known = false;
            for (const std::string &other : names) known |= other == name;
            for (const std::string &other : fresh) known |= other == name;
            if (!known) fresh.push_back(name);
        }
        EXPECT_EQ(DLL_DLLIST_length(materials), host_count + static_cast<int>(fresh.size()));
        for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
            auto *polygon = static_cast<POLYGON *>(node->entry);
            ASSERT_NE(polygon->material, nullptr);
            EXPECT_EQ(polygon->material->name, named[static_cast<size_t>(polygon->face_number)]);
            EXPECT_EQ(DLL_MATERIAL_retrieve_from_list(materials, polygon->material->name), polygon->material);
        }
        DLL_MESH_destroy(mesh);
        DLL_MATERIAL_destroy_list(materials);
    }
}

TEST(MaterialIndexTest, ThreeDsGroupsTakeTheNewestBlockOfTheirNameReadSoFar)
{
    using namespace chunk3ds;
    // Blocks A, B, A before the object, A again after it: the group naming A
    // takes the second A block (the head of the list when the object is read).
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    const uint8_t first[3] = {1, 1, 1}, second[3] = {2, 2, 2}, later[3] = {3, 3, 3}, other[3] = {9, 9, 9};
    material_block(b, "A", first);
    material_block(b, "B", other);
    material_block(b, "A", second);
    b.begin(OBJECT).str("Obj").begin(TRIANGLE_MESH);
    point_list(b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    begin_face_list(b, {{0, 1, 2, 7}, {0, 2, 1, 7}});
    face_material(b, "A", {0, 1});
    b.end().end().end();
    material_block(b, "A", later);
    b.end().end();
    TempFile file(b);
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    discard_stdout([&] { DLL__3DS_load_mesh(mesh, &materials, file.c_str(), nullptr, 0); });
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        auto *polygon = static_cast<POLYGON *>(node->entry);
        ASSERT_NE(polygon->material, nullptr);
        EXPECT_EQ(polygon->material->color[1], 2);
    }
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
}

TEST(MaterialIndexTest, LibraryCompletesTheFirstMaterialOfEachName)
{
    // Two materials named WOOD: the search from the head finds the newer.
    DLLIST *materials = nullptr;
    MATERIAL *older = DLL_MATERIAL_construct("WOOD");
    MATERIAL *newer = DLL_MATERIAL_construct("WOOD");
    materials = DLL_DLLIST_add_entry(materials, older);
    materials = DLL_DLLIST_add_entry(materials, newer);
    ChunkBuilder b;
    const uint8_t rgb[3] = {10, 20, 30};
    b.begin(0x3DAA);
    chunk3ds::material_block(b, "WOOD", rgb, "wood.tga");
    b.end();
    TempFile file(b);
    discard_stdout([&] { DLL_MLI_get_material_attributes(materials, file.c_str()); });
    EXPECT_EQ(newer->flags, MATERIAL_FLAG_TEXTURE_MAP | MATERIAL_FLAG_COLOR);
    EXPECT_STREQ(newer->texture_map, "wood.tga");
    EXPECT_EQ(older->flags, 0);
    DLL_MATERIAL_destroy_list(materials);
}

} // namespace
