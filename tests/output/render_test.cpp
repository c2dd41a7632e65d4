// Pictures, decoded with libpng and checked for facts: background at the
// corners, the silhouette inside the projected bounding box, one colour per
// key, the same pixels for the same run.
#include "fixture.h"

#include <cmath>
#include <cstring>
#include <set>

namespace {

using fixture::Decoded;
using fixture::Loaded;

Decoded render_to_png(const output::Scene &scene, const output::RenderOptions &options, output::RenderFacts *facts,
                      const std::string &folder, const std::string &name = "picture.png")
{
    std::string error;
    std::string bytes = output::png_file(output::render(scene, options, facts), &error);
    EXPECT_FALSE(bytes.empty()) << error;
    std::string path = folder + "/" + name;
    EXPECT_TRUE(fixture::write_bytes(path, bytes));
    Decoded decoded = fixture::decode_png(path);
    EXPECT_TRUE(decoded.ok);
    return decoded;
}

bool is_background(const std::array<uint8_t, 3> &c)
{
    return c == output::BACKGROUND;
}

// The key whose colour, shaded by some light amount, gives the pixel; -1
// when none does. Shading floors each channel of colour * amount.
int shaded_key(const std::array<uint8_t, 3> &pixel, const std::vector<std::array<uint8_t, 3>> &keys)
{
    for (size_t k = 0; k < keys.size(); ++k) {
        bool fits = true;
        int top = std::max({keys[k][0], keys[k][1], keys[k][2]});
        int lead = keys[k][0] == top ? 0 : keys[k][1] == top ? 1 : 2;
        double amount = (pixel[lead] + 0.5) / top;
        for (int c = 0; c < 3 && fits; ++c) fits = std::abs(pixel[c] - keys[k][c] * amount) <= 1.5;
        if (fits && amount >= output::AMBIENT_LIGHT - 0.01 &&
            amount <= output::AMBIENT_LIGHT + output::DIFFUSE_LIGHT + 0.01)
            return static_cast<int>(k);
    }
    return -1;
}

struct Case {
    const char *name;
    output::View view;
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

const Case views[] = {
    {"iso", output::View::Iso},
    {"top", output::View::Top},
    {"front", output::View::Front},
    {"side", output::View::Side},
};

class PictureFacts : public ::testing::TestWithParam<Case> {};

// The example scene by material: WOOD, STEEL and the plain grey of the two
// faces without a material.
TEST_P(PictureFacts, BackgroundSilhouetteAndOneColourPerMaterial)
{
    Loaded scene(fixture::example("scene.3ds"));
    output::RenderOptions options;
    options.width = 320;
    options.height = 240;
    options.view = GetParam().view;
    output::RenderFacts facts;
    std::string folder = fixture::scratch();
    Decoded picture = render_to_png(scene.scene(), options, &facts, folder);
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 240);
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 239}, {319, 239}}) EXPECT_TRUE(is_background(picture.at(x, y)));

    ASSERT_EQ(facts.legend.size(), 3u);
    EXPECT_EQ(facts.legend[0], (std::array<uint8_t, 3>{160, 110, 60}));
    EXPECT_EQ(facts.legend[1], (std::array<uint8_t, 3>{180, 180, 190}));
    std::vector<size_t> per_key(facts.legend.size(), 0);
    size_t drawn = 0;
    int x0 = picture.width, y0 = picture.height, x1 = -1, y1 = -1;
    for (int y = 0; y < facts.legend_top; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            auto c = picture.at(x, y);
            if (is_background(c)) continue;
            ++drawn;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            int key = shaded_key(c, facts.legend);
            ASSERT_GE(key, 0) << "pixel " << x << "," << y << " is no shade of a legend colour";
            ++per_key[static_cast<size_t>(key)];
        }
    }
    EXPECT_GT(drawn, 2000u);
    EXPECT_GE(x0, facts.x0);
    EXPECT_LE(x1, facts.x1);
    EXPECT_GE(y0, facts.y0);
    EXPECT_LE(y1, facts.y1);
    // The camera is fitted: the silhouette reaches the box on two opposite sides.
    EXPECT_TRUE((x0 - facts.x0 <= 1 && facts.x1 - x1 <= 1) || (y0 - facts.y0 <= 1 && facts.y1 - y1 <= 1));
    // Wood and steel show from every side; the plain base only from below.
    EXPECT_GT(per_key[0], 0u);
    EXPECT_GT(per_key[1], 0u);
    // The legend swatches carry the key colours unshaded.
    for (size_t k = 0; k < facts.legend.size(); ++k) {
        bool found = false;
        for (int y = facts.legend_top; y < picture.height && !found; ++y) {
            for (int x = 0; x < picture.width && !found; ++x) found = picture.at(x, y) == facts.legend[k];
        }
        EXPECT_TRUE(found) << "legend colour " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Views, PictureFacts, ::testing::ValuesIn(views),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PictureRuns, TheSameRunGivesTheSamePixels)
{
    Loaded scene(fixture::example("scene.3ds"));
    output::RenderOptions options;
    options.edges = true;
    options.coloring = output::Coloring::Polygon;
    std::string folder = fixture::scratch();
    Decoded first = render_to_png(scene.scene(), options, nullptr, folder, "first.png");
    Decoded second = render_to_png(scene.scene(), options, nullptr, folder, "second.png");
    EXPECT_EQ(first.rgb, second.rgb);
}

