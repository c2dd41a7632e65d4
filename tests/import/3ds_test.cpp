// The .3DS reader: triangles, axes, orientation, visibility, texture
// coordinates, materials and face-material groups, object filter, count and
// names, console output, and the fatal paths of malformed files.
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "fixtures/chunk_builder.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace chunk3ds;

// The loader writes this before each mesh object's title and once more when the load ends. A load
// that reads no triangle mesh therefore still prints exactly one CLEAR, as FilterCountAndNames
// checks with the camera's name as filter.
const std::string CLEAR = "\r\t\t\t\t\t\t\t\t\t     \r";

using Body = std::function<void(ChunkBuilder &)>;

// A file laid out as real ones are: version chunks, the scene chunk with its
// mesh version and viewport chunks around the body, keyframer data after it.
ChunkBuilder scene(const Body &body)
{
    // MAIN stays open from here to the last end() and SCENE from the next line to the bare end()
    // after the viewport. The body runs in between and must close every chunk it begins, or those
    // end() calls would close its chunks instead and the viewport and keyframer data would land at
    // the wrong depth.
    ChunkBuilder b;
    b.begin(MAIN).begin(VERSION).u32(3).end();
    b.begin(SCENE).begin(MESH_VERSION).u32(3).end();
    body(b);
    b.begin(VIEWPORT).zeros(10).end();
    b.end();
    b.begin(KEYFRAMER).begin(0xB00A).zeros(8).end().end();
    return b.end();
}

// All nine coordinates differ, so an exchanged axis or corner shows up in a comparison. The first
// point, 1 2 3 in the file, must arrive as x = 1, y = 3, z = 2.
const std::vector<std::array<float, 3>> TRIANGLE_POINTS = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
// One pair per entry of TRIANGLE_POINTS. The reader refuses a mapping list whose count differs
// from the point count, so a mesh built with a mapping needs exactly three points. The last pair
// lies outside 0..1 and must arrive unchanged.
const std::vector<std::array<float, 2>> TRIANGLE_UV = {{0.25f, 0.5f}, {0.75f, 1}, {-1, 2}};

// Where mesh_object puts the mapping list relative to the face list. With "after", the faces have
// already been read when the texture coordinates arrive.
enum class Mapping { none, before, after };

// An object holding one triangle mesh of the given points and faces, with a
// mesh matrix, a smoothing group list inside the face list and whatever
// extra puts inside the face list.
void mesh_object(ChunkBuilder &b, const std::string &name, const std::vector<std::array<float, 3>> &points,
                 const std::vector<Face> &faces, Mapping mapping = Mapping::none, const Body &in_faces = nullptr)
{
    // The three nested chunks are closed in reverse order below. begin_face_list leaves its own
    // chunk open, so the smoothing list and whatever in_faces adds become sub-chunks of the face
    // list until the lone end() closes it. Face-material groups have to sit there: the reader
    // rejects one placed directly in the triangle mesh.
    b.begin(OBJECT).str(name).begin(TRIANGLE_MESH);
    point_list(b, points);
    if (mapping == Mapping::before) mapping_list(b, TRIANGLE_UV);
    b.begin(MESH_MATRIX).zeros(48).end();
    begin_face_list(b, faces);
    b.begin(SMOOTHING).zeros(4 * faces.size()).end();
    if (in_faces) in_faces(b);
    b.end();
    if (mapping == Mapping::after) mapping_list(b, TRIANGLE_UV);
    b.end().end();
}

// The default flags 5 set bits 0 and 2 and leave bit 1 clear, so two edges of the triangle are
// visible and the one from corner 1 to corner 2 is not.
void triangle_object(ChunkBuilder &b, const std::string &name, uint16_t flags = 5, Mapping mapping = Mapping::none)
{
    mesh_object(b, name, TRIANGLE_POINTS, {{0, 1, 2, flags}}, mapping);
}

// An object holding a camera or a light in place of a triangle mesh.
void camera_object(ChunkBuilder &b, const std::string &name, uint16_t kind = CAMERA)
{
    b.begin(OBJECT).str(name).begin(kind).zeros(32).end().end();
}

// Holds one temporary file together with everything loaded from it. load() fills mesh, materials
// and output, and the destructor frees the mesh and the current material list. A test that puts
// its own list into materials before loading must keep that pointer and free the list itself,
// because the load overwrites it.
struct Loaded {
    TempFile file;
    MESH *mesh = MESH_construct();
    DLLIST *materials = nullptr;
    std::string output;

    explicit Loaded(const ChunkBuilder &b) : file(b) {}
    ~Loaded()
    {
        // The mesh goes first: destroying its polygons takes them off their materials' polygon
        // lists, which needs the materials to be alive still.
        MESH_destroy(mesh);
        MATERIAL_destroy_list(materials);
    }
    Loaded &load(const char *filter = nullptr, int32_t orientation = 0)
    {
        // Console output is captured on every load, so the progress counters stay out of the test
        // log and can be compared. Each call replaces the output of the one before.
        output = capture_stdout([&] { _3DS_load_mesh(mesh, &materials, file.c_str(), filter, orientation); });
        return *this;
    }
    // Polygons in file order (the mesh lists them newest first).
    std::vector<POLYGON *> polygons() const
    {
        // Both reverse iterators must come from the same vector, hence the named copy; two
        // separate calls to polygons_of would give iterators into different vectors.
        std::vector<POLYGON *> out = polygons_of(mesh);
        return std::vector<POLYGON *>(out.rbegin(), out.rend());
    }
    std::vector<std::string> material_names() const
    {
        // Names come in list order, which is newest first: blocks ONE, TWO, THREE in the file read
        // back as THREE, TWO, ONE. Copying them into strings makes the comparison one of contents,
        // not of pointers.
        std::vector<std::string> out;
        for (DLLIST *node = materials; node != nullptr; node = node->next)
            out.push_back(static_cast<MATERIAL *>(node->entry)->name);
        return out;
    }
};

