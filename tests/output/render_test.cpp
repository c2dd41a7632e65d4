// Pictures, decoded with libpng and checked for facts: background at the
// corners, the silhouette inside the projected bounding box, one colour per
// key, a title and a legend that shows every key with its label, the depth
// scale's order, the same pixels for any thread count; and per view a
// golden picture that a person has looked at, matched within a tolerance.
#include "fixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <set>

namespace {

using fixture::Decoded;
using fixture::Loaded;
using Colour = std::array<uint8_t, 3>;

Decoded decode(const output::Image &image, const std::string &folder, const std::string &name)
{
    std::string error;
    std::string bytes = output::png_file(image, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    std::string path = folder + "/" + name;
    EXPECT_TRUE(fixture::write_bytes(path, bytes));
    Decoded decoded = fixture::decode_png(path);
    EXPECT_TRUE(decoded.ok);
    return decoded;
}

Decoded render_to_png(const output::Scene &scene, const output::RenderOptions &options, output::RenderFacts *facts,
                      const std::string &folder, const std::string &name = "picture.png")
{
    return decode(output::render(scene, options, facts), folder, name);
}

bool is_background(const Colour &c)
{
    return c == output::BACKGROUND;
}

std::vector<Colour> legend_colours(const output::RenderFacts &facts)
{
    std::vector<Colour> colours;
    for (const auto &entry : facts.legend) colours.push_back(entry.colour);
    return colours;
}

// The key whose colour, shaded by some light amount, gives the pixel; -1
// when none does. Shading floors each channel of colour * amount.
int shaded_key(const Colour &pixel, const std::vector<Colour> &keys)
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

// Every legend entry lies inside the picture and outside the scene's
// area, no two overlap, and each swatch is filled with its colour.
void expect_legend_drawn(const Decoded &picture, const output::RenderFacts &facts)
{
    for (size_t i = 0; i < facts.legend.size(); ++i) {
        const auto &e = facts.legend[i];
        ASSERT_TRUE(e.x >= 0 && e.y >= 0 && e.x + e.w <= picture.width && e.y + e.h <= picture.height)
            << "entry " << i << " (" << e.label << ") lies outside the picture";
        bool outside_scene = e.y >= facts.view_bottom || e.x >= facts.view_right;
        EXPECT_TRUE(outside_scene) << "entry " << i << " lies over the scene";
        for (int y = e.y; y < e.y + e.h; ++y) {
            for (int x = e.x; x < e.x + e.w; ++x) ASSERT_EQ(picture.at(x, y), e.colour) << "entry " << i;
        }
        for (size_t j = 0; j < i; ++j) {
            const auto &f = facts.legend[j];
            bool apart = e.x + e.w <= f.x || f.x + f.w <= e.x || e.y + e.h <= f.y || f.y + f.h <= e.y;
            EXPECT_TRUE(apart) << "entries " << j << " and " << i << " overlap";
        }
    }
}

// Pixels of the text colour in rows y0..y1.
size_t text_pixels(const Decoded &picture, int y0, int y1)
{
    size_t count = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = 0; x < picture.width; ++x) count += picture.at(x, y) == output::TEXT;
    }
    return count;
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
TEST_P(PictureFacts, BackgroundSilhouetteTitleAndOneColourPerMaterial)
{
    Loaded scene(fixture::example("scene.3ds"));
    output::RenderOptions options;
    options.width = 320;
    options.height = 240;
    options.view = GetParam().view;
    options.scene_name = "scene.3ds";
    output::RenderFacts facts;
    std::string folder = fixture::scratch();
    Decoded picture = render_to_png(scene.scene(), options, &facts, folder);
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 240);
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 239}, {319, 239}}) EXPECT_TRUE(is_background(picture.at(x, y)));

    EXPECT_EQ(facts.title, std::string("scene.3ds   ") + GetParam().name + " view   colour: material");
    EXPECT_GT(text_pixels(picture, 0, facts.view_top - 1), 100u);
    ASSERT_EQ(facts.legend.size(), 3u);
    EXPECT_EQ(facts.legend_place, output::LegendPlace::Below);
    EXPECT_EQ(facts.legend[0].colour, (Colour{160, 110, 60}));
    EXPECT_EQ(facts.legend[0].label, "WOOD");
    EXPECT_EQ(facts.legend[1].colour, (Colour{180, 180, 190}));
    EXPECT_EQ(facts.legend[1].label, "STEEL");
    EXPECT_EQ(facts.legend[2].label, "(no material)");
    expect_legend_drawn(picture, facts);
    EXPECT_GT(text_pixels(picture, facts.view_bottom, picture.height - 1), 100u);

    const std::vector<Colour> keys = legend_colours(facts);
    std::vector<size_t> per_key(keys.size(), 0);
    size_t drawn = 0;
    int x0 = picture.width, y0 = picture.height, x1 = -1, y1 = -1;
    for (int y = facts.view_top; y < facts.view_bottom; ++y) {
        for (int x = facts.view_left; x < facts.view_right; ++x) {
            auto c = picture.at(x, y);
            if (is_background(c)) continue;
            ++drawn;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            int key = shaded_key(c, keys);
            ASSERT_GE(key, 0) << "pixel " << x << "," << y << " is no shade of a legend colour";
            ++per_key[static_cast<size_t>(key)];
        }
    }
    EXPECT_GT(drawn, 1500u);
    EXPECT_GE(x0, facts.x0);
    EXPECT_LE(x1, facts.x1);
    EXPECT_GE(y0, facts.y0);
    EXPECT_LE(y1, facts.y1);
    // The camera is fitted: the silhouette reaches the box on two opposite sides.
    // (The far sides' boxes are rounded up, so they may lie 2 pixels out.)
    EXPECT_TRUE((x0 - facts.x0 <= 1 && facts.x1 - x1 <= 2) || (y0 - facts.y0 <= 1 && facts.y1 - y1 <= 2))
        << "silhouette " << x0 << ".." << x1 << " x " << y0 << ".." << y1;
    // Wood and steel show from every side; the plain base only from below.
    EXPECT_GT(per_key[0], 0u);
    EXPECT_GT(per_key[1], 0u);
}