// Cells of a unit grid, one colour each: every non-empty cell shows, and
// edges are drawn only when asked.
TEST(PictureCells, OneColourPerCellAndEdgesOnRequest)
{
    Loaded scene(fixture::example("scene.3ds"));
    VECTOR origin, spacing;
    DLL_VECTOR_initialize(&origin, 0, 0, 0);
    DLL_VECTOR_initialize(&spacing, 2, 2, 2);
    DLLIST *cells = nullptr;
    discard_stdout([&] {
        DLL_MESH_partition_with_3D_grid(scene.mesh, &origin, &spacing, 1e-6);
        DLL_MESH_calculate_polygon_normals(scene.mesh);
        cells = DLL_MESH_subdivide_using_3D_grid(scene.mesh, &origin, &spacing,
                                                 FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z, 1e-6);
    });
    output::Scene grouped = output::scene_by_cell(scene.mesh, cells, spacing, scene.materials);
    output::RenderOptions options;
    options.coloring = output::Coloring::Group;
    output::RenderFacts facts;
    std::string folder = fixture::scratch();
    Decoded plain = render_to_png(grouped, options, &facts, folder, "plain.png");
    ASSERT_EQ(facts.legend.size(), grouped.groups.size());
    std::set<int> keys;
    size_t edge_pixels = 0;
    for (int y = 0; y < facts.legend_top; ++y) {
        for (int x = 0; x < plain.width; ++x) {
            auto c = plain.at(x, y);
            if (is_background(c)) continue;
            int key = shaded_key(c, facts.legend);
            if (key < 0) ++edge_pixels;
            keys.insert(key);
        }
    }
    EXPECT_EQ(edge_pixels, 0u);
    // Cells seen from the iso view: at least those on the near faces.
    EXPECT_GE(keys.size(), 4u);

    options.edges = true;
    Decoded edged = render_to_png(grouped, options, &facts, folder, "edged.png");
    edge_pixels = 0;
    for (int y = 0; y < facts.legend_top; ++y) {
        for (int x = 0; x < edged.width; ++x) {
            auto c = edged.at(x, y);
            if (!is_background(c) && shaded_key(c, facts.legend) < 0) ++edge_pixels;
        }
    }
    EXPECT_GT(edge_pixels, 200u);
    for (DLLIST *node = cells; node != nullptr; node = node->next) DLL_CELL_destroy(static_cast<CELL *>(node->entry));
    DLL_DLLIST_destroy(cells);
}

} // namespace

namespace {

// A corner that is no number: nothing is drawn from it, and the picture is
// still made (the tools refuse such scenes before they get here).
TEST(PictureNumbers, ACornerThatIsNoNumberDrawsNothing)
{
    Loaded scene(std::string(POLYMESH_EXAMPLES_DIR) + "/../tests/output/fixtures/nan.3ds");
    output::RenderOptions options;
    options.edges = true;
    output::Image image = output::render(scene.scene(), options, nullptr);
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(options.width) * options.height * 3);
    for (size_t i = 0; i < image.pixels.size(); i += 3) {
        // Only the legend's swatch differs from the background.
        if (i / 3 / options.width < static_cast<size_t>(options.height - 28)) {
            ASSERT_EQ(image.pixels[i], output::BACKGROUND[0]);
        }
    }
}

} // namespace

namespace {

// The PNG encoder keeps every pixel of pictures whose rows are not a
// multiple of any filter or block size, and refuses pixels that do not fill
// the picture instead of reading past them.
TEST(PngFile, KeepsEveryPixelOfAwkwardSizes)
{
    std::string folder = fixture::scratch();
    const int sizes[][2] = {{1, 1}, {17, 3}, {3, 17}, {255, 2}};
    unsigned state = 12345;
    for (const auto &size : sizes) {
        output::Image image;
        image.width = size[0];
        image.height = size[1];
        image.pixels.resize(static_cast<size_t>(size[0]) * size[1] * 3);
        for (uint8_t &byte : image.pixels) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
        std::string error;
        std::string bytes = output::png_file(image, &error);
        ASSERT_FALSE(bytes.empty()) << error;
        std::string path = folder + "/" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + ".png";
        ASSERT_TRUE(fixture::write_bytes(path, bytes));
        Decoded decoded = fixture::decode_png(path);
        ASSERT_TRUE(decoded.ok) << path;
        EXPECT_EQ(decoded.width, size[0]);
        EXPECT_EQ(decoded.height, size[1]);
        EXPECT_TRUE(decoded.rgb == image.pixels) << path;
    }
}

TEST(PngFile, RefusesPixelsThatDoNotFillThePicture)
{
    struct Case {
        int width, height;
        size_t pixel_bytes;
    };
    const Case cases[] = {{0, 4, 0}, {4, 0, 0}, {-1, 4, 12}, {4, 4, 47}, {4, 4, 49}, {4, 4, 0}};
    for (const Case &c : cases) {
        output::Image image;
        image.width = c.width;
        image.height = c.height;
        image.pixels.assign(c.pixel_bytes, 0);
        std::string error;
        EXPECT_TRUE(output::png_file(image, &error).empty()) << c.width << "x" << c.height << ", " << c.pixel_bytes;
        EXPECT_EQ(error, "PNG encoding failed: the picture's size does not match its pixels");
    }
}

} // namespace