// Each use stands inside EXPECT_FATAL, where the load is not expected to return, so nothing is
// freed here. For a load that should succeed use Loaded, which owns the mesh and the list.
void load_file(const std::string &path, int32_t orientation = 0)
{
    MESH *mesh = MESH_construct();
    DLLIST *materials = nullptr;
    _3DS_load_mesh(mesh, &materials, path.c_str(), nullptr, orientation);
}

// The temporary file has to outlive the load, so it is a local here. Tests whose expected message
// contains the file's path make their own TempFile and call load_file directly.
void load_scene(const ChunkBuilder &b, int32_t orientation = 0)
{
    TempFile file(b);
    load_file(file.path, orientation);
}

// Both vectors are in ring order, not in file order: entry k of indices is the file's point number
// expected at ring position k, and entry k of visible tells whether the edge from that vertex to
// the next one is visible.
struct RingCase {
    int32_t orientation;
    uint16_t flags;
    std::vector<int32_t> indices;
    std::vector<bool> visible;
};

TEST(Load3ds, FaceBecomesATriangleInTheChosenOrder)
{
    // Visibility belongs to an edge and is stored on the vertex where the edge starts, so
    // reversing the ring moves it. With flags 5 the edge between corners 1 and 2 is hidden. In the
    // ring 0, 1, 2 it starts at position 1, giving true, false, true; in the ring 2, 1, 0 it
    // starts at position 0, giving false, true, true. The rows 0xFFF8 and 0xFFFF show that only
    // the low three bits count.
    const RingCase cases[] = {
        {0, 5, {0, 1, 2}, {true, false, true}},        {1, 5, {2, 1, 0}, {false, true, true}},
        {0, 2, {0, 1, 2}, {false, true, false}},       {1, 2, {2, 1, 0}, {true, false, false}},
        {0, 0xFFF8, {0, 1, 2}, {false, false, false}}, {1, 0xFFFF, {2, 1, 0}, {true, true, true}},
    };
    for (const RingCase &c : cases) {
        Loaded l(scene([&](ChunkBuilder &b) { triangle_object(b, "TRI", c.flags); }));
        l.load(nullptr, c.orientation);
        ASSERT_EQ(l.polygons().size(), 1u);
        POLYGON *polygon = l.polygons()[0];
        EXPECT_EQ(polygon->flags & POLYGON_FLAG_ORIENTATION, static_cast<uint32_t>(c.orientation));
        EXPECT_STREQ(polygon->file_name, l.file.c_str());
        EXPECT_STREQ(polygon->object_name, "TRI");
        EXPECT_EQ(polygon->face_number, 0);
        EXPECT_EQ(polygon->material, nullptr);
        EXPECT_EQ(polygon->references, 1);
        std::vector<VERTEX *> ring = vertices_of(polygon);
        ASSERT_EQ(ring.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            VERTEX *vertex = ring[k];
            // Looked up through the expected index, not through k, because ring position 0 holds
            // file point 2 when the orientation is 1.
            const auto &p = TRIANGLE_POINTS[c.indices[k]];
            EXPECT_EQ(vertex->file_index, c.indices[k]) << c.orientation << " " << c.flags;
            // The file's Y and Z are exchanged.
            EXPECT_EQ(vertex->position.x, p[0]);
            EXPECT_EQ(vertex->position.y, p[2]);
            EXPECT_EQ(vertex->position.z, p[1]);
            EXPECT_EQ((vertex->attributes & VERTEX_ATTR_VISIBLE) != 0, c.visible[k])
                << "orientation " << c.orientation << " flags " << c.flags << " corner " << k;
            EXPECT_EQ(vertex->attributes & VERTEX_ATTR_UV, 0u);
            EXPECT_STREQ(vertex->file_name, l.file.c_str());
            EXPECT_STREQ(vertex->object_name, "TRI");
        }
    }
}

TEST(Load3ds, PrintsObjectTitleAndACounterPerVertexAndFace)
{
    // The third object's name is full of printf directives and must be printed as plain text. The
    // camera between the two meshes must leave no trace in the output.
    Loaded l(scene([](ChunkBuilder &b) {
        triangle_object(b, "BOX");
        camera_object(b, "CAM");
        mesh_object(b, "%s%n%d", TRIANGLE_POINTS, {{0, 1, 2, 0}, {2, 1, 0, 0}});
    }));
    l.load();
    // The title is right-aligned in ten columns: BOX gets seven spaces of padding after the
    // separating one, the six-character name four. Each counter step writes four backspaces and
    // then the number in four columns, so it overwrites the previous number, and the first one
    // overwrites the four spaces after the label.
    EXPECT_EQ(l.output, CLEAR + "loading object:        BOX " + "  Vertex:    \b\b\b\b   0\b\b\b\b   1\b\b\b\b   2" +
                            "  Face:    \b\b\b\b   0" + CLEAR + "loading object:     %s%n%d " +
                            "  Vertex:    \b\b\b\b   0\b\b\b\b   1\b\b\b\b   2" +
                            "  Face:    \b\b\b\b   0\b\b\b\b   1" + CLEAR);
    ASSERT_EQ(l.polygons().size(), 3u);
    // Index 2 is the second face of the second mesh. Its face number is 1 because numbering starts
    // again at 0 in every object.
    EXPECT_STREQ(l.polygons()[2]->object_name, "%s%n%d");
    EXPECT_EQ(l.polygons()[2]->face_number, 1);
}