INSTANTIATE_TEST_SUITE_P(Views, PictureFacts, ::testing::ValuesIn(views),
                         [](const auto &info) { return std::string(info.param.name); });

// A picture per view of the example scene, conditioned and cut into unit
// cells with edges, against the golden one under tests/output/goldens/.
// A channel may differ by 2 and 0.1 % of the pixels by more, so that a
// different last bit of floating point does not fail it while a moved
// edge, a lost label or a changed colour does. POLYMESH_UPDATE_GOLDENS=1
// writes the goldens anew; look at each before committing it.
class GoldenPicture : public ::testing::TestWithParam<Case> {};

TEST_P(GoldenPicture, MatchesWithinTolerance)
{
    Loaded scene(fixture::example("scene.3ds"));
    output::RenderOptions options;
    options.width = 400;
    options.height = 300;
    options.view = GetParam().view;
    options.coloring = output::Coloring::Object;
    options.edges = true;
    options.scene_name = "scene.3ds";
    output::Image image = output::render(scene.scene(), options, nullptr);
    std::string golden = std::string(POLYMESH_EXAMPLES_DIR) + "/../tests/output/goldens/" + GetParam().name + ".png";
    if (std::getenv("POLYMESH_UPDATE_GOLDENS") != nullptr) {
        std::string error;
        ASSERT_TRUE(fixture::write_bytes(golden, output::png_file(image, &error))) << error;
    }
    Decoded expected = fixture::decode_png(golden);
    ASSERT_TRUE(expected.ok) << golden;
    std::string folder = fixture::scratch();
    Decoded drawn = decode(image, folder, "drawn.png");
    ASSERT_EQ(drawn.width, expected.width);
    ASSERT_EQ(drawn.height, expected.height);
    size_t differing = 0;
    int worst = 0;
    for (size_t i = 0; i < drawn.rgb.size(); i += 3) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(drawn.rgb[i + c] - expected.rgb[i + c]));
        worst = std::max(worst, d);
        differing += d > 2;
    }
    EXPECT_LE(differing, drawn.rgb.size() / 3 / 1000)
        << differing << " pixels differ from " << golden << " by up to " << worst << "; see " << folder;
}

INSTANTIATE_TEST_SUITE_P(Views, GoldenPicture, ::testing::ValuesIn(views),
                         [](const auto &info) { return std::string(info.param.name); });

