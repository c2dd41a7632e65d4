// The scene room's readers: the looks of 3DS materials read by the tool's
// own chunk walk, the colours they give pictures, and every other format
// read through assimp, checked against assimp reading the same files.
#include "fixtures/chunk_builder.h"
#include "frame/console.h"
#include "output/output.h"
#include "scene/condition.h"
#include "scene/material_looks.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef POLYMESH_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/version.h>
#endif

using namespace chunk3ds;

namespace {

// Gives the tool's console a temporary file before the first test of a suite. Suites derived from
// this fixture inherit the set-up, so one process may start the console several times, each time
// with a new file.
class Readers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tool_console_start(std::tmpfile()); }
};

// True for folders as well as files, which package_model needs when it is asked for the package's
// root.
bool exists(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// A file that is missing or empty gives the empty text, so a comparison with expected text fails
// without a separate check.
std::string read_text(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A file name of this process's own in the temporary folder.
std::string scratch(const std::string &name)
{
    // The process number keeps test processes running side by side apart. Within one process the
    // names passed in must differ.
    return std::string(::testing::TempDir()) + "/readers_" + std::to_string(getpid()) + "_" + name;
}

// The package's model, or the empty text after saying why the test skips.
[[maybe_unused]] std::string package_model(const char *name)
{
    // This only looks for the path; the message about skipping comes from NEED_MODEL. An empty
    // name gives the package folder itself with a slash at its end.
    std::string path = std::string(POLYMESH_ASSIMP_MODELS) + "/" + name;
    return exists(path) ? path : std::string();
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and so has
// to expand inside the test body. It also declares the path variable for the lines that follow.
#define NEED_MODEL(variable, name)                    \
    const std::string variable = package_model(name); \
    if (variable.empty()) GTEST_SKIP() << "assimp-testmodels is not installed (no " << POLYMESH_ASSIMP_MODELS << ")"

// ---- the looks of material blocks ------------------------------------------------

// A colour sub-chunk of one of the four kinds.
void color_chunk(ChunkBuilder &b, uint16_t kind, std::array<float, 3> rgb, size_t bytes_kept = 99)
{
    // The default of 99 bytes is more than any colour takes, 3 for the byte kinds and 12 for the
    // float kinds, so it means the whole chunk.
    b.begin(kind);
    std::vector<uint8_t> data;
    for (float channel : rgb) {
        if (kind == COLOR_24 || kind == COLOR_24_GAMMA) {
            data.push_back(static_cast<uint8_t>(channel));
        } else {
            uint8_t raw[4];
            // The float's bytes are copied as they lie in memory, which matches the file's
            // little-endian order on a little-endian machine.
            std::memcpy(raw, &channel, 4);
            data.insert(data.end(), raw, raw + 4);
        }
    }
    // The minimum keeps resize from ever lengthening the data with zeros: a chunk can be cut short
    // here but never padded.
    data.resize(std::min(data.size(), bytes_kept));
    for (uint8_t byte : data) b.u8(byte);
    b.end();
}

// One DIFFUSE block and the colour expected from it. When has_diffuse is false the expected colour
// is not looked at and may stay empty.
struct ColorCase {
    const char *name;
    std::vector<std::pair<uint16_t, std::array<float, 3>>> chunks; // in file order
    size_t first_bytes_kept;                                       // of the first chunk
    bool has_diffuse;
    std::array<double, 3> diffuse;
};

// WithParamInterface is not itself a test class, so it can be combined with Readers to get both
// the console set-up and the parameter.
class DiffuseForms : public Readers, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(DiffuseForms, EveryColourChunkKindGivesTheDiffuseColour)
{
    const ColorCase &c = GetParam();
    ChunkBuilder b;
    // Three chunks stay open after this line, the main one, the scene and the material block.
    // DIFFUSE makes a fourth, and the four end calls after the loop close them from the inside
    // out.
    b.begin(MAIN).begin(SCENE).begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("M").end();
    b.begin(DIFFUSE);
    // Only the first chunk is cut to first_bytes_kept, so a case can put a damaged colour in front
    // of a whole one and see which is taken.
    for (size_t i = 0; i < c.chunks.size(); ++i)
        color_chunk(b, c.chunks[i].first, c.chunks[i].second, i == 0 ? c.first_bytes_kept : 99);
    b.end().end().end().end();
    TempFile file(b);
    std::vector<MaterialLook> looks = tool_read_material_looks(file.c_str());
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks[0].name, "M");
    // The flag is compared in both directions, so a colour reported where none was readable fails
    // too. The channels are compared only when a colour is expected.
    ASSERT_EQ(looks[0].look.has_diffuse, c.has_diffuse);
    for (size_t i = 0; i < 3 && c.has_diffuse; ++i) EXPECT_NEAR(looks[0].look.diffuse[i], c.diffuse[i], 1e-6) << i;
}

const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// Bytes are divided by 255, so 51 becomes 0.2 and 102 becomes 0.4, while floats pass unchanged
// within 0 to 1. The short cases stop one byte early: 2 of 3 bytes, and 11 of 12. The case names
// become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DiffuseForms,
    ::testing::Values(
        ColorCase{"bytes", {{COLOR_24, {255, 51, 0}}}, 99, true, {1.0, 0.2, 0.0}},
        ColorCase{"gamma_bytes", {{COLOR_24_GAMMA, {0, 102, 255}}}, 99, true, {0.0, 0.4, 1.0}},
        ColorCase{"floats", {{COLOR_FLOAT, {0.25f, 0.5f, 0.75f}}}, 99, true, {0.25, 0.5, 0.75}},
        ColorCase{"gamma_floats", {{COLOR_FLOAT_GAMMA, {0.5f, 0.25f, 1.0f}}}, 99, true, {0.5, 0.25, 1.0}},
        // The 24-bit colour over any other, wherever it stands.
        ColorCase{"bytes_after_floats", {{COLOR_FLOAT, {1, 1, 1}}, {COLOR_24, {0, 0, 255}}}, 99, true, {0, 0, 1}},
        // Then gamma-corrected bytes over floats, floats over gamma floats.
        ColorCase{"gamma_bytes_over_floats",
                  {{COLOR_FLOAT_GAMMA, {1, 1, 1}}, {COLOR_FLOAT, {0, 1, 0}}, {COLOR_24_GAMMA, {255, 0, 0}}},
                  99,
                  true,
                  {1, 0, 0}},
        ColorCase{"floats_over_gamma_floats",
                  {{COLOR_FLOAT_GAMMA, {1, 1, 1}}, {COLOR_FLOAT, {0, 1, 0}}},
                  99,
                  true,
                  {0, 1, 0}},
        // A chunk too short for its colour counts as absent.
        ColorCase{"short_bytes", {{COLOR_24, {9, 9, 9}}, {COLOR_FLOAT, {0, 0, 1}}}, 2, true, {0, 0, 1}},
        ColorCase{"short_floats_only", {{COLOR_FLOAT, {1, 1, 1}}}, 11, false, {}},
        // Floats beyond 0 to 1 are clamped, not a number is 0.
        ColorCase{"floats_clamped", {{COLOR_FLOAT, {-2.0f, 7.0f, NOT_A_NUMBER}}}, 99, true, {0, 1, 0}},
        ColorCase{"no_colour_chunk", {{PERCENT_INT, {0, 0, 0}}}, 99, false, {}}),
    [](const ::testing::TestParamInfo<ColorCase> &info) { return std::string(info.param.name); });

TEST_F(Readers, MaterialBlocksGiveSpecularShininessTransparencyAndSidesOfTheMaterialTheyMake)
{
    // The first block has no DIFFUSE chunk, so its look must report a specular colour and no
    // diffuse one: the two flags are independent.
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("Glass").end();
    b.begin(SPECULAR);
    color_chunk(b, COLOR_24, {255, 255, 255});
    b.end();
    // Percentages come as a whole number or as a float, and both are stored as fractions: 40
    // becomes 0.4 and the 25.0 below becomes 0.25.
    b.begin(SHININESS).begin(PERCENT_INT).u16(40).end().end();
    b.begin(TRANSPARENCY).begin(PERCENT_FLOAT).f32(25.0f).end().end();
    // This chunk has no content; its presence alone makes the material two-sided.
    b.begin(TWO_SIDED).end();
    b.end();
    // A second name starts the material the block makes: nothing of the first stays.
    b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("Old").end().begin(TWO_SIDED).end();
    // The new name comes after TWO_SIDED in the same block, so the flag set under "Old" must be
    // gone. The block still gives one look, which is why two are expected and not three.
    b.begin(MATERIAL_NAME).str("New").end().end();
    b.end().end();
    TempFile file(b);
    std::vector<MaterialLook> looks = tool_read_material_looks(file.c_str());
    ASSERT_EQ(looks.size(), 2u);
    const output::Appearance &glass = looks[0].look;
    EXPECT_EQ(looks[0].name, "Glass");
    EXPECT_FALSE(glass.has_diffuse);
    EXPECT_TRUE(glass.has_specular);
    EXPECT_DOUBLE_EQ(glass.specular[1], 1.0);
    EXPECT_TRUE(glass.has_shininess);
    EXPECT_DOUBLE_EQ(glass.shininess, 0.4);
    EXPECT_DOUBLE_EQ(glass.transparency, 0.25);
    EXPECT_TRUE(glass.two_sided);
    EXPECT_EQ(looks[1].name, "New");
    EXPECT_FALSE(looks[1].look.two_sided);
}

TEST_F(Readers, LooksBelongToTheRecordsTheirBlocksMadeAndTheRecordsKeepTheAmbientColour)
{
    // Two blocks of one name: each record gets its own block's look.
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    // The two blocks differ only in their red value, so the diffuse colour tells which block a
    // record's look came from although the names are equal.
    for (uint8_t red : {10, 200}) {
        b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("Same").end();
        b.begin(AMBIENT);
        color_chunk(b, COLOR_24, {1, 2, 3});
        b.end().begin(DIFFUSE);
        color_chunk(b, COLOR_24, {static_cast<float>(red), 0, 0});
        b.end().end();
    }
    b.end().end();
    TempFile file(b);
    Scene scene;
    ASSERT_TRUE(tool_load_scene(file.c_str(), nullptr, &scene));
    // The looks are found by the record's address and not by its name, which is what keeps two
    // materials of one name apart. The lookup with at() throws if a record has no look.
    std::vector<MATERIAL *> records;
    for (DLLIST *node = scene.materials; node != nullptr; node = node->next)
        records.push_back(static_cast<MATERIAL *>(node->entry));
    ASSERT_EQ(records.size(), 2u);
    // The list is newest first: the second block's record leads.
    EXPECT_DOUBLE_EQ(scene.appearances.at(records[0]).diffuse[0], 200 / 255.0);
    EXPECT_DOUBLE_EQ(scene.appearances.at(records[1]).diffuse[0], 10 / 255.0);
    // The ambient bytes 1, 2, 3 stand from index 1 on, so index 1 holds red and index 3 holds
    // blue. They must survive although the block also has a diffuse colour.
    EXPECT_EQ(records[0]->color[1], 1);
    EXPECT_EQ(records[0]->color[3], 3);
}

TEST_F(Readers, DamagedChunksEndTheWalkWithWhatWasRead)
{
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("Kept").end().end();
    b.end().end();
    std::vector<uint8_t> bytes = b.bytes();
    // A block whose length runs past its parent, then a cut-off file.
    const uint8_t runaway[] = {0xFF, 0xAF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xA0};
    // The added bytes lie behind the end that both outer chunks recorded. Without the next line
    // the walk would stop before reaching them and the test would show nothing.
    bytes.insert(bytes.end(), runaway, runaway + sizeof runaway);
    // A chunk header is a 2-byte kind and a 4-byte length, so the main chunk's length starts at
    // byte 2 and that of the scene chunk inside it at 6 + 2 = 8. Raising the lowest byte is enough
    // because the file is far too short for a carry.
    for (size_t at : {size_t{2}, size_t{8}}) bytes[at] = static_cast<uint8_t>(bytes[at] + sizeof runaway);
    TempFile file(bytes);
    std::vector<MaterialLook> looks = tool_read_material_looks(file.c_str());
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks[0].name, "Kept");
    // A file that cannot be opened gives an empty list, the same as a file without materials.
    EXPECT_TRUE(tool_read_material_looks("/nonexistent/file.3ds").empty());
}