TEST(Load3ds, CountersOfLongListsKeepTheirFormat)
{
    // Both lists run past 1000, so the counters reach four digits and fill their field completely.
    // All points coincide and every face has no area, yet each face must still become a polygon.
    std::vector<std::array<float, 3>> points(1200, {0, 0, 0});
    std::vector<Face> faces(1100, Face{0, 1, 2, 0});
    Loaded l(scene([&](ChunkBuilder &b) { mesh_object(b, "BIG", points, faces); }));
    l.load();
    std::string expected = CLEAR + "loading object:        BIG   Vertex:    ";
    char text[16];
    // Builds the expected text with the same four backspaces and four-column number for each step.
    // Even four-digit values need only nine bytes with the terminator, so the 16-byte buffer
    // suffices.
    for (int i = 0; i < 1200; ++i) {
        std::snprintf(text, sizeof text, "\b\b\b\b%4d", i);
        expected += text;
    }
    expected += "  Face:    ";
    for (int i = 0; i < 1100; ++i) {
        std::snprintf(text, sizeof text, "\b\b\b\b%4d", i);
        expected += text;
    }
    EXPECT_EQ(l.output, expected + CLEAR);
    EXPECT_EQ(l.polygons().size(), 1100u);
}

TEST(Load3ds, MappingBeforeOrAfterTheFacesReachesEveryVertex)
{
    for (Mapping mapping : {Mapping::before, Mapping::after}) {
        Loaded l(scene([&](ChunkBuilder &b) { triangle_object(b, "TRI", 5, mapping); }));
        // Orientation 1 makes the ring order 2, 1, 0 differ from the file order. Texture
        // coordinates handed out by ring position would therefore fail the lookup by file_index
        // below.
        l.load(nullptr, 1);
        std::vector<VERTEX *> ring = vertices_of(l.polygons().at(0));
        for (VERTEX *vertex : ring) {
            ASSERT_NE(vertex->attributes & VERTEX_ATTR_UV, 0u);
            EXPECT_EQ(vertex->u, TRIANGLE_UV[vertex->file_index][0]);
            EXPECT_EQ(vertex->v, TRIANGLE_UV[vertex->file_index][1]);
        }
    }
}

TEST(Load3ds, MaterialsAndEveryFaceMaterialGroup)
{
    const uint8_t red[3] = {200, 100, 50};
    // Five meshes share two materials defined before them and one, LATER, defined only at the end
    // of the scene. A group can only give a material already read, so NOWHERE, which never exists,
    // and LATER, which comes too late, both leave their faces without one.
    Loaded l(scene([&](ChunkBuilder &b) {
        material_block(b, "RED", red, "red.tga");
        // A float colour before the 24-bit one is passed over.
        b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("BLUE").end();
        b.begin(AMBIENT).begin(COLOR_FLOAT).f32(0).f32(0).f32(1).end().begin(COLOR_24).u8(0).u8(0).u8(255).end().end();
        b.begin(0xA040).zeros(8).end().end();
        mesh_object(b, "QUADS", TRIANGLE_POINTS, {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}},
                    Mapping::none, [](ChunkBuilder &f) {
                        // Two groups in one face list, with interleaved faces: stopping after the
                        // first group would leave faces 1 and 3 without a material.
                        face_material(f, "RED", {0, 2});
                        face_material(f, "BLUE", {1, 3});
                    });
        mesh_object(b, "OTHER", TRIANGLE_POINTS, {{0, 1, 2, 0}, {0, 1, 2, 0}}, Mapping::none, [](ChunkBuilder &f) {
            face_material(f, "NOWHERE", {0});
            face_material(f, "LATER", {1});
        });
        mesh_object(b, "EARLY", TRIANGLE_POINTS, {{0, 1, 2, 0}}, Mapping::none,
                    [](ChunkBuilder &f) { face_material(f, "LATER", {0}); });
        // An exporter that leaves out faces it cannot write (points, lines)
        // may still list them: a group of a list without faces names none.
        mesh_object(b, "LINES", TRIANGLE_POINTS, {}, Mapping::none, [](ChunkBuilder &f) {
            face_material(f, "RED", {0, 1, 2, 3});
        });
        // Groups that name the same faces, with other chunks between them:
        // the earliest group naming a face decides, also when it gave none.
        mesh_object(b, "OVERLAP", TRIANGLE_POINTS, {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}},
                    Mapping::none, [](ChunkBuilder &f) {
                        // Tracing the groups face by face: 0 and 1 are named here first and become
                        // BLUE; 2 is first named by NOWHERE and stays without a material although
                        // RED names it later; 3 is first named by RED. The repeated 3 in that
                        // group must not list the polygon twice, and the empty last group changes
                        // nothing.
                        face_material(f, "BLUE", {0, 1});
                        f.begin(SMOOTHING).zeros(16).end();
                        face_material(f, "NOWHERE", {1, 2});
                        face_material(f, "RED", {0, 2, 3, 3});
                        face_material(f, "BLUE", {});
                    });
        material_block(b, "LATER");
    }));
    l.load();
    EXPECT_EQ(l.material_names(), (std::vector<std::string>{"LATER", "BLUE", "RED"}));
    MATERIAL *red_material = MATERIAL_retrieve_from_list(l.materials, "RED");
    MATERIAL *blue_material = MATERIAL_retrieve_from_list(l.materials, "BLUE");
    EXPECT_EQ(red_material->flags, MATERIAL_FLAG_COLOR | MATERIAL_FLAG_TEXTURE_MAP);
    EXPECT_EQ(std::vector<uint8_t>(red_material->color, red_material->color + 4),
              (std::vector<uint8_t>{0, 200, 100, 50}));
    EXPECT_STREQ(red_material->texture_map, "red.tga");
    EXPECT_EQ(blue_material->flags, MATERIAL_FLAG_COLOR);
    EXPECT_EQ(blue_material->color[3], 255);

    std::vector<POLYGON *> p = l.polygons();
    ASSERT_EQ(p.size(), 11u);
    // Four faces of QUADS, two of OTHER, one of EARLY, none of LINES and four of OVERLAP make the
    // eleven entries.
    const std::vector<MATERIAL *> expected = {red_material,  blue_material, red_material, blue_material,
                                              nullptr,       nullptr,       nullptr,      blue_material,
                                              blue_material, nullptr,       red_material};
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i]->material, expected[i]) << p[i]->object_name << " face " << p[i]->face_number;
    // Each material lists exactly its faces, newest first.
    EXPECT_EQ(face_numbers_listed_by(red_material), (std::vector<int32_t>{3, 2, 0}));
    // The numbers are face numbers within an object, so 1 appears twice: 1 and 0 come from
    // OVERLAP, 3 and 1 from QUADS, which was read earlier and so stands further back.
    EXPECT_EQ(face_numbers_listed_by(blue_material), (std::vector<int32_t>{1, 0, 3, 1}));
}