// Boxes in a row along x, `count` of them, each a group of its own named
// as the grouping of a tree or a grid names it.
struct BoxRow {
    MESH *mesh = DLL_MESH_construct();
    output::Scene scene;

    BoxRow(int count, const char *prefix)
    {
        for (int i = 0; i < count; ++i) {
            VECTOR lo, hi;
            DLL_VECTOR_initialize(&lo, i * 1.5, 0, 0);
            DLL_VECTOR_initialize(&hi, i * 1.5 + 1, 1 + i % 3, 1);
            MESH *box = DLL_MESH_construct();
            DLL_MESH_add_box(box, &lo, &hi, 0);
            output::Group group{prefix + std::to_string(i), {}};
            for (DLLIST *node = box->polygons; node != nullptr; node = node->next) {
                auto *polygon = static_cast<POLYGON *>(node->entry);
                group.polygons.push_back(polygon);
                DLL_MESH_add_polygon(mesh, polygon);
            }
            DLL_MESH_destroy(box);
            scene.groups.push_back(group);
        }
        discard_stdout([&] { DLL_MESH_calculate_polygon_normals(mesh); });
    }
    ~BoxRow() { DLL_MESH_destroy(mesh); }
    BoxRow(const BoxRow &) = delete;
    BoxRow &operator=(const BoxRow &) = delete;
};

struct LegendCase {
    const char *name;
    int keys;
    output::Coloring coloring;
    int width, height;
    output::LegendPlace place;
    bool all_shown;
};

void PrintTo(const LegendCase &c, std::ostream *out)
{
    *out << c.name;
}

const LegendCase legend_cases[] = {
    {"depths_69_in_rows", 69, output::Coloring::Depth, 640, 480, output::LegendPlace::Below, true},
    {"depths_69_small", 69, output::Coloring::Depth, 320, 240, output::LegendPlace::Below, true},
    {"cells_40_in_rows", 40, output::Coloring::Cell, 640, 480, output::LegendPlace::Below, true},
    {"cells_40_tall", 40, output::Coloring::Cell, 640, 900, output::LegendPlace::Side, true},
    {"cells_300_left_out", 300, output::Coloring::Cell, 320, 240, output::LegendPlace::Below, false},
    {"thumbnail", 69, output::Coloring::Depth, 64, 48, output::LegendPlace::None, false},
};

class Legend : public ::testing::TestWithParam<LegendCase> {};

// Keys that do not fit one row wrap into more rows or go beside the scene;
// every key shown has its label; keys that find no room at all are
// counted, never silently dropped.
TEST_P(Legend, WrapsAndLabelsEveryKeyItShows)
{
    const LegendCase &c = GetParam();
    const char *prefix = c.coloring == output::Coloring::Depth ? "depth_" : "cell_";
    BoxRow row(c.keys, prefix);
    output::RenderOptions options;
    options.width = c.width;
    options.height = c.height;
    options.coloring = c.coloring;
    output::RenderFacts facts;
    std::string folder = fixture::scratch();
    Decoded picture = render_to_png(row.scene, options, &facts, folder);
    EXPECT_EQ(facts.legend_place, c.place);
    if (c.place == output::LegendPlace::None) {
        EXPECT_TRUE(facts.legend.empty());
        EXPECT_EQ(facts.title, "");
        EXPECT_EQ(facts.view_top, 0);
        EXPECT_EQ(facts.view_bottom, c.height);
        return;
    }
    if (c.all_shown) {
        ASSERT_EQ(facts.legend.size(), static_cast<size_t>(c.keys));
        EXPECT_EQ(facts.legend_left_out, 0u);
    } else {
        EXPECT_GT(facts.legend.size(), 10u);
        EXPECT_EQ(facts.legend.size() + facts.legend_left_out, static_cast<size_t>(c.keys));
    }
    for (size_t i = 0; i < facts.legend.size(); ++i) {
        // "depth_12" is labelled 12; "cell_7" is labelled 7.
        EXPECT_EQ(facts.legend[i].label, std::to_string(i));
    }
    expect_legend_drawn(picture, facts);
    // The scene keeps about half of the picture at least.
    EXPECT_GE((facts.view_right - facts.view_left) * (facts.view_bottom - facts.view_top), c.width * c.height * 9 / 20);
}