// ---- the colours of pictures ----------------------------------------------------

// Whether the pixel is the base colour under one light amount, as the
// renderer shades it (each channel floor(base * light), light within its
// range).
[[maybe_unused]] bool is_shade_of(const uint8_t *pixel, const std::array<uint8_t, 3> &base)
{
    // The tiny margins keep a pixel at the very darkest or brightest light from being refused
    // through rounding.
    const double lowest = output::AMBIENT_LIGHT - 1e-9;
    const double highest = output::AMBIENT_LIGHT + output::DIFFUSE_LIGHT + 1e-9;
    // Each channel narrows the range of light that could have made it, since floor(base * light) =
    // pixel means pixel / base <= light < (pixel + 1) / base. Base 200 with pixel 100 allows 0.5
    // to 0.505. If base 100 in the next channel shows 80, that needs 0.8 to 0.81, so the ranges do
    // not meet and the pixel is no shade of the base.
    double low = lowest, high = highest;
    for (size_t i = 0; i < 3; ++i) {
        // A base of 0 stays 0 under every light, so it says nothing about the amount and would
        // divide by zero below.
        if (base[i] == 0) {
            if (pixel[i] != 0) return false;
            continue;
        }
        low = std::max(low, pixel[i] / static_cast<double>(base[i]));
        high = std::min(high, (pixel[i] + 1) / static_cast<double>(base[i]));
    }
    return low <= high;
}