// One ambient chunk and the colour it must give. The chunks function writes only what goes inside
// the ambient chunk; the test writes the material block and the texture map around it.
struct ColorCase {
    const char *what;
    Body chunks; // the colour chunks inside the ambient chunk
    std::array<uint8_t, 3> rgb;
};

ChunkBuilder &float_color(ChunkBuilder &b, uint16_t id, float r, float g, float bl)
{
    return b.begin(id).f32(r).f32(g).f32(bl).end();
}

// Every colour form gives the ambient colour: the first 24-bit colour
// whenever there is one, else the first gamma-corrected bytes, else the
// first floats, else the first gamma-corrected floats.
TEST(Load3ds, AmbientColourOfEveryColourChunk)
{
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    // Floats are scaled by 255 and rounded to the nearest byte: 0.2 gives 51, 0.5 gives 127.5 and
    // so 128, 0.1 gives 25.5 and so 26. Values outside 0..1 are clamped first, and NaN becomes 0.
    const ColorCase cases[] = {
        {"floats", [](ChunkBuilder &b) { float_color(b, COLOR_FLOAT, 0.2f, 0.5f, 1.0f); }, {51, 128, 255}},
        {"floats clamped, NaN as 0",
         [&](ChunkBuilder &b) { float_color(b, COLOR_FLOAT, -1.0f, 2.0f, nan); },
         {0, 255, 0}},
        {"infinities clamped", [&](ChunkBuilder &b) { float_color(b, COLOR_FLOAT, inf, -inf, 0.1f); }, {255, 0, 26}},
        {"gamma bytes", [](ChunkBuilder &b) { b.begin(COLOR_24_GAMMA).u8(10).u8(20).u8(30).end(); }, {10, 20, 30}},
        {"gamma floats", [](ChunkBuilder &b) { float_color(b, COLOR_FLOAT_GAMMA, 0.0f, 1.0f, 0.5f); }, {0, 255, 128}},
        {"gamma bytes before floats whatever the order",
         [](ChunkBuilder &b) {
             // The forms stand in the reverse of their precedence, so taking the first or the
             // strongest-looking chunk by position would give 255, 255, 255 instead of 1, 2, 3.
             float_color(b, COLOR_FLOAT_GAMMA, 1, 1, 1);
             float_color(b, COLOR_FLOAT, 0, 0, 1);
             b.begin(COLOR_24_GAMMA).u8(1).u8(2).u8(3).end();
         },
         {1, 2, 3}},
        {"floats before gamma floats",
         [](ChunkBuilder &b) {
             float_color(b, COLOR_FLOAT_GAMMA, 1, 1, 1);
             float_color(b, COLOR_FLOAT, 0, 0, 1);
         },
         {0, 0, 255}},
        {"24-bit colour wins wherever it is",
         [](ChunkBuilder &b) {
             // The 24-bit colour has to beat the gamma bytes before it and also the second 24-bit
             // colour after it, so neither "first chunk" nor "last chunk" gives the right answer.
             b.begin(COLOR_24_GAMMA).u8(1).u8(2).u8(3).end();
             b.begin(COLOR_24).u8(7).u8(8).u8(9).end();
             b.begin(COLOR_24).u8(4).u8(5).u8(6).end();
         },
         {7, 8, 9}},
        {"first of a form",
         [](ChunkBuilder &b) {
             float_color(b, COLOR_FLOAT, 1, 0, 0);
             float_color(b, COLOR_FLOAT, 0, 1, 0);
         },
         {255, 0, 0}},
        {"short gamma bytes count as absent",
         [](ChunkBuilder &b) {
             // Two bytes cannot hold three components, so this chunk is passed over, and the
             // percentage is no colour at all; the floats then decide. A short COLOR_24 is treated
             // differently and is fatal, see MalformedContents.
             b.begin(COLOR_24_GAMMA).u8(1).u8(2).end();
             b.begin(PERCENT_INT).u16(9).end();
             float_color(b, COLOR_FLOAT, 0, 0, 1);
         },
         {0, 0, 255}},
    };
    for (const ColorCase &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded l(scene([&](ChunkBuilder &b) {
            b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("M").end().begin(AMBIENT);
            c.chunks(b);
            b.end().begin(TEXTURE_MAP).begin(MAP_NAME).str("after.tga").end().end().end();
        }));
        l.load();
        ASSERT_EQ(l.material_names(), (std::vector<std::string>{"M"}));
        const MATERIAL *m = static_cast<MATERIAL *>(l.materials->entry);
        // The first of the four colour bytes is expected to be 0; red, green and blue follow in
        // entries 1 to 3.
        EXPECT_EQ(std::vector<uint8_t>(m->color, m->color + 4),
                  (std::vector<uint8_t>{0, c.rgb[0], c.rgb[1], c.rgb[2]}));
        EXPECT_EQ(m->flags, MATERIAL_FLAG_COLOR | MATERIAL_FLAG_TEXTURE_MAP);
        EXPECT_STREQ(m->texture_map, "after.tga") << "the chunks after the colour are read from their place";
    }
}

