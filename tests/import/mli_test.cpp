// Material libraries: colours and texture map names copied onto the list
// materials of the same name, and the fatal paths of wrong files.
#include "internal.h"
#include "support/capture.h"
#include "fixtures/chunk_builder.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace chunk3ds;

// The exact bytes expected on both sides of the progress message: the cursor goes back to the line
// start, blanks follow, and it goes back again so that the next text starts at the left edge.
const std::string CLEAR = "\r\t\t\t\t\t\t\t\t\t     \r";

// Copies the four colour bytes out so that EXPECT_EQ compares values instead of addresses. In the
// expectations below byte 0 is 0 and red, green and blue follow it.
std::vector<uint8_t> color_of(const MATERIAL *m)
{
    return std::vector<uint8_t>(m->color, m->color + 4);
}

// Owns the materials it builds from the names and destroys them when the test ends. It must not be
// copied: both copies would hold the same head pointer and destroy the list twice.
struct List {
    DLLIST *materials = nullptr;
    explicit List(std::initializer_list<const char *> names)
    {
        for (const char *name : names) MATERIAL_add_to_list(&materials, name);
    }
    ~List() { MATERIAL_destroy_list(materials); }
    MATERIAL *operator[](const char *name) const { return MATERIAL_retrieve_from_list(materials, name); }
};

TEST(MliAttributes, MatchingBlocksSetColourAndTextureMap)
{
    const uint8_t wood[3] = {10, 20, 30};
    const uint8_t glass[3] = {1, 1, 1};
    ChunkBuilder b;
    b.begin(LIBRARY).begin(VERSION).u32(3).end();
    material_block(b, "WOOD", wood, "wood.tga");
    // A chunk that is no material block stands between two of them, so the reader has to step over
    // its four bytes and still find GLASS and the rest.
    b.begin(VIEWPORT).zeros(4).end();
    material_block(b, "GLASS", glass, "glass.tga");
    // This block comes after WOOD and carries other values. If names were compared without regard
    // to case, it would overwrite the colour with 1, 1, 1 and the map with lower.tga.
    material_block(b, "wood", glass, "lower.tga");
    // A block without a name matches nothing and is passed over.
    b.begin(MATERIAL_BLOCK).begin(0xA100).zeros(4).end().end();
    material_block(b, "PLAIN");
    // A float colour, as many exporters write it.
    b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("STEEL").end();
    // Floats are scaled by 255: 0.2, 0.4 and 0.6 become the bytes 51, 102 and 153 checked below.
    b.begin(AMBIENT).begin(COLOR_FLOAT).f32(0.2f).f32(0.4f).f32(0.6f).end().end().end();
    b.end();
    TempFile file(b);

    List list{"WOOD", "STEEL", "PLAIN", "IRON"};
    // Gives PLAIN a map beforehand, so the empty name found afterwards proves that the block
    // overwrote it and not that it was never set.
    MATERIAL_assign_texture_map(list["PLAIN"], "old.tga");
    const std::string output = capture_stdout([&] { MLI_get_material_attributes(list.materials, file.c_str()); });
    EXPECT_EQ(output, CLEAR + "Locating texture maps for materials in " + file.path + CLEAR);

    EXPECT_EQ(color_of(list["WOOD"]), (std::vector<uint8_t>{0, 10, 20, 30}));
    EXPECT_STREQ(list["WOOD"]->texture_map, "wood.tga") << "wood does not match WOOD";
    EXPECT_EQ(list["WOOD"]->flags, MATERIAL_FLAG_COLOR | MATERIAL_FLAG_TEXTURE_MAP);
    EXPECT_EQ(color_of(list["STEEL"]), (std::vector<uint8_t>{0, 51, 102, 153}));
    EXPECT_EQ(list["IRON"]->flags, 0);
    EXPECT_EQ(DLLIST_length(list.materials), 4) << "no GLASS material is added";
    // A matching block without colour or map gives zeros and an empty name.
    EXPECT_EQ(color_of(list["PLAIN"]), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_STREQ(list["PLAIN"]->texture_map, "");
    EXPECT_EQ(list["PLAIN"]->flags, MATERIAL_FLAG_COLOR | MATERIAL_FLAG_TEXTURE_MAP);
}

TEST(MliAttributes, LaterBlockOfTheSameNameWins)
{
    const uint8_t first[3] = {1, 2, 3};
    const uint8_t second[3] = {4, 5, 6};
    ChunkBuilder b;
    b.begin(LIBRARY);
    material_block(b, "M", first, "one.tga");
    material_block(b, "M", second, "two.tga");
    b.end();
    TempFile file(b);
    List list{"M"};
    // The progress message is captured just to keep it out of the test's own output.
    capture_stdout([&] { MLI_get_material_attributes(list.materials, file.c_str()); });
    EXPECT_EQ(color_of(list["M"]), (std::vector<uint8_t>{0, 4, 5, 6}));
    EXPECT_STREQ(list["M"]->texture_map, "two.tga");
}

TEST(MliAttributesDeathTest, WrongFilesAndMalformedBlocks)
{
    List list{"M"};
    // An existing file without content. It serves twice: its path plus a suffix names a file that
    // cannot be opened, and later it is itself the file without a library chunk.
    TempFile missing_source(std::string(""));
    const std::string missing = missing_source.path + "-missing";
    EXPECT_FATAL(MLI_get_material_attributes(list.materials, missing.c_str()), "CHUNK_file_open failed");
    EXPECT_FATAL(MLI_get_material_attributes(list.materials, nullptr), "CHUNK_file_open failed");

    ChunkBuilder scene;
    // Well-formed chunks, but the outermost one is MAIN and not LIBRARY, so the file opens and is
    // then refused by its kind.
    scene.begin(MAIN).begin(SCENE).end().end();
    TempFile scene_file(scene);
    EXPECT_FATAL(MLI_get_material_attributes(list.materials, scene_file.c_str()),
                 "Not a valid MLI file, '" + scene_file.path + "'.\n");
    EXPECT_FATAL(MLI_get_material_attributes(list.materials, missing_source.c_str()),
                 "Not a valid MLI file, '" + missing_source.path + "'.\n");

    // Every block is read in full: a malformed one at the end of the library
    // ends the process even with an empty list.
    ChunkBuilder bad;
    bad.begin(LIBRARY);
    material_block(bad, "OTHER");
    // The texture map chunk is closed without a string in it. The valid block before it shows that
    // reading goes on past the first material.
    bad.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("X").end().begin(TEXTURE_MAP).end().end();
    bad.end();
    TempFile bad_file(bad);
    EXPECT_FATAL(MLI_get_material_attributes(nullptr, bad_file.c_str()), "Invalid material chunk: texture map name");
    EXPECT_FATAL(MLI_get_material_attributes(list.materials, bad_file.c_str()),
                 "Invalid material chunk: texture map name");
}

} // namespace