#ifdef POLYMESH_HAVE_ASSIMP

// The diffuse colours assimp reads from the file, as bytes.
std::vector<std::array<uint8_t, 3>> assimp_diffuse_colours(const std::string &path)
{
    // The importer owns the scene it returns and frees it when it goes out of scope, so only
    // copied bytes leave this function.
    Assimp::Importer importer;
    // A file that cannot be read gives a null scene. The loop then does not run, and the caller's
    // check for an empty list reports it.
    const aiScene *scene = importer.ReadFile(path, 0);
    std::vector<std::array<uint8_t, 3>> colours;
    for (unsigned i = 0; scene != nullptr && i < scene->mNumMaterials; ++i) {
        aiColor3D c;
        // Materials without a diffuse colour are left out, so the list can be shorter than the
        // material list.
        if (scene->mMaterials[i]->Get(AI_MATKEY_COLOR_DIFFUSE, c) != AI_SUCCESS) continue;
        colours.push_back({static_cast<uint8_t>(std::lround(c.r * 255)), static_cast<uint8_t>(std::lround(c.g * 255)),
                           static_cast<uint8_t>(std::lround(c.b * 255))});
    }
    return colours;
}

class PictureColours : public Readers, public ::testing::WithParamInterface<const char *> {};

TEST_P(PictureColours, MaterialsShowTheirDiffuseColours)
{
    NEED_MODEL(path, GetParam());
    std::vector<std::array<uint8_t, 3>> diffuse = assimp_diffuse_colours(path);
    ASSERT_FALSE(diffuse.empty());
    Scene scene;
    ASSERT_TRUE(tool_open_scene(path.c_str(), &scene));
    output::Scene groups = output::scene_by_object(scene.mesh, scene.materials);
    // The looks are put in after the grouping and before the call to render, which receives them
    // only through this structure.
    groups.appearances = scene.appearances;
    output::RenderOptions options;
    options.width = 160;
    options.height = 120;
    output::RenderFacts facts;
    output::Image image = output::render(groups, options, &facts);

    // The legend is the diffuse colours (within a rounding step of assimp's).
    ASSERT_EQ(facts.legend.size(), diffuse.size());
    // All three channels must be near the same colour: three matches taken from three different
    // materials do not count.
    for (const auto &swatch : facts.legend) {
        bool found = false;
        for (const auto &colour : diffuse)
            found = found || (std::abs(swatch[0] - colour[0]) <= 1 && std::abs(swatch[1] - colour[1]) <= 1 &&
                              std::abs(swatch[2] - colour[2]) <= 1);
        EXPECT_TRUE(found) << int(swatch[0]) << " " << int(swatch[1]) << " " << int(swatch[2]);
    }
    // Every drawn pixel is one of them, shaded.
    size_t drawn = 0;
    // The rows from legend_top on hold the legend's swatches and are left out, so only pixels of
    // the model are judged.
    for (int y = 0; y < facts.legend_top; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Pixels are stored row by row, three bytes each.
            const uint8_t *pixel = &image.pixels[static_cast<size_t>((y * image.width + x) * 3)];
            if (std::equal(pixel, pixel + 3, output::BACKGROUND.begin())) continue;
            ++drawn;
            bool shaded = false;
            for (const auto &swatch : facts.legend) shaded = shaded || is_shade_of(pixel, swatch);
            ASSERT_TRUE(shaded) << "pixel " << x << ", " << y << ": " << int(pixel[0]) << " " << int(pixel[1]) << " "
                                << int(pixel[2]);
        }
    }
    // A blank picture would pass the loop above, because background pixels are skipped. More than
    // 1000 of the 160 x 120 pixels must therefore show the model.
    EXPECT_GT(drawn, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Package, PictureColours, ::testing::Values("3DS/fels.3ds", "3DS/cubes_with_alpha.3DS"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "3DS/fels.3ds" becomes "3DS_fels_3ds".
                             std::string name = info.param;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ---- other formats through assimp ----------------------------------------------------

// assimp's own reading of the file, flattened into world space: the
// oracle the records are compared with. Faces count as the triangles of a
// fan each (assimp's triangulation drops pieces of self-intersecting
// polygons, which the records keep whole).
struct Flat {
    size_t triangles = 0;
    std::array<double, 3> low{}, high{};
    // Turning every face round changes the sign and leaves the size, so this one number shows both
    // a changed shape and a changed winding.
    double volume = 0.0; // signed, of the closed surface's fans
};

Flat flat_reading(const std::string &path)
{
    Assimp::Importer importer;
    // Validated first: assimp's other steps are not safe on every file it reads.
    const aiScene *scene = importer.ReadFile(path, aiProcess_ValidateDataStructure | aiProcess_PreTransformVertices);
    // A file assimp refuses leaves this as it is, with zero triangles, and the callers use that as
    // the sign of a failed reading.
    Flat flat;
    bool first = true;
    for (unsigned m = 0; scene != nullptr && m < scene->mNumMeshes; ++m) {
        const aiMesh *mesh = scene->mMeshes[m];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace &face = mesh->mFaces[f];
            // Points and lines are no faces here. They add no triangles and do not widen the box
            // either.
            if (face.mNumIndices < 3) continue;
            // A fan over n corners has n - 2 triangles, so a quad counts as 2 whether it was kept
            // whole or cut.
            flat.triangles += face.mNumIndices - 2;
            const aiVector3D &a = mesh->mVertices[face.mIndices[0]];
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                const aiVector3D &p = mesh->mVertices[face.mIndices[k]];
                // For assimp's vectors ^ is the cross product and * the dot product, so this is
                // the signed volume of the tetrahedron between the origin and one fan triangle.
                // Over a closed surface the parts outside the solid cancel, wherever the origin
                // lies.
                if (k >= 2) flat.volume += (a * (mesh->mVertices[face.mIndices[k - 1]] ^ p)) / 6.0;
                const double at[3] = {p.x, p.y, p.z};
                for (size_t i = 0; i < 3; ++i) {
                    // The first corner sets both ends of the box. Otherwise the zeros it starts
                    // with would count as a point of the model.
                    flat.low[i] = first ? at[i] : std::min(flat.low[i], at[i]);
                    flat.high[i] = first ? at[i] : std::max(flat.high[i], at[i]);
                }
                first = false;
            }
        }
    }
    return flat;
}