TEST(Load3ds, MaterialsOnlyAndAnEarlierListReplaced)
{
    Loaded l(scene([](ChunkBuilder &b) {
        material_block(b, "ONE");
        material_block(b, "TWO");
        material_block(b, "THREE");
    }));
    MATERIAL *old = MATERIAL_construct("OLD");
    DLLIST *earlier = DLLIST_add_entry(nullptr, old);
    // The load must replace this pointer without freeing the list or appending to it. The test
    // keeps its own pointer in earlier and frees that list at the end, while the destructor of
    // Loaded frees the new one.
    l.materials = earlier;
    POLYGON *kept = polygon_through({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // The polygon now belongs to the mesh, which frees it. A file with materials only must neither
    // remove it nor add others.
    MESH_add_polygon(l.mesh, kept);
    l.load();
    EXPECT_EQ(l.material_names(), (std::vector<std::string>{"THREE", "TWO", "ONE"}));
    EXPECT_EQ(polygons_of(l.mesh), (std::vector<POLYGON *>{kept}));
    EXPECT_STREQ(old->name, "OLD") << "the earlier list stays the caller's";
    MATERIAL_destroy_list(earlier);
}

TEST(Load3ds, SecondNameInABlockStartsANewMaterial)
{
    const uint8_t grey[3] = {9, 9, 9};
    Loaded l(scene([&](ChunkBuilder &b) {
        // The block stays open across both names, so this is one block with two name chunks. Only
        // the last name and the colour that follows it reach the list.
        b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("FIRST").end();
        b.begin(AMBIENT).begin(COLOR_24).u8(1).u8(2).u8(3).end().end();
        b.begin(MATERIAL_NAME).str("SECOND").end();
        b.begin(AMBIENT).begin(COLOR_24).raw({grey[0], grey[1], grey[2]}).end().end();
        b.end();
    }));
    l.load();
    ASSERT_EQ(l.material_names(), (std::vector<std::string>{"SECOND"}));
    EXPECT_EQ(static_cast<MATERIAL *>(l.materials->entry)->color[1], 9);
}

TEST(Load3ds, LongNamesAreCutAndTheDataAfterThemStillRead)
{
    // Both names exceed the 31 characters that are kept. The reader has to skip the rest of each
    // string up to its terminator, or the sub-chunks after the object's name and the face count
    // after the group's name would be read from the wrong place.
    const std::string long_object(40, 'o');
    const std::string long_material(35, 'm');
    Loaded l(scene([&](ChunkBuilder &b) {
        material_block(b, long_material, nullptr, std::string(50, 't'));
        mesh_object(b, long_object, TRIANGLE_POINTS, {{0, 1, 2, 0}, {0, 1, 2, 0}}, Mapping::none,
                    [&](ChunkBuilder &f) { face_material(f, long_material, {1}); });
    }));
    l.load();
    MATERIAL *material = static_cast<MATERIAL *>(l.materials->entry);
    EXPECT_EQ(std::string(material->name), long_material.substr(0, 31));
    EXPECT_EQ(std::string(material->texture_map), std::string(31, 't'));
    std::vector<POLYGON *> p = l.polygons();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(std::string(p[0]->object_name), long_object.substr(0, 31));
    EXPECT_EQ(std::string(nth(p[0], 0)->object_name), long_object.substr(0, 31));
    // The group in the file carries all 35 characters while the stored name has 31, so the match
    // works only because the group's name is cut the same way before the lookup.
    EXPECT_EQ(p[1]->material, material);
    // 48 is the 16 characters of the label with its space, the 31 of the cut name and one trailing
    // space. The name is wider than the ten-column field, which pads short names but does not cut
    // long ones.
    EXPECT_EQ(l.output.substr(0, CLEAR.size() + 48), CLEAR + "loading object: " + long_object.substr(0, 31) + " ");
}

TEST(Load3ds, FilterCountAndNames)
{
    // Three triangle meshes, one of them empty, mixed with a light and a camera. Each Loaded below
    // writes its own file from this same builder, so no load sees the result of another.
    ChunkBuilder b = scene([](ChunkBuilder &s) {
        triangle_object(s, "A");
        camera_object(s, "LAMP", LIGHT);
        mesh_object(s, "EMPTY", {}, {});
        camera_object(s, "CAM");
        triangle_object(s, "B", 1);
    });
    Loaded l(b);
    l.load("B");
    ASSERT_EQ(l.polygons().size(), 1u);
    EXPECT_STREQ(l.polygons()[0]->object_name, "B");

    Loaded none(b);
    none.load("CAM");
    EXPECT_EQ(none.mesh->polygons, nullptr);
    EXPECT_EQ(none.output, CLEAR) << "an object without a triangle mesh prints nothing";

    Loaded wrong_case(b);
    // The filter compares names with regard to case, so "b" does not select the object "B".
    wrong_case.load("b");
    EXPECT_EQ(wrong_case.mesh->polygons, nullptr);

    Loaded all(b);
    all.load();
    EXPECT_EQ(all.polygons().size(), 2u) << "an empty mesh adds nothing, and loading goes on";

    // EMPTY counts because it has a triangle mesh chunk, even without points or faces; LAMP and
    // CAM do not. Counting must print nothing.
    EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(_3DS_count_mesh_objects(l.file.c_str()), 3); }), "");
    // The array needs at least as many entries as _3DS_count_mesh_objects reports, here three. The
    // fourth starts as null and must still be null afterwards, which shows that nothing is written
    // past the last name.
    char *names[4] = {};
    _3DS_get_mesh_object_names(l.file.c_str(), names);
    ASSERT_NE(names[2], nullptr);
    EXPECT_STREQ(names[0], "A");
    EXPECT_STREQ(names[1], "EMPTY");
    EXPECT_STREQ(names[2], "B");
    EXPECT_EQ(names[3], nullptr);
    // The names are separate allocations handed to the caller, to be released with MEM_free.
    for (char *name : names) MEM_free(name);
}

