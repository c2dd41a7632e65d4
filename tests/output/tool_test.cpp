// The export and render commands as a user runs them: the README's picture
// is what render draws, and a refused run leaves no file behind.
#include "fixture.h"

namespace {

// Both tests put the tool's path in single quotes, so a space in it does not split the shell
// command, and write into a folder from fixture::scratch. One decodes the drawn and the shipped
// PNG and compares them; the other runs once per table row and then lists its folder.
std::string tool()
{
    return std::string("'") + POLYMESH_TOOL + "'";
}

TEST(ReadmePicture, IsWhatRenderDraws)
{
    std::string folder = fixture::scratch();
    std::string made = folder + "/scene.png";
    std::string said;
    ASSERT_TRUE(fixture::run(tool() + " render '" + fixture::example("scene.3ds") +
                                 "' --condition --grid 1 --color cell --edges --size 480x360 -o '" + made + "'",
                             &said))
        << said;
    fixture::Decoded shipped = fixture::decode_png(fixture::example("scene.png"));
    fixture::Decoded drawn = fixture::decode_png(made);
    ASSERT_TRUE(shipped.ok);
    ASSERT_TRUE(drawn.ok);
    EXPECT_EQ(drawn.width, shipped.width);
    EXPECT_EQ(drawn.height, shipped.height);
    // Decoded pixels are compared, not file bytes, so a different PNG compression still passes;
    // EXPECT_TRUE keeps a mismatch from printing both buffers.
    EXPECT_TRUE(drawn.rgb == shipped.rgb) << "examples/scene.png is not what the command draws; run it again (see the "
                                             "README)";
}

struct Refusal {
    const char *name;
    const char *arguments; // after the tool; OUT is the scratch folder's file
    const char *out;
};

void PrintTo(const Refusal &r, std::ostream *out)
{
    *out << r.name;
}

// Arguments end in -o because the test appends the quoted output path, as in render missing.3ds -o
// '<folder>/missing.png'.
const Refusal refusals[] = {
    {"no_polygons", "export '" POLYMESH_EXAMPLES_DIR "/../tests/output/fixtures/empty.3ds' -o", "empty.obj"},
    {"unknown_extension", "export '" POLYMESH_EXAMPLES_DIR "/scene.3ds' -o", "scene.stl"},
    {"missing_scene", "render missing.3ds -o", "missing.png"},
};

class RefusedRun : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedRun, LeavesNoFileBehind)
{
    std::string folder = fixture::scratch();
    std::string said;
    EXPECT_FALSE(fixture::run(tool() + " " + GetParam().arguments + " '" + folder + "/" + GetParam().out + "'", &said));
    std::string listing;
    // -A also lists dot files but omits . and .., so an empty folder prints nothing and a hidden
    // leftover fails the test.
    fixture::run("ls -A '" + folder + "'", &listing);
    EXPECT_EQ(listing, "");
}

INSTANTIATE_TEST_SUITE_P(Runs, RefusedRun, ::testing::ValuesIn(refusals),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