// The records' triangles after a fan per polygon.
size_t fan_triangles(MESH *mesh)
{
    // The same n - 2 rule as in flat_reading, so the two counts agree even when one side has split
    // a polygon that the other kept.
    size_t triangles = 0;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        triangles += static_cast<size_t>(DLL_POLYGON_vertex_count(static_cast<POLYGON *>(node->entry)) - 2);
    return triangles;
}

class OtherFormats : public Readers, public ::testing::WithParamInterface<const char *> {};

TEST_P(OtherFormats, ReadWithAssimpsFacesInTheSourcesPlace)
{
    NEED_MODEL(path, GetParam());
    Flat expected = flat_reading(path);
    // Without this check a file that assimp fails to read would be compared as an empty model.
    ASSERT_GT(expected.triangles, 0u);
    Scene scene;
    ASSERT_TRUE(tool_load_scene(path.c_str(), nullptr, &scene));
    EXPECT_EQ(scene.format, SceneFormat::other);
    EXPECT_EQ(fan_triangles(scene.mesh), expected.triangles);
    // The records hold (X, Y, -Z) of the source.
    VECTOR low, high;
    DLL_MESH_get_bounding_box(scene.mesh, &low, &high);
    // The tolerance below grows with the model's longest side: 1e-5 of a side of 200 allows 0.002.
    // A fixed one would be too strict for large models or too loose for small ones.
    const double size = std::max(
        {expected.high[0] - expected.low[0], expected.high[1] - expected.low[1], expected.high[2] - expected.low[2]});
    EXPECT_NEAR(low.x, expected.low[0], 1e-5 * size);
    EXPECT_NEAR(high.y, expected.high[1], 1e-5 * size);
    // Negating Z swaps the ends of the range: a source reaching from 2 to 5 reaches from -5 to -2
    // in the records, so the low end is compared with the source's high end.
    EXPECT_NEAR(low.z, -expected.high[2], 1e-5 * size);
    EXPECT_NEAR(high.z, -expected.low[2], 1e-5 * size);
}