TEST(Load3ds, MalformedChunksEndTheirWalk)
{
    // A chunk shorter than its header, and one running past its parent,
    // end the walk of the scene; what came before them is loaded.
    for (uint32_t bad_length : {0u, 5u, 100000u}) {
        // Lengths 0 and 5 are below the six bytes of a chunk header, two for the id and four for
        // the length; 100000 reaches past the scene. In none of these cases is there a reliable
        // place where the next chunk starts, so B is not loaded.
        Loaded l(scene([&](ChunkBuilder &b) {
            triangle_object(b, "A");
            b.begin(0x1234).zeros(6).end_with_length(bad_length);
            triangle_object(b, "B");
        }));
        l.load();
        ASSERT_EQ(l.polygons().size(), 1u) << bad_length;
        EXPECT_STREQ(l.polygons()[0]->object_name, "A");
    }
    // A main chunk claiming more than the file holds.
    ChunkBuilder b = scene([](ChunkBuilder &s) { triangle_object(s, "A"); });
    // Offset 2 is the main chunk's length field, right after its two-byte id. Unlike a sub-chunk
    // that overruns its parent, an overlong main chunk does not stop the load.
    b.patch_u32(2, 0x7FFFFFF0u);
    Loaded l(b);
    l.load();
    EXPECT_EQ(l.polygons().size(), 1u);
}

// ---- fatal paths ----------------------------------------------------------------

TEST(Load3dsDeathTest, ArgumentsAndFileChecks)
{
    TempFile good(scene([](ChunkBuilder &b) { triangle_object(b, "A"); }));
    MESH *mesh = MESH_construct();
    DLLIST *materials = nullptr;
    EXPECT_FATAL(_3DS_load_mesh(nullptr, &materials, good.c_str(), nullptr, 0), "3DS_load: NULL input pointer");
    EXPECT_FATAL(_3DS_load_mesh(mesh, nullptr, good.c_str(), nullptr, 0), "3DS_load: NULL input pointer");
    EXPECT_FATAL(_3DS_load_mesh(mesh, &materials, nullptr, nullptr, 0), "3DS_load: NULL input pointer");
    EXPECT_FATAL(_3DS_load_mesh(mesh, &materials, good.c_str(), nullptr, 2), "3DS_load: orientation must be 0 or 1!");
    EXPECT_FATAL(_3DS_load_mesh(mesh, &materials, good.c_str(), nullptr, -1), "3DS_load: orientation must be 0 or 1!");
    const std::string missing = good.path + "-missing";
    EXPECT_FATAL(load_file(missing), "CHUNK_file_open failed");
    EXPECT_FATAL(_3DS_count_mesh_objects(missing.c_str()), "CHUNK_file_open failed");
    MESH_destroy(mesh);

    // Meshes hold one orientation.
    Loaded l(scene([](ChunkBuilder &b) { triangle_object(b, "A"); }));
    // The mesh now holds a polygon of orientation 1. The second load passes the argument check,
    // since 0 is valid by itself, and fails only when its first polygon is added to the mesh.
    l.load(nullptr, 1);
    EXPECT_FATAL(_3DS_load_mesh(l.mesh, &l.materials, l.file.c_str(), nullptr, 0),
                 "MESH_add_polygon: must have same orientation.");

    // Entry 2 is left without any chunk and so gives an empty file. The others begin with a scene
    // or a library chunk instead of the main one, or with a main chunk whose length of 3 is less
    // than its own header.
    std::vector<ChunkBuilder> not_3ds(4);
    not_3ds[0].begin(SCENE).begin(OBJECT).str("A").end().end();
    not_3ds[1].begin(LIBRARY).end();
    not_3ds[3].begin(MAIN).end_with_length(3);
    for (const ChunkBuilder &b : not_3ds) {
        TempFile file(b);
        const std::string message = "Not a valid 3DS file, '" + file.path + "'.\n";
        EXPECT_FATAL(load_file(file.path), message);
        EXPECT_FATAL(_3DS_count_mesh_objects(file.c_str()), message);
        char *names[1];
        EXPECT_FATAL(_3DS_get_mesh_object_names(file.c_str(), names), message);
    }

    ChunkBuilder no_scene;
    // The scene chunk is present but sits inside the keyframer chunk. Only a direct sub-chunk of
    // the main chunk counts, so the file is still reported as having no mesh section.
    no_scene.begin(MAIN).begin(VERSION).u32(3).end().begin(KEYFRAMER).begin(SCENE).end().end().end();
    TempFile file(no_scene);
    EXPECT_FATAL(load_file(file.path), "Error in 3DS file: no MESH section!");
    EXPECT_FATAL(_3DS_count_mesh_objects(file.c_str()), "Error in 3DS file: no MESH section!");
    EXPECT_FATAL(_3DS_get_mesh_object_names(good.c_str(), nullptr), "3DS_get_mesh_object_names: NULL input pointer");
}