INSTANTIATE_TEST_SUITE_P(Keys, Legend, ::testing::ValuesIn(legend_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Relative luminance, enough to order colours by lightness.
double lightness(const Colour &c)
{
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

// Depths run from dark to light in even steps of lightness, so that the
// order of depths can be read off the picture, and the title says so.
TEST(DepthScale, LightnessRisesWithDepth)
{
    BoxRow row(69, "depth_");
    output::RenderOptions options;
    options.coloring = output::Coloring::Depth;
    output::RenderFacts facts;
    output::render(row.scene, options, &facts);
    ASSERT_EQ(facts.legend.size(), 69u);
    EXPECT_EQ(facts.title, "iso view   colour: tree depth, 0 dark to 68 light");
    EXPECT_EQ(facts.legend.front().colour, output::depth_colour(0.0));
    EXPECT_EQ(facts.legend.back().colour, output::depth_colour(1.0));
    double smallest_step = 1e9, largest_step = 0;
    for (size_t i = 1; i < facts.legend.size(); ++i) {
        double step = lightness(facts.legend[i].colour) - lightness(facts.legend[i - 1].colour);
        smallest_step = std::min(smallest_step, step);
        largest_step = std::max(largest_step, step);
    }
    EXPECT_GT(smallest_step, 0.0);
    EXPECT_LT(largest_step, 8 * smallest_step + 4);
    EXPECT_GT(lightness(facts.legend.back().colour) - lightness(facts.legend.front().colour), 150.0);
    // One depth alone takes the dark end.
    BoxRow one(1, "depth_");
    output::render(one.scene, options, &facts);
    ASSERT_EQ(facts.legend.size(), 1u);
    EXPECT_EQ(facts.legend[0].colour, output::depth_colour(0.0));
}

// Names are bytes: control bytes and non-ASCII ones are drawn as '?', in
// labels and the title alike, and long labels are cut.
TEST(LegendText, UnsafeBytesAreShownAsQuestionMarks)
{
    EXPECT_EQ(output::drawable_text("a\x1b[31mb\x07"), "a?[31mb?");
    EXPECT_EQ(output::drawable_text("caf\xc3\xa9 \x7f~"), "caf?? ?~");
    BoxRow row(3, "x");
    const char *names[] = {"bell\x07", "\xc3\xa9t\xc3\xa9", "a_name_of_thirty_one_bytes_long"};
    for (size_t g = 0; g < 3; ++g) {
        for (POLYGON *polygon : row.scene.groups[g].polygons) {
            std::memset(polygon->object_name, 0, sizeof polygon->object_name);
            std::strcpy(polygon->object_name, names[g]);
        }
    }
    output::RenderOptions options;
    options.coloring = output::Coloring::Object;
    options.scene_name = "new\nline.3ds";
    output::RenderFacts facts;
    output::render(row.scene, options, &facts);
    ASSERT_EQ(facts.legend.size(), 3u);
    EXPECT_EQ(facts.legend[0].label, "bell?");
    EXPECT_EQ(facts.legend[1].label, "??t??");
    EXPECT_EQ(facts.legend[2].label, "a_name_of_thirty_one_...");
    EXPECT_EQ(facts.title, "new?line.3ds   iso view   colour: object");
    // A title wider than the picture is cut.
    options.width = 200;
    options.height = 150;
    options.scene_name = "a_scene_file_with_a_rather_long_name.3ds";
    output::render(row.scene, options, &facts);
    ASSERT_GT(facts.title.size(), 3u);
    EXPECT_EQ(facts.title.substr(facts.title.size() - 3), "...");
    EXPECT_EQ(facts.title.compare(0, 10, "a_scene_fi"), 0);
}

// Overlapping random triangles and quads, some reaching out of the
// picture, with edges: every thread count gives the same bytes.
TEST(PictureThreads, AnyThreadCountGivesTheSamePixels)
{
    MESH *mesh = DLL_MESH_construct();
    std::mt19937 random(22);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    for (int i = 0; i < 3000; ++i) {
        POLYGON *polygon = DLL_POLYGON_construct();
        VECTOR base;
        DLL_VECTOR_initialize(&base, coordinate(random) * 10, coordinate(random) * 10, coordinate(random) * 10);
        for (int corner = 0; corner < 3 + i % 2; ++corner) {
            VECTOR p;
            // Ties: some corners on a coarse lattice, so edges meet pixel centres.
            double step = i % 3 == 0 ? 0.5 : 1e-3;
            DLL_VECTOR_initialize(&p, std::round((base.x + coordinate(random) * 3) / step) * step,
                                  std::round((base.y + coordinate(random) * 3) / step) * step, base.z + corner * 0.1);
            DLL_POLYGON_add_vertex(polygon, DLL_VERTEX_construct(&p), polygon->vertices);
        }
        std::snprintf(polygon->object_name, sizeof polygon->object_name, "o%d", i % 7);
        DLL_MESH_add_polygon(mesh, polygon);
    }
    output::Scene scene = output::scene_by_object(mesh, nullptr);
    output::RenderOptions options;
    options.width = 517;
    options.height = 389;
    options.coloring = output::Coloring::Object;
    options.edges = true;
    for (output::View view : {output::View::Iso, output::View::Front}) {
        options.view = view;
        options.threads = 1;
        output::Image one = output::render(scene, options, nullptr);
        for (int threads : {2, 3, 8, 31}) {
            options.threads = threads;
            output::Image many = output::render(scene, options, nullptr);
            EXPECT_TRUE(many.pixels == one.pixels) << threads << " threads";
        }
    }
    Loaded example(fixture::example("scene.3ds"));
    options.threads = 1;
    output::Image one = output::render(example.scene(), options, nullptr);
    options.threads = 5;
    EXPECT_TRUE(output::render(example.scene(), options, nullptr).pixels == one.pixels);
    DLL_MESH_destroy(mesh);
}

// More polygons than one batch of drawing takes, so that batches start
// inside a thread's share of the read and a thread's part of a batch runs
// from one share into the next: the same pixels on one thread and on three.
TEST(PictureThreads, BatchesAcrossSharesGiveTheSamePixels)
{
    // A grid of cells seen from the front, each with a triangle (every
    // fifth a quad) of its own, so that a polygon left out or drawn from
    // another's corners shows.
    MESH *mesh = DLL_MESH_construct();
    const int side = 520;
    for (int i = 0; i < side * side; ++i) {
        POLYGON *polygon = DLL_POLYGON_construct();
        double x = i % side, y = i / side;
        const double corners[4][2] = {{0, 0}, {0.9, 0}, {0.9, 0.9}, {0, 0.9}};
        for (int corner = 0; corner < (i % 5 == 0 ? 4 : 3); ++corner) {
            VECTOR p;
            DLL_VECTOR_initialize(&p, x + corners[corner][0], y + corners[corner][1], 0.0);
            DLL_POLYGON_add_vertex(polygon, DLL_VERTEX_construct(&p), polygon->vertices);
        }
        std::snprintf(polygon->object_name, sizeof polygon->object_name, "o%d", i / 1000);
        DLL_MESH_add_polygon(mesh, polygon);
    }
    output::Scene scene = output::scene_by_object(mesh, nullptr);
    output::RenderOptions options;
    options.width = 1200;
    options.height = 1100;
    options.view = output::View::Front;
    options.coloring = output::Coloring::Polygon;
    options.compute_normals = true;
    options.threads = 1;
    output::Rendering one(scene, options);
    output::Image first = one.draw(nullptr);
    options.threads = 3;
    output::Rendering three(scene, options);
    EXPECT_EQ(three.work(), one.work());
    EXPECT_TRUE(three.draw(nullptr).pixels == first.pixels);
    DLL_MESH_destroy(mesh);
}

// A scene whose records hold no normals is shaded by the normals the
// library would compute: random polygons of both orientations, and some
// whose first corners lie exactly on one line (no normal: the ring's own
// is used).
TEST(PictureNormals, FoundAsTheLibraryFindsThem)
{
    // Both orientations in one picture: the groups are made by hand, as a
    // mesh holds polygons of one orientation only.
    output::Scene scene;
    scene.groups = {{"a", {}}, {"b", {}}};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    for (int i = 0; i < 400; ++i) {
        POLYGON *polygon = DLL_POLYGON_construct();
        double base[3] = {std::round(coordinate(random) * 20), std::round(coordinate(random) * 20),
                          std::round(coordinate(random) * 20)};
        for (int corner = 0; corner < 3 + i % 3; ++corner) {
            VECTOR p;
            DLL_VECTOR_initialize(&p, base[0] + coordinate(random) * 3, base[1] + coordinate(random) * 3,
                                  base[2] + coordinate(random) * 3);
            DLL_POLYGON_add_vertex(polygon, DLL_VERTEX_construct(&p), polygon->vertices);
        }
        if (i % 4 == 0 && i % 3 != 0) {
            // The first corner and its neighbours exactly on one line.
            VERTEX *first = polygon->vertices;
            VERTEX *line[3] = {first->prev, first, first->next};
            for (int k = 0; k < 3; ++k)
                DLL_VECTOR_initialize(&line[k]->position, base[0] + k, base[1] + 2 * k, base[2] - k);
        }
        DLL_POLYGON_assign_orientation(polygon, i % 2);
        scene.groups[static_cast<size_t>(i % 2)].polygons.push_back(polygon);
    }
    output::RenderOptions options;
    options.width = 400;
    options.height = 300;
    options.compute_normals = true;
    output::Image found = output::render(scene, options, nullptr);
    for (const output::Group &group : scene.groups)
        for (POLYGON *polygon : group.polygons) DLL_POLYGON_calculate_normal(polygon);
    options.compute_normals = false;
    output::Image stored = output::render(scene, options, nullptr);
    EXPECT_TRUE(found.pixels == stored.pixels);
    for (const output::Group &group : scene.groups)
        for (POLYGON *polygon : group.polygons) DLL_POLYGON_destroy(polygon);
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
    options.coloring = output::Coloring::Cell;
    output::RenderFacts facts;
    std::string folder = fixture::scratch();
    Decoded plain = render_to_png(grouped, options, &facts, folder, "plain.png");
    ASSERT_EQ(facts.legend.size(), grouped.groups.size());
    // Cells are labelled by their indices.
    std::string indices = grouped.groups.front().name.substr(5);
    std::replace(indices.begin(), indices.end(), '_', ',');
    EXPECT_EQ(facts.legend.front().label, indices);
    EXPECT_EQ(std::count(indices.begin(), indices.end(), ','), 2);
    const std::vector<Colour> keys = legend_colours(facts);
    auto count_edges = [&](const Decoded &picture, std::set<int> *seen) {
        size_t edge_pixels = 0;
        for (int y = facts.view_top; y < facts.view_bottom; ++y) {
            for (int x = facts.view_left; x < facts.view_right; ++x) {
                auto c = picture.at(x, y);
                if (is_background(c)) continue;
                int key = shaded_key(c, keys);
                if (key < 0) ++edge_pixels;
                if (seen != nullptr) seen->insert(key);
            }
        }
        return edge_pixels;
    };
    std::set<int> seen;
    EXPECT_EQ(count_edges(plain, &seen), 0u);
    // Cells seen from the iso view: at least those on the near faces.
    EXPECT_GE(seen.size(), 4u);

    options.edges = true;
    Decoded edged = render_to_png(grouped, options, &facts, folder, "edged.png");
    EXPECT_GT(count_edges(edged, nullptr), 200u);
    for (DLLIST *node = cells; node != nullptr; node = node->next) DLL_CELL_destroy(static_cast<CELL *>(node->entry));
    DLL_DLLIST_destroy(cells);
}

// A corner that is no number: nothing is drawn from it, and the picture is
// still made (the tools refuse such scenes before they get here).
TEST(PictureNumbers, ACornerThatIsNoNumberDrawsNothing)
{
    Loaded scene(std::string(POLYMESH_EXAMPLES_DIR) + "/../tests/output/fixtures/nan.3ds");
    output::RenderOptions options;
    options.edges = true;
    output::RenderFacts facts;
    output::Image image = output::render(scene.scene(), options, &facts);
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(options.width) * options.height * 3);
    for (int y = facts.view_top; y < facts.view_bottom; ++y) {
        for (int x = facts.view_left; x < facts.view_right; ++x)
            ASSERT_EQ(image.pixels[(static_cast<size_t>(y) * options.width + x) * 3], output::BACKGROUND[0]);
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

// stb_image_write's own encoder, the reference for the bytes of every file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

std::string reference_png(const output::Image &image)
{
    std::string bytes;
    auto append = [](void *context, void *data, int size) {
        static_cast<std::string *>(context)->append(static_cast<const char *>(data), static_cast<size_t>(size));
    };
    int channels = image.channels == 4 ? 4 : 3;
    stbi_write_png_to_func(append, &bytes, image.width, image.height, channels, image.pixels.data(),
                           image.width * channels);
    return bytes;
}

// A picture of flat rectangles over a background, with patches of noise
// and noise in its first `noisy` columns, and rows that repeat every
// `period` rows (0: none), so that the compressor meets long runs, full
// hash chains, matches found only at the window's edge and data it cannot
// shorten.
output::Image patterned(int width, int height, int channels, int period, unsigned seed, int noisy = 0)
{
    output::Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.assign(static_cast<size_t>(width) * height * channels, 200);
    std::mt19937 random(seed);
    auto at = [&](int x, int y) { return &image.pixels[(static_cast<size_t>(y) * width + x) * channels]; };
    for (int r = 0; r < 12; ++r) {
        int x0 = static_cast<int>(random() % width), y0 = static_cast<int>(random() % height);
        int x1 = std::min(width, x0 + 1 + static_cast<int>(random() % width));
        int y1 = std::min(height, y0 + 1 + static_cast<int>(random() % height));
        bool noise = r % 4 == 3;
        uint8_t colour[4] = {uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())};
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < channels; ++c) at(x, y)[c] = noise ? uint8_t(random()) : colour[c];
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < std::min(noisy, width); ++x)
            for (int c = 0; c < channels; ++c) at(x, y)[c] = uint8_t(random());
    if (period > 0) {
        for (int y = period; y < height; ++y)
            std::memcpy(at(0, y), at(0, y - period), static_cast<size_t>(width) * channels);
    }
    return image;
}

// The encoder's bytes are stb_image_write's, whatever the picture: noise
// that is stored rather than compressed, flat colour, pictures too small to
// hash, alpha, rows repeating at a distance of one byte less than, exactly
// and one more than the compressor's window, pictures large enough to be
// filtered on helper threads, and a rendered scene.
TEST(PngFile, SameBytesAsTheReferenceEncoder)
{
    struct Case {
        int width, height, channels, period, noisy;
        const char *what;
    };
    // Rows of 3w + 1 filtered bytes: 151 * 217 = 32767, 64 * 512 = 32768,
    // 127 * 258 = 32766, 331 * 99 = 32769.
    const Case cases[] = {
        {1, 1, 3, 0, 0, "one pixel"},
        {2, 1, 4, 0, 0, "fewer bytes than a hash"},
        {64, 64, 3, 0, 0, "patterns"},
        {33, 17, 4, 0, 0, "alpha"},
        {50, 700, 3, 217, 8, "window less one, noise"},
        {21, 1600, 3, 512, 0, "window"},
        {21, 1600, 3, 512, 6, "window, noise"},
        {42, 800, 3, 258, 9, "window less two, noise"},
        {110, 400, 3, 99, 30, "window and one, noise"},
        {700, 600, 3, 0, 0, "helper threads"},
        {640, 480, 4, 7, 0, "alpha, threads"},
    };
    unsigned seed = 1;
    for (const Case &c : cases) {
        output::Image image = patterned(c.width, c.height, c.channels, c.period, seed++, c.noisy);
        std::string error;
        EXPECT_EQ(output::png_file(image, &error), reference_png(image)) << c.what;
    }
    std::mt19937 random(5);
    output::Image noise;
    noise.width = 300;
    noise.height = 200;
    noise.pixels.resize(300 * 200 * 3);
    for (uint8_t &byte : noise.pixels) byte = static_cast<uint8_t>(random());
    std::string error;
    EXPECT_EQ(output::png_file(noise, &error), reference_png(noise)) << "noise";
    for (int trial = 0; trial < 20; ++trial) {
        output::Image image = patterned(static_cast<int>(1 + random() % 400), static_cast<int>(1 + random() % 300),
                                        trial % 2 == 0 ? 3 : 4, static_cast<int>(random() % 40), seed++);
        EXPECT_EQ(output::png_file(image, &error), reference_png(image))
            << image.width << "x" << image.height << ", trial " << trial;
    }

    Loaded example(fixture::example("scene.3ds"));
    output::RenderOptions options;
    options.width = 800;
    options.height = 600;
    options.edges = true;
    output::Image picture = output::render(example.scene(), options, nullptr);
    EXPECT_EQ(output::png_file(picture, &error), reference_png(picture)) << "scene";
}

} // namespace