INSTANTIATE_TEST_SUITE_P(Package, OtherFormats,
                         ::testing::Values("glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
                                           "glTF2/BoxTextured-glTF/BoxTextured.gltf", "OBJ/spider.obj",
                                           "OBJ/concave_polygon.obj", "PLY/Wuson.ply", "PLY/cube_binary.ply",
                                           "STL/Spider_binary.stl", "Collada/duck.dae", "FBX/box.fbx", "X/test.x"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             // Only the part after the last slash names the test, so two models of
                             // the same file name cannot both be in this list.
                             name = name.substr(name.rfind('/') + 1);
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Files of the package that the comparison leaves out: pictures and the
// data files beside models, which no reader takes as a scene.
bool is_companion(const std::filesystem::path &file)
{
    std::string extension = file.extension().string();
    // Extensions are compared in lower case, so ".JPG" counts as ".jpg".
    for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *other : {".jpg", ".jpeg", ".png", ".tga", ".bmp", ".dds", ".gif", ".txt", ".bin", ".mtl", ".md",
                              ".pdf", ".skin", ".material", ".program", ".shader"})
        if (extension == other) return true;
    return false;
}

// Every model of the package that assimp reads, read by the tool with as
// many faces (3DS and ASC files excepted: the library reads those).
TEST_F(Readers, EveryPackageModelAssimpReadsHasAssimpsFaces)
{
    // The empty name asks for the package folder itself, and root keeps the slash at its end.
    NEED_MODEL(root, "");
    size_t compared = 0;
    // Differences are collected and compared once at the end, so one run names every model that
    // differs and does not stop at the first.
    std::vector<std::string> differing;
    std::filesystem::recursive_directory_iterator iterator(root), end;
    for (; iterator != end; ++iterator) {
        const std::filesystem::directory_entry &entry = *iterator;
        // invalid/ holds files made to be refused, one of them after seconds of allocating.
        if (entry.is_directory() && entry.path().filename() == "invalid") iterator.disable_recursion_pending();
        if (!entry.is_regular_file() || is_companion(entry.path())) continue;
        const std::string path = entry.path().string();
        // 3DS and ASC files are the library's, compared by the corpus test.
        SceneFormat format = SceneFormat::other;
        if (!tool_identify_file(path.c_str(), &format) || format != SceneFormat::other) continue;
        Flat expected = flat_reading(path);
        // What assimp cannot read, or reads without faces, gives nothing to compare with and is
        // not counted.
        if (expected.triangles == 0) continue;
        Scene scene;
        if (!tool_load_scene(path.c_str(), nullptr, &scene)) {
            differing.push_back(path + ": not read");
            continue;
        }
        ++compared;
        if (fan_triangles(scene.mesh) != expected.triangles)
            differing.push_back(path + ": " + std::to_string(fan_triangles(scene.mesh)) + " triangles, assimp " +
                                std::to_string(expected.triangles));
    }
    // Guards against a walk that found hardly any models, which would otherwise agree with assimp
    // for want of anything to compare.
    EXPECT_GT(compared, 100u);
    // Expected: a model whose coordinates are infinite is refused.
    const std::vector<std::string> expected = {root +
                                               "glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb: not read"};
    // The list must match exactly, so the test also fails if the one refused model is accepted one
    // day. The paths match as text because root already ends in a slash.
    EXPECT_EQ(differing, expected);
}

struct Misnamed {
    const char *model;
    const char *name; // what the copy is called
};

// GoogleTest finds this function by its name and the type. Without it a failing case would be
// shown as the raw bytes of two pointers.
void PrintTo(const Misnamed &misnamed, std::ostream *out)
{
    *out << misnamed.name;
}

class MisnamedFiles : public Readers, public ::testing::WithParamInterface<Misnamed> {};

TEST_P(MisnamedFiles, AreReadByTheirContent)
{
    // The expected count is later taken from the original path, whose extension is right, so only
    // the tool has to cope with the misleading name.
    NEED_MODEL(path, GetParam().model);
    const std::string copy = scratch(GetParam().name);
    {
        // The inner block closes both streams before the copy is read. Without it the last part of
        // the file could still be in the stream's buffer.
        std::ifstream from(path, std::ios::binary);
        std::ofstream to(copy, std::ios::binary);
        to << from.rdbuf();
    }
    Scene scene;
    bool read = tool_load_scene(copy.c_str(), nullptr, &scene);
    // Removed before the result is asserted, because a failed ASSERT leaves the test at once and
    // would leave the copy behind.
    std::remove(copy.c_str());
    ASSERT_TRUE(read);
    EXPECT_EQ(fan_triangles(scene.mesh), flat_reading(path).triangles);
}

INSTANTIATE_TEST_SUITE_P(Package, MisnamedFiles,
                         ::testing::Values(Misnamed{"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", "box.3ds"},
                                           Misnamed{"OBJ/spider.obj", "spider.stl"},
                                           Misnamed{"PLY/Wuson.ply", "wuson.obj"},
                                           Misnamed{"Collada/duck.dae", "duck.txt"},
                                           Misnamed{"STL/Spider_ascii.stl", "spider_without_extension"}),
                         [](const ::testing::TestParamInfo<Misnamed> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(Readers, PolygonsOfMoreThanThreeCornersStayWhole)
{
    // A quad and a pentagon.
    TempFile file(std::string("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv -1 0.5 0\nf 1 2 3 4\nf 1 4 5 2 3\n"));
    // The temporary file is renamed to carry the .obj ending. Its content is then no longer at the
    // path TempFile knows, so the test removes the new name itself.
    std::string obj = file.path + ".obj";
    ASSERT_EQ(std::rename(file.c_str(), obj.c_str()), 0);
    Scene scene;
    bool read = tool_load_scene(obj.c_str(), nullptr, &scene);
    std::remove(obj.c_str());
    ASSERT_TRUE(read);
    std::vector<int> corners;
    for (DLLIST *node = scene.mesh->polygons; node != nullptr; node = node->next)
        corners.push_back(DLL_POLYGON_vertex_count(static_cast<POLYGON *>(node->entry)));
    EXPECT_EQ(corners, (std::vector<int>{5, 4})); // newest first
}

// The area of a flat polygon in the records.
double area(POLYGON *polygon)
{
    // Adds the cross products of neighbouring corners, which gives a vector along the polygon's
    // normal with twice the area as its length. A unit square gives length 2 and so area 1. Inward
    // corners subtract their part, so concave polygons come out right too.
    std::array<double, 3> sum{};
    const VERTEX *first = polygon->vertices;
    const VERTEX *vertex = first;
    // The vertices form a closed ring without a null at its end. The test comes after the body
    // because the start and the stop are the same vertex.
    do {
        const VECTOR &a = vertex->position, &b = vertex->next->position;
        sum[0] += a.y * b.z - a.z * b.y;
        sum[1] += a.z * b.x - a.x * b.z;
        sum[2] += a.x * b.y - a.y * b.x;
        vertex = vertex->next;
    } while (vertex != first);
    return std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / 2.0;
}

TEST_F(Readers, ConditioningCutsConcavePolygonsIntoTrianglesBeforeConsolidating)
{
    // An L of three unit squares as one hexagon, beside a convex quad.
    TempFile file(
        std::string("v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\n"
                    "v 3 0 0\nv 4 0 0\nv 4 1 0\nv 3 1 0\nf 1 2 3 4 5 6\nf 7 8 9 10\n"));
    std::string obj = file.path + ".obj";
    ASSERT_EQ(std::rename(file.c_str(), obj.c_str()), 0);
    Scene scene;
    bool read = tool_open_scene(obj.c_str(), &scene);
    std::remove(obj.c_str());
    ASSERT_TRUE(read);
    std::vector<std::string> steps;
    // The callback receives each step's name with the polygon counts before and after it. They are
    // joined into one text, so a single search checks all three.
    tool_condition_mesh(&scene, ConditionSettings{}, [&](const char *step, int32_t before, int32_t after) {
        steps.push_back(std::string(step) + " " + std::to_string(before) + " " + std::to_string(after));
    });
    // The hexagon becomes 6 - 2 = 4 triangles and the convex quad stays whole, so 2 polygons
    // become 5.
    EXPECT_NE(std::find(steps.begin(), steps.end(), "concave polygons into triangles 2 5"), steps.end());
    // The L covers 3 and the quad 1. Later steps may join the pieces again in any way, but the sum
    // has to stay 4: a lost piece lowers it and an overlapping one raises it.
    double total = 0.0;
    for (DLLIST *node = scene.mesh->polygons; node != nullptr; node = node->next)
        total += area(static_cast<POLYGON *>(node->entry));
    EXPECT_NEAR(total, 4.0, 1e-9);
}

TEST_F(Readers, AGlbReadAndWrittenAsGlbKeepsItsBoundingBoxAndWinding)
{
    NEED_MODEL(path, "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb");
    Scene scene;
    ASSERT_TRUE(tool_load_scene(path.c_str(), nullptr, &scene));
    output::Scene groups = output::scene_by_object(scene.mesh, scene.materials);
    std::string written = scratch("box_again.glb");
    std::string bytes = output::glb_file(groups);
    // A GLB holds zero bytes, so it is written by its length and not as a C string. The unnamed
    // stream closes at the end of this statement, and the file is complete before it is read back.
    std::ofstream(written, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    // Both files are read by the same function, and before the written one is removed.
    Flat source = flat_reading(path), again = flat_reading(written);
    std::remove(written.c_str());
    // With a volume near zero, a model turned inside out would pass the comparison of signed
    // volumes at the end.
    ASSERT_GT(std::fabs(source.volume), 0.1);
    EXPECT_EQ(again.triangles, source.triangles);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(again.low[i], source.low[i], 1e-6);
        EXPECT_NEAR(again.high[i], source.high[i], 1e-6);
    }
    // The same signed volume: every face still turns the way it did.
    EXPECT_NEAR(again.volume, source.volume, 1e-6);
}

TEST_F(Readers, MirroringNodesKeepFacesTurnedOutwards)
{
    // A closed tetrahedron under a node that mirrors x.
    const char *gltf_head = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
 "nodes":[{"mesh":0,"scale":[-1,1,1]}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
 "buffers":[{"byteLength":72,"uri":"data:application/octet-stream;base64,)";
    // Positions (0,0,0) (1,0,0) (0,1,0) (0,0,1), faces 0 2 1, 0 1 3, 0 3 2, 1 2 3 (outwards).
    const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Together with the 12 floats above, 12 x 4 = 48 bytes, these 12 x 2 = 24 bytes make the 72
    // that the JSON declares. The buffer views split the data at 48, so the positions have to be
    // appended first.
    const uint16_t indices[12] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    std::string raw(reinterpret_cast<const char *>(positions), 48);
    raw.append(reinterpret_cast<const char *>(indices), 24);
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    // Each round packs 3 bytes into 24 bits and writes them as four 6-bit characters, highest bits
    // first. As 72 divides by 3, the 96 characters need no padding at the end.
    for (size_t i = 0; i < 72; i += 3) {
        uint32_t n = static_cast<uint8_t>(raw[i]) << 16 | static_cast<uint8_t>(raw[i + 1]) << 8 |
                     static_cast<uint8_t>(raw[i + 2]);
        for (int k = 3; k >= 0; --k) base64 += alphabet[(n >> (6 * k)) & 63];
    }
    std::string gltf = std::string(gltf_head) + base64 + R"("}],
 "bufferViews":[{"buffer":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":24}],
 "accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,0],"max":[1,1,1]},
              {"bufferView":1,"componentType":5123,"count":12,"type":"SCALAR"}]})";
    std::string path = scratch("mirrored.gltf");
    std::ofstream(path) << gltf;
    Scene scene;
    ASSERT_TRUE(tool_load_scene(path.c_str(), nullptr, &scene));
    std::remove(path.c_str());
    // All four faces must be there: a missing one would leave the surface open, and the sum below
    // would no longer be a volume.
    ASSERT_EQ(DLL_DLLIST_length(scene.mesh->polygons), 4);
    // Written as the writers write, (x, y, -z) of the stored rings: the
    // volume of the mirrored solid, positive (outwards).
    double volume = 0.0;
    for (DLLIST *node = scene.mesh->polygons; node != nullptr; node = node->next) {
        // The ring is taken in the writers' order and not the stored one. Together with
        // written_position this undoes the turned Z, so the sign is judged as a reader of a
        // written file would see it.
        std::vector<VERTEX *> ring = output::written_ring(static_cast<POLYGON *>(node->entry));
        std::array<double, 3> p[3];
        for (size_t i = 0; i < 3; ++i) p[i] = output::written_position(ring[i]);
        // The determinant of the three corners divided by 6, the same signed tetrahedron as in
        // flat_reading.
        volume +=
            (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
             p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
            6.0;
    }
    // A tetrahedron with three unit edges at right angles has volume 1/6, and the mirror does not
    // change its size. Mirrored corners kept in their old order would give -1/6, so the plus sign
    // shows that the reader reversed them.
    EXPECT_NEAR(volume, 1.0 / 6.0, 1e-9);
}

TEST_F(Readers, VersionListsWhatTheToolReads)
{
    const std::string out = scratch("version.out");
    std::string command = std::string(POLYMESH_TOOL) + " --version >'" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string text = read_text(out);
    std::remove(out.c_str());
    // The version numbers come from the assimp this test runs with, so the expected text follows
    // the installed library.
    const std::string head =
        "polymesh 0.1\nreads 3DS and ASC scenes and MLI material libraries\nreads through "
        "assimp " +
        std::to_string(aiGetVersionMajor()) + "." + std::to_string(aiGetVersionMinor()) + "." +
        std::to_string(aiGetVersionPatch()) + ": ";
    ASSERT_EQ(text.substr(0, head.size()), head);
    ASSERT_EQ(text.back(), '\n');
    // What follows the head is split at white space, so the order of the extensions and the
    // spacing between them do not matter.
    std::istringstream words(text.substr(head.size()));
    std::vector<std::string> listed{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    for (const char *extension : {"glb", "gltf", "obj", "ply", "stl", "fbx", "dae", "3ds"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), extension), listed.end()) << extension;
    // One word per extension assimp knows.
    Assimp::Importer importer;
    std::string extensions;
    importer.GetExtensionList(extensions);
    // assimp separates its patterns with semicolons, so there is one more pattern than there are
    // semicolons. Equal counts rule out extra words and extensions left out.
    EXPECT_EQ(listed.size(), static_cast<size_t>(std::count(extensions.begin(), extensions.end(), ';') + 1));
}

#endif // POLYMESH_HAVE_ASSIMP

// ---- bad input -------------------------------------------------------------------------

struct BadInput {
    // Also becomes part of the file names the case uses, so it must be unique as well as a legal
    // test name.
    const char *name;
    std::string content;
    const char *file;  // the input's name, in the temporary folder
    std::string error; // standard error, with {} for the input's path
};

void PrintTo(const BadInput &bad, std::ostream *out)
{
    *out << bad.name;
}

class RefusedInput : public Readers, public ::testing::WithParamInterface<BadInput> {};

TEST_P(RefusedInput, OneLineNamingTheFileExitOneAndNoOutput)
{
    const BadInput &bad = GetParam();
#ifndef POLYMESH_HAVE_ASSIMP
    // Cases with other kinds of file still run in a build without assimp, because the tool reads
    // ASC itself.
    if (std::string(bad.file).find(".obj") != std::string::npos) GTEST_SKIP() << "the tool reads no OBJ files";
#endif
    // Names of each case's own: gtest_discover_tests runs the cases side by side.
    const std::string input = scratch(std::string(bad.name) + "_" + bad.file),
                      out = scratch(std::string(bad.name) + ".glb"), err = scratch(std::string(bad.name) + ".err");
    std::ofstream(input, std::ios::binary) << bad.content;
    // A file left by an earlier run would make the check for no output fail, so it is cleared
    // first.
    std::remove(out.c_str());
    std::string command = std::string(POLYMESH_TOOL) + " export '" + input + "' -o '" + out + "' 2>'" + err + "'";
    // system returns a wait status, which is why the exit code is unpacked below. A tool that
    // crashed has no exit code of 1 and fails there.
    int status = std::system(command.c_str());
    std::remove(input.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_FALSE(exists(out));
    std::string expected = bad.error;
    // The path is known only at run time, so it takes the place of the two characters {}. Each
    // case needs them in its text: without them find gives no position and replace throws.
    expected.replace(expected.find("{}"), 2, input);
    // Compares the whole of standard error, so a second line or a stray warning fails as surely as
    // a wrong message.
    EXPECT_EQ(read_text(err), expected);
    std::remove(err.c_str());
}

// The first case names vertex 7 where only two exist. The value 1e39 lies above the largest float,
// about 3.4e38: the ASC message still shows the number from the file, while the OBJ one shows inf,
// because the value has already been turned into a float there.
INSTANTIATE_TEST_SUITE_P(Files, RefusedInput,
                         ::testing::Values(BadInput{"rejected_by_assimp", "v 0 0 0\nv 1 0 0\nf 1 2 7\n", "bad.obj",
                                                    "polymesh: cannot read {}: OBJ: vertex index out of range\n"},
                                           BadInput{"huge_asc",
                                                    "Named object: \"Tall\"\nTri-mesh, Vertices: 3     Faces: "
                                                    "1\nVertex list:\n"
                                                    "Vertex 0:  X:0 Y:0 Z:0\nVertex 1:  X:0 Y:-1e39 Z:0\nVertex 2:  "
                                                    "X:1 Y:0 Z:0\n"
                                                    "Face list:\nFace 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\n",
                                                    "huge.asc",
                                                    "polymesh: {}: object \"Tall\", face 0: Y coordinate -1e+39 is "
                                                    "beyond single precision\n"},
                                           // Beyond a float, assimp reads infinity.
                                           BadInput{"infinite_obj", "v 0 0 0\nv 1 0 0\nv 0 0 1e39\nf 1 2 3\n",
                                                    "inf.obj",
                                                    "polymesh: {}: object \"defaultobject\", face 0: Z coordinate inf "
                                                    "is not a finite number\n"},
                                           BadInput{"nan_obj", "v 0 0 0\nv 1 nan 0\nv 0 0 1\nf 1 2 3\n", "nan.obj",
                                                    "polymesh: {}: object \"defaultobject\", face 0: Y coordinate nan "
                                                    "is not a finite number\n"}),
                         [](const ::testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

} // namespace