// The body is written into an otherwise well-formed scene, so the message can come only from what
// the body does. Several cases share one message and differ in how they provoke it.
struct FatalCase {
    const char *message;
    Body body; // the sub-chunks of the scene
};

TEST(Load3dsDeathTest, MalformedContents)
{
    const uint8_t grey[3] = {1, 2, 3};
    const FatalCase cases[] = {
        {"Invalid material chunk: ambient color before name",
         [](ChunkBuilder &b) { b.begin(MATERIAL_BLOCK).begin(AMBIENT).begin(COLOR_24).zeros(3).end().end().end(); }},
        // No colour chunk that can be read: none at all, only an amount,
        // or a float colour too short for its three floats (a second one
        // after it is not looked at).
        {"Invalid material chunk: ambient color",
         [](ChunkBuilder &b) {
             b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("M").end();
             b.begin(AMBIENT).begin(PERCENT_INT).u16(50).end().end().end();
         }},
        {"Invalid material chunk: ambient color",
         [](ChunkBuilder &b) {
             b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("M").end();
             b.begin(AMBIENT).begin(COLOR_FLOAT).f32(1).f32(1).end();
             b.begin(COLOR_FLOAT).f32(1).f32(1).f32(1).end().end().end();
         }},
        // A short 24-bit colour stays fatal, even after a gamma colour.
        {"Invalid material chunk: ambient color",
         [](ChunkBuilder &b) {
             b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("M").end();
             b.begin(AMBIENT).begin(COLOR_24_GAMMA).u8(1).u8(2).u8(3).end();
             b.begin(COLOR_24).u8(7).u8(7).end().end().end();
         }},
        {"Invalid material chunk: texture map before name",
         [](ChunkBuilder &b) {
             b.begin(MATERIAL_BLOCK).begin(TEXTURE_MAP).begin(MAP_NAME).str("x").end().end().end();
         }},
        {"Invalid material chunk: texture map name",
         [](ChunkBuilder &b) {
             // The material has a name, but its texture map holds only another kind of sub-chunk
             // and no map name.
             b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("M").end();
             b.begin(TEXTURE_MAP).begin(0xA351).u16(0).end().end().end();
         }},
        {"DLLIST_add_entry: null data pointer!",
         [&](ChunkBuilder &b) {
             // A complete block comes first. The second block has no name chunk, so no material is
             // made for it, and the failure shows when its null pointer is added to the list.
             material_block(b, "FINE", grey);
             b.begin(MATERIAL_BLOCK).begin(0xA100).zeros(4).end().end();
         }},
        {"Error in input file: invalid number of texture coords",
         [](ChunkBuilder &b) {
             b.begin(OBJECT).str("A").begin(TRIANGLE_MESH);
             point_list(b, TRIANGLE_POINTS);
             // Two texture coordinates for three points. The next case puts the mapping list
             // before any point list, so its three entries stand against zero points.
             mapping_list(b, {{0, 0}, {1, 1}});
             b.end().end();
         }},
        {"Error in input file: invalid number of texture coords",
         [](ChunkBuilder &b) {
             b.begin(OBJECT).str("A").begin(TRIANGLE_MESH);
             mapping_list(b, TRIANGLE_UV);
             b.end().end();
         }},
        {"\nMaterial assignments not nested\n",
         [](ChunkBuilder &b) {
             b.begin(OBJECT).str("A").begin(TRIANGLE_MESH);
             point_list(b, TRIANGLE_POINTS);
             begin_face_list(b, {{0, 1, 2, 0}}).end();
             face_material(b, "M", {0});
             b.end().end();
         }},
        {"3DS_load: face corner index out of range!",
         [](ChunkBuilder &b) {
             // Three points allow indices 0 to 2, so the 3 in the second face is the first invalid
             // one.
             mesh_object(b, "A", TRIANGLE_POINTS, {{0, 1, 2, 0}, {0, 3, 2, 0}});
         }},
        {"3DS_load: face corner index out of range!",
         [](ChunkBuilder &b) {
             b.begin(OBJECT).str("A").begin(TRIANGLE_MESH);
             // Without a point list no index is valid, not even 0.
             begin_face_list(b, {{0, 0, 0, 0}}).end();
             b.end().end();
         }},
        {"3DS_load: face corner index out of range!",
         [](ChunkBuilder &b) {
             // A second, shorter point list before the mapping list of
             // faces that name the earlier points.
             b.begin(OBJECT).str("A").begin(TRIANGLE_MESH);
             point_list(b, TRIANGLE_POINTS);
             begin_face_list(b, {{0, 1, 2, 0}}).end();
             point_list(b, {{0, 0, 0}, {1, 1, 1}});
             // Two entries match the new point count, so the count check passes. The face still
             // names point 2, which no longer exists, and so the corner index has to be checked
             // again when the coordinates are applied.
             mapping_list(b, {{0, 0}, {1, 1}});
             b.end().end();
         }},
        {"3DS_load: face material index out of range!",
         [&](ChunkBuilder &b) {
             material_block(b, "M", grey);
             mesh_object(b, "A", TRIANGLE_POINTS, {{0, 1, 2, 0}, {0, 1, 2, 0}}, Mapping::none, [](ChunkBuilder &f) {
                 // With two faces, index 1 is valid and 2 is one past the end. A face list without
                 // any faces is the exception and accepts such groups, as LINES in
                 // MaterialsAndEveryFaceMaterialGroup shows.
                 face_material(f, "M", {1, 2});
             });
         }},
        // A later group is checked as the first one is.
        {"3DS_load: face material index out of range!",
         [&](ChunkBuilder &b) {
             material_block(b, "M", grey);
             mesh_object(b, "A", TRIANGLE_POINTS, {{0, 1, 2, 0}, {0, 1, 2, 0}}, Mapping::none, [](ChunkBuilder &f) {
                 face_material(f, "M", {0});
                 face_material(f, "M", {1, 2});
             });
         }},
        {"3DS_load: point list shorter than its count!",
         [](ChunkBuilder &b) {
             b.begin(OBJECT).str("A").begin(TRIANGLE_MESH);
             // Each point takes twelve bytes, three floats, so the data holds one point against a
             // count of 60000. The case after this one has a single byte, too little even for the
             // two-byte count.
             b.begin(POINT_LIST).u16(60000).zeros(12).end();
             b.end().end();
         }},
        {"3DS_load: point list shorter than its count!",
         [](ChunkBuilder &b) {
             b.begin(OBJECT).str("A").begin(TRIANGLE_MESH).begin(POINT_LIST).u8(1).end().end().end();
         }},
        {"3DS_load: face list shorter than its count!",
         [](ChunkBuilder &b) {
             b.begin(OBJECT).str("A").begin(TRIANGLE_MESH);
             point_list(b, TRIANGLE_POINTS);
             // A face takes eight bytes, three indices and the flags. Two faces need sixteen bytes
             // after the count, but only ten follow: one whole face and a quarter of the next.
             b.begin(FACE_LIST).u16(2).u16(0).u16(1).u16(2).u16(0).u16(0).end();
             b.end().end();
         }},
        {"3DS_load: mapping list shorter than its count!",
         [](ChunkBuilder &b) {
             b.begin(OBJECT).str("A").begin(TRIANGLE_MESH);
             point_list(b, TRIANGLE_POINTS);
             // The count of 3 agrees with the points, so only the length can be at fault: three
             // pairs of floats need 24 bytes and there are 20.
             b.begin(MAPPING_LIST).u16(3).zeros(20).end();
             b.end().end();
         }},
        {"3DS_load: face material list shorter than its count!",
         [](ChunkBuilder &b) {
             mesh_object(b, "A", TRIANGLE_POINTS, {{0, 1, 2, 0}}, Mapping::none,
                         [](ChunkBuilder &f) { f.begin(FACE_MATERIAL).str("M").u16(5).u16(0).end(); });
         }},
        {"3DS_load: face material list shorter than its count!",
         [](ChunkBuilder &b) {
             mesh_object(b, "A", TRIANGLE_POINTS, {{0, 1, 2, 0}}, Mapping::none,
                         [](ChunkBuilder &f) { f.begin(FACE_MATERIAL).str("M").end(); });
         }},
        {"3DS_load: face material list shorter than its count!",
         [](ChunkBuilder &b) {
             mesh_object(b, "A", TRIANGLE_POINTS, {{0, 1, 2, 0}}, Mapping::none, [](ChunkBuilder &f) {
                 // The first group is complete, so the failure must come from the second, which
                 // announces two faces and gives one.
                 face_material(f, "M", {0});
                 f.begin(FACE_MATERIAL).str("M").u16(2).u16(0).end();
             });
         }},
    };
    for (const FatalCase &c : cases) {
        SCOPED_TRACE(c.message);
        ChunkBuilder b = scene(c.body);
        EXPECT_FATAL(load_scene(b), c.message);
    }
}

TEST(Load3dsDeathTest, FileCutInsideAList)
{
    // The point list's chunk claims its whole length, but the file ends
    // inside its data.
    ChunkBuilder b = scene([](ChunkBuilder &s) {
        s.begin(OBJECT).str("A").begin(TRIANGLE_MESH);
        point_list(s, TRIANGLE_POINTS);
        s.end().end();
    });
    // Counted back from the end of the file: the viewport chunk takes 6 + 10 bytes, the keyframer
    // 6 for its header and 6 + 8 for the chunk inside it, 36 in all. The other 20 come off the
    // point data, leaving 16 of its 36 bytes, one point and a third of the next.
    const size_t cut = b.size() - 6 - 10 - 6 - 8 - 6 - 20;
    b.truncate(cut);
    EXPECT_FATAL(load_scene(b), "3DS_load: point list shorter than its count!");
}

} // namespace
