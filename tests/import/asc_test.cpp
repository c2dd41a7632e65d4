// The text scene reader: objects, vertices and faces into triangles of the
// caller's mesh, the object filter, materials, the console text, the object
// count and names, and the ways a malformed file ends the load.
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature; both lead to the same
// name, which the rest of the file tests.
#define ASC_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature is asked for in an inner condition of its own, because a preprocessor without
// __has_feature cannot parse the call, even behind a defined() test on the same line.
#define ASC_TEST_ASAN 1
#endif
#endif

#if defined(ASC_TEST_ASAN)
// An allocation the heap cannot serve returns null, as it does without the
// sanitizer, so the loader's own report is what the tests see.
extern "C" const char *__asan_default_options()
{
    // The sanitizer's runtime looks this function up by its C name at start-up, so it must keep
    // external linkage and stay outside the unnamed namespace.
    return "allocator_may_return_null=1";
}
#endif

namespace {

// Expected before each title and once at the end of a load. A filter that matches no object
// therefore leaves exactly one of these.
const std::string CLEAR = "\r\t\t\t\t\t\t\t\t\t     \r";

// A text with zero bytes in it, every byte of the literal but its terminator.
template <size_t N>
std::string bytes(const char (&text)[N])
{
    // N counts the terminator, hence the 1 taken off. Building the string from the pointer alone
    // would stop at the first zero byte. In such a literal an octal digit right after \0 would
    // become part of the escape.
    return std::string(text, N - 1);
}

// A scene file in the test's temporary folder, removed at the end. Written
// in binary so that every byte of the text arrives as given.
class SceneFile {
public:
    explicit SceneFile(const std::string &text)
    {
        static int serial = 0;
        // The process id keeps test processes that run side by side apart; the serial number
        // separates the files made within one process.
        path_ = testing::TempDir() + "asc_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".asc";
        std::FILE *stream = std::fopen(path_.c_str(), "wb");
        // An ASSERT cannot be used in a constructor, as it returns a value-less return from a void
        // function; the failure is recorded here and the next line leaves by hand.
        EXPECT_NE(stream, nullptr);
        if (stream == nullptr) return;
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fclose(stream);
    }
    // The path is kept even when opening failed, so the removal may find no file; its result is
    // ignored.
    ~SceneFile() { std::remove(path_.c_str()); }
    // A copy would remove the file while the first object still names it.
    SceneFile(const SceneFile &) = delete;
    SceneFile &operator=(const SceneFile &) = delete;
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

// A mesh and a material list loaded from one file, released at the end.
struct Loaded {
    MESH *mesh = MESH_construct();
    DLLIST *materials = nullptr;
    std::string output;

    // Has to be spelled out, because declaring the copy constructor takes the implicit default
    // constructor away.
    Loaded() = default;
    // The destructor releases the mesh and the list, so a copy would release both a second time.
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;
    ~Loaded()
    {
        MESH_destroy(mesh);
        MATERIAL_destroy_list(materials);
    }

    void load(const SceneFile &file, const char *filter = nullptr, int32_t orientation = 0)
    {
        // materials may already hold entries when this is called. This reader looks names up in
        // the caller's list and adds what is missing, so a test can fill the list first and find
        // its records in use afterwards.
        output = capture_stdout([&] { ASC_load_mesh(mesh, &materials, file.path(), filter, orientation); });
    }

    // The polygons in the order of their face lines (the mesh lists newest first).
    std::vector<POLYGON *> in_file_order() const
    {
        // For the three faces of TWO_OBJECTS this turns Cone02 1, Cone02 0, Box01 0 into the order
        // of the text.
        std::vector<POLYGON *> polygons = polygons_of(mesh);
        std::reverse(polygons.begin(), polygons.end());
        return polygons;
    }
};

std::vector<int32_t> file_indices_of(POLYGON *polygon)
{
    // Follows the ring of the polygon, so the result shows the effect of the orientation: 0, 1, 2
    // from the file becomes 2, 1, 0 with orientation 1.
    std::vector<int32_t> out;
    for (VERTEX *vertex : vertices_of(polygon)) out.push_back(vertex->file_index);
    return out;
}

std::vector<int> visibility_of(POLYGON *polygon)
{
    // One number for each corner in ring order: 1 when the edge from that corner to the next one
    // is visible.
    std::vector<int> out;
    for (VERTEX *vertex : vertices_of(polygon)) out.push_back((vertex->attributes & VERTEX_ATTR_VISIBLE) != 0 ? 1 : 0);
    return out;
}

std::vector<std::string> material_names(DLLIST *list)
{
    std::vector<std::string> out;
    // Keeps the order of the list, in which the newest material is first.
    for (DLLIST *node = list; node != nullptr; node = node->next)
        out.push_back(static_cast<MATERIAL *>(node->entry)->name);
    return out;
}

// The text the tests share. One vertex line has U and V, one edge flag of Cone02's first face is
// 0, and WOOD is named in both objects with STONE in between, so that a lookup must search past
// the newest record. The first line belongs to no object and must be passed over.
const char *const TWO_OBJECTS =
    "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\n"
    "\n"
    "Named object: \"Box01\"\n"
    "Tri-mesh, Vertices: 3     Faces: 1\n"
    "Vertex list:\n"
    "Vertex 0:  X:1.0     Y:2.0     Z:3.0\n"
    "Vertex 1:  X:4.0     Y:5.0     Z:6.0     U:0.5     V:0.25\n"
    "Vertex 2:  X:7.0     Y:8.0     Z:9.0\n"
    "Face list:\n"
    "Face 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\n"
    "Material:\"WOOD\"\n"
    "Smoothing:  1\n"
    "\n"
    "Named object: \"Cone02\"\n"
    "Tri-mesh, Vertices: 4     Faces: 2\n"
    "Vertex list:\n"
    "Vertex 0:  X:0.0     Y:0.0     Z:0.0\n"
    "Vertex 1:  X:1.0     Y:0.0     Z:0.0\n"
    "Vertex 2:  X:1.0     Y:1.0     Z:0.0\n"
    "Vertex 3:  X:0.0     Y:1.0     Z:0.0\n"
    "Face list:\n"
    "Face 0:    A:0 B:1 C:2 AB:1 BC:1 CA:0\n"
    "Material:\"STONE\"\n"
    "Face 1:    A:0 B:2 C:3 AB:0 BC:1 CA:1\n"
    "Material:\"WOOD\"\n";

TEST(AscLoad, EveryObjectWithoutAFilter)
{
    SceneFile file(TWO_OBJECTS);
    Loaded scene;
    scene.load(file);
    std::vector<POLYGON *> polygons = scene.in_file_order();
    ASSERT_EQ(polygons.size(), 3u);

    const char *objects[] = {"Box01", "Cone02", "Cone02"};
    const int32_t faces[] = {0, 0, 1};
    // Records keep at most 31 characters of the path, and temporary paths can be longer, so the
    // expected text is cut in the same way.
    const std::string file_name = std::string(file.path()).substr(0, 31);
    for (size_t i = 0; i < polygons.size(); ++i) {
        SCOPED_TRACE(i);
        POLYGON *polygon = polygons[i];
        EXPECT_STREQ(polygon->object_name, objects[i]);
        EXPECT_EQ(polygon->face_number, faces[i]);
        EXPECT_EQ(polygon->file_name, file_name);
        // The count is 1 although the material of the polygon lists it too: being listed by a
        // material takes no reference.
        EXPECT_EQ(polygon->references, 1);
        EXPECT_EQ(polygon->flags & POLYGON_FLAG_ORIENTATION, 0u);
        for (VERTEX *vertex : vertices_of(polygon)) {
            // The link from a vertex back to its polygon is checked for each corner, since callers
            // can reach a vertex without going through the ring.
            EXPECT_EQ(vertex->polygon, polygon);
            EXPECT_STREQ(vertex->object_name, objects[i]);
            EXPECT_EQ(vertex->file_name, file_name);
        }
    }
    // The line gives A:0 B:2 C:3, so the indices come from the text and are not a running number.
    EXPECT_EQ(file_indices_of(polygons[2]), (std::vector<int32_t>{0, 2, 3}));
    // CA:0 is the edge from the last corner back to the first, hence the 0 in the third place.
    EXPECT_EQ(visibility_of(polygons[1]), (std::vector<int>{1, 1, 0}));

    // The file's Y and Z are exchanged; only the vertex line with U and V
    // gives texture coordinates.
    std::vector<VERTEX *> box = vertices_of(polygons[0]);
    // X:1 Y:2 Z:3 becomes 1, 3, 2. All nine values differ, so a wrong axis or slot cannot pass.
    const double expected[3][3] = {{1, 3, 2}, {4, 6, 5}, {7, 9, 8}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(box[k]->position.x, expected[k][0]);
        EXPECT_EQ(box[k]->position.y, expected[k][1]);
        EXPECT_EQ(box[k]->position.z, expected[k][2]);
        EXPECT_EQ((box[k]->attributes & VERTEX_ATTR_UV) != 0, k == 1);
    }
    // 0.5 and 0.25 are exact in binary, which makes the comparison with == valid.
    EXPECT_EQ(box[1]->u, 0.5);
    EXPECT_EQ(box[1]->v, 0.25);
    // Without U on its line a vertex keeps the coordinate 0, and the missing attribute tells this
    // apart from a real 0.
    EXPECT_EQ(box[0]->u, 0.0);

    // Two faces naming WOOD share one record, which lists both.
    ASSERT_EQ(material_names(scene.materials), (std::vector<std::string>{"STONE", "WOOD"}));
    MATERIAL *wood = polygons[0]->material;
    ASSERT_NE(wood, nullptr);
    EXPECT_STREQ(wood->name, "WOOD");
    // WOOD was created for the first face and is found again for the third, after STONE went to
    // the head of the list. Comparing pointers shows that no second record was made.
    EXPECT_EQ(polygons[2]->material, wood);
    EXPECT_STREQ(polygons[1]->material->name, "STONE");
    EXPECT_EQ(face_numbers_listed_by(wood).size(), 2u);
}

TEST(AscLoad, ConsoleTextOfALoad)
{
    // A name is printed as data, so its percent signs reach the console as written.
    SceneFile file(std::string(TWO_OBJECTS) +
                   "Named object: \"%s%n%d\"\n"
                   "Tri-mesh, Vertices: 0 Faces: 0\n");
    Loaded scene;
    scene.load(file);
    // Names are right-aligned in ten columns: Box01 gets five spaces of padding, Cone02 four. The
    // texts "Vertex:" and "Face:" come from the list header lines, so the last object, which has
    // neither headers nor entries, shows its title alone.
    EXPECT_EQ(scene.output,
              CLEAR + "loading object:      Box01 " + "  Vertex:    " + "\b\b\b\b   0\b\b\b\b   1\b\b\b\b   2" +
                  "  Face:    " + "\b\b\b\b   0" + CLEAR + "loading object:     Cone02 " +
                  "  Vertex:    " + "\b\b\b\b   0\b\b\b\b   1\b\b\b\b   2\b\b\b\b   3" +
                  "  Face:    " + "\b\b\b\b   0\b\b\b\b   1" + CLEAR + "loading object:     %s%n%d " + CLEAR);
}

// A number no double holds stops the line's scan, so it and the values after
// it stay 0, as they always did; each such line is named in a warning. Line
// numbers count the file's lines: a line longer than the reader's buffer
// and a carriage return before a newline do not shift them.
TEST(AscLoad, NumbersNoDoubleHoldsLoadAsZeroWithAWarning)
{
    SceneFile file(
        "Named object: \"T\"\nTri-mesh, Vertices: 4 Faces: 1\nVertex list:\n"
        "Vertex 0: X:1e309 Y:1 Z:2\n" +
        std::string(300, '#') +
        "\n"
        "Vertex 1: X:1 Y:nan Z:2 U:0.5 V:0.5\r\n"
        "Vertex 2: X:1 Y:2 Z:-INF U:0.5 V:0.5\n"
        "Vertex 3: X:1 Y:2 Z:3 U:1e-400 V:0.5\n"
        "Face list:\nFace 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n");
    Loaded scene;
    scene.load(file);
    auto warning = [&](int line) {
        return "\nWARNING: " + std::string(file.path()) + ": line " + std::to_string(line) +
               ", of object T, holds a number that does not fit a double; it and the values after it load as 0";
    };
    EXPECT_EQ(scene.output, CLEAR + "loading object:          T " + "  Vertex:    " + warning(4) + "\b\b\b\b   0" +
                                warning(6) + "\b\b\b\b   1" + warning(7) + "\b\b\b\b   2" + warning(8) +
                                "\b\b\b\b   3" + "  Face:    " + "\b\b\b\b   0" + CLEAR);
    std::vector<POLYGON *> polygons = scene.in_file_order();
    ASSERT_EQ(polygons.size(), 1u);
    std::vector<VERTEX *> corners = vertices_of(polygons[0]);
    ASSERT_EQ(corners.size(), 3u);
    // File X, Y, Z go to x, z, y; what follows the unfit number is 0.
    const double expected[3][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 2}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(corners[k]->position.x, expected[k][0]) << k;
        EXPECT_EQ(corners[k]->position.y, expected[k][1]) << k;
        EXPECT_EQ(corners[k]->position.z, expected[k][2]) << k;
        EXPECT_EQ(corners[k]->attributes & VERTEX_ATTR_UV, 0u) << k;
    }
}

TEST(AscLoad, TheFilterSelectsOneObjectByItsWholeName)
{
    SceneFile file(TWO_OBJECTS);
    Loaded scene;
    scene.load(file, "Cone02");
    std::vector<POLYGON *> polygons = scene.in_file_order();
    ASSERT_EQ(polygons.size(), 2u);
    for (POLYGON *polygon : polygons) EXPECT_STREQ(polygon->object_name, "Cone02");
    // The order is the reverse of a full load: Box01 is skipped together with its material line,
    // so STONE is created first and WOOD ends up at the head.
    EXPECT_EQ(material_names(scene.materials), (std::vector<std::string>{"WOOD", "STONE"}));
    EXPECT_EQ(scene.output, CLEAR + "loading object:     Cone02 " +
                                "  Vertex:    " + "\b\b\b\b   0\b\b\b\b   1\b\b\b\b   2\b\b\b\b   3" +
                                "  Face:    " + "\b\b\b\b   0\b\b\b\b   1" + CLEAR);
}

TEST(AscLoad, NamesAreCutToElevenCharactersAndFiltersMatchThatCut)
{
    // The name has twelve characters, one more than is kept.
    SceneFile file(
        "Named object: \"ABCDEFGHIJKL\"\n"
        "Tri-mesh, Vertices: 3 Faces: 1\n"
        "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\n"
        "Face 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n");
    // The filter is compared as it is given with the cut name. All eleven characters match; the
    // full twelve do not, because the filter itself is not cut, and neither do other letter case
    // or a shorter beginning of the name.
    struct {
        const char *filter;
        size_t polygons;
    } cases[] = {{nullptr, 1}, {"ABCDEFGHIJK", 1}, {"ABCDEFGHIJKL", 0}, {"abcdefghijk", 0}, {"ABCDEFGHIJ", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter == nullptr ? "null" : c.filter);
        Loaded scene;
        scene.load(file, c.filter);
        std::vector<POLYGON *> polygons = scene.in_file_order();
        ASSERT_EQ(polygons.size(), c.polygons);
        if (c.polygons == 1) {
            EXPECT_STREQ(polygons[0]->object_name, "ABCDEFGHIJK");
        } else {
            // A skipped object shows no title and no counters, so just the final clearing remains.
            EXPECT_EQ(scene.output, CLEAR);
        }
    }
}

TEST(AscLoad, OrientationChoosesTheRingOrderAndTheEdgeFlags)
{
    SceneFile file(
        "Named object: \"Tri\"\n"
        "Tri-mesh, Vertices: 3 Faces: 1\n"
        "Vertex list:\n"
        "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\n"
        "Face list:\n"
        "Face 7:    A:0 B:1 C:2 AB:1 BC:0 CA:1\n");
    // The face has AB:1 BC:0 CA:1. With orientation 0 the ring edges are AB, BC, CA, giving 1, 0,
    // 1. With orientation 1 the ring is 2, 1, 0 and its edges are BC, AB, CA, giving 0, 1, 1.
    struct {
        int32_t orientation;
        std::vector<int32_t> ring;
        std::vector<int> visible;
    } cases[] = {{0, {0, 1, 2}, {1, 0, 1}}, {1, {2, 1, 0}, {0, 1, 1}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        Loaded scene;
        scene.load(file, nullptr, c.orientation);
        std::vector<POLYGON *> polygons = scene.in_file_order();
        ASSERT_EQ(polygons.size(), 1u);
        // The number is taken from the text of the face line, not counted: this is the first face
        // of its object and still number 7.
        EXPECT_EQ(polygons[0]->face_number, 7);
        EXPECT_EQ(polygons[0]->flags & POLYGON_FLAG_ORIENTATION, static_cast<uint32_t>(c.orientation));
        EXPECT_EQ(file_indices_of(polygons[0]), c.ring);
        EXPECT_EQ(visibility_of(polygons[0]), c.visible);
        // Each vertex sits at the position of the slot it names.
        for (VERTEX *vertex : vertices_of(polygons[0])) {
            // Vertex 1 is the one with X:1, and the Y:1 of vertex 2 arrives in z. A reversed ring
            // must carry its positions along with the indices.
            EXPECT_EQ(vertex->position.x, vertex->file_index == 1 ? 1.0 : 0.0);
            EXPECT_EQ(vertex->position.z, vertex->file_index == 2 ? 1.0 : 0.0);
        }
    }
}

TEST(AscLoad, MaterialsAreReusedByNameAndOnlyApplyToAFaceBeforeThem)
{
    SceneFile file(
        "Named object: \"Pair\"\n"
        "Tri-mesh, Vertices: 3 Faces: 3\n"
        "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\n"
        "Material:\"EARLY\"\n"
        "Face 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n"
        "Material:\"WOOD\"\n"
        "Face 1: A:0 B:1 C:2 AB:1 BC:1 CA:1\n"
        "Material:\"\"\n"
        "Face 2: A:0 B:1 C:2 AB:1 BC:1 CA:1\n"
        "Material:\"abcdefghijklmnopqrstuvwxyz0123456789\"\n");
    Loaded scene;
    // The list holds WOOD before the load, and the returned record is kept to compare pointers
    // later.
    MATERIAL *wood = MATERIAL_add_to_list(&scene.materials, "WOOD");
    scene.load(file);
    std::vector<POLYGON *> polygons = scene.in_file_order();
    ASSERT_EQ(polygons.size(), 3u);
    // The caller's WOOD serves the first face; a material line before any
    // face and one with an empty name change nothing; a long name keeps 31
    // characters.
    EXPECT_EQ(material_names(scene.materials), (std::vector<std::string>{"abcdefghijklmnopqrstuvwxyz01234", "WOOD"}));
    EXPECT_EQ(polygons[0]->material, wood);
    // The line after this face has an empty name. It must neither make a record nor hand on the
    // material of the face before.
    EXPECT_EQ(polygons[1]->material, nullptr);
    ASSERT_NE(polygons[2]->material, nullptr);
    // 26 letters and the digits 0 to 4 make the 31 characters that are kept.
    EXPECT_STREQ(polygons[2]->material->name, "abcdefghijklmnopqrstuvwxyz01234");
    // One face, although two more follow the WOOD line: a material line applies to the last face
    // read and is not carried forward.
    EXPECT_EQ(face_numbers_listed_by(wood), (std::vector<int32_t>{0}));
}

// Files that are unusual but load: what each gives.
TEST(AscLoad, UnusualFilesLoadSafely)
{
    // The counts fit the lines exactly, so one vertex or face taken by mistake from the text
    // around it would end the load with "extra vertex!" or "extra face!".
    const std::string box =
        "Named object: \"Box01\"\n"
        "Tri-mesh, Vertices: 3 Faces: 1\n"
        "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\n"
        "Face 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n";
    // objects has one name for each polygon expected, so it checks the number of faces as well as
    // their owners. In the case with counts before any name, the text from "Vertex 0" on is the
    // box without its first two lines, and its face belongs to an object whose name is empty.
    struct {
        const char *what;
        std::string text;
        std::vector<std::string> objects; // of the polygons, in file order
    } cases[] = {
        // An indented line matches no prefix, so it is no extra vertex.
        {"indented vertex line", box + "  Vertex 3: X:5 Y:5 Z:5\n", {"Box01"}},
        {"empty object, then one with faces",
         "Named object: \"Empty\"\nTri-mesh, Vertices: 0 Faces: 0\nVertex list:\nFace list:\n" + box,
         {"Box01"}},
        // Vertex and face lines of an object without counts have nowhere to
        // go; those of a later object never reach back into earlier arrays.
        {"lines before the counts",
         "Named object: \"Early\"\nVertex list:\nVertex 0: X:0 Y:0 Z:0\nFace list:\n"
         "Face 0: A:0 B:0 C:0 AB:1 BC:1 CA:1\nMaterial:\"X\"\n" +
             box,
         {"Box01"}},
        {"object without counts after one with them",
         box + "Named object: \"Light01\"\nFace 1: A:0 B:1 C:2 AB:1 BC:1 CA:1\n",
         {"Box01"}},
        {"counts before any name", "Tri-mesh, Vertices: 3 Faces: 1\n" + box.substr(box.find("Vertex 0")), {""}},
        {"unnamed object after a named one",
         box + "Named object: \"\"\n" + box.substr(box.find("Tri-mesh")),
         {"Box01", ""}},
        // The counts line starts each object's counters afresh.
        {"no list headers in the second object", box + box, {"Box01", "Box01"}},
        {"zero byte at the start of a line", box + bytes("\0Face 1: A:0 B:1 C:2 AB:1 BC:1 CA:1\n"), {"Box01"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SceneFile file(c.text);
        Loaded scene;
        scene.load(file);
        std::vector<std::string> objects;
        // A name is copied into the vector here, so nothing in objects depends on the mesh after
        // the loop.
        for (POLYGON *polygon : scene.in_file_order()) objects.push_back(polygon->object_name);
        EXPECT_EQ(objects, c.objects);
    }
}

TEST(AscLoad, ListTitlesAndMaterialLinesNeedNoCounts)
{
    // Only vertex and face lines wait for the counts line: list titles still
    // print, and a material line still goes to the last face of the load,
    // even when that face belongs to the object before.
    SceneFile file(
        "Named object: \"A\"\n"
        "Tri-mesh, Vertices: 3 Faces: 1\n"
        "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\n"
        "Face 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n"
        "Named object: \"B\"\n"
        "Material:\"WOOD\"\n"
        "Vertex list:\n"
        "Face list:\n");
    Loaded scene;
    scene.load(file);
    std::vector<POLYGON *> polygons = scene.in_file_order();
    ASSERT_EQ(polygons.size(), 1u);
    ASSERT_NE(polygons[0]->material, nullptr);
    EXPECT_STREQ(polygons[0]->material->name, "WOOD");
    // A has counters without titles because its text has no list headers; B has titles without
    // counters because it has no vertex or face lines. Title and counter are printed
    // independently.
    EXPECT_EQ(scene.output, CLEAR + "loading object:          A " + "\b\b\b\b   0\b\b\b\b   1\b\b\b\b   2" +
                                "\b\b\b\b   0" + CLEAR + "loading object:          B " +
                                "  Vertex:    " + "  Face:    " + CLEAR);
}

TEST(AscLoad, ValuesAFaceLineDoesNotGiveAreZero)
{
    // A zero byte ends the line's text, so C and the edge flags are not read.
    SceneFile file(
        bytes("Named object: \"T\"\nTri-mesh, Vertices: 3 Faces: 2\n"
              "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\n"
              "Face 4: A:2 B:1\0 C:1 AB:1 BC:1 CA:1\n"
              "Face 5: A:1 B:2 C:1\n"));
    Loaded scene;
    scene.load(file);
    std::vector<POLYGON *> polygons = scene.in_file_order();
    ASSERT_EQ(polygons.size(), 2u);
    EXPECT_EQ(polygons[0]->face_number, 4);
    // The line's C:1 stands behind the zero byte. If it were read, the ring would be 2, 1, 1; the
    // 0 shows that C kept its initial value.
    EXPECT_EQ(file_indices_of(polygons[0]), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(visibility_of(polygons[0]), (std::vector<int>{0, 0, 0}));
    // The next line must be read in full again: the zero byte ends the text of its own line, not
    // of the file.
    EXPECT_EQ(file_indices_of(polygons[1]), (std::vector<int32_t>{1, 2, 1}));
}

TEST(AscObjects, CountAndNamesOfTheTriangleMeshes)
{
    SceneFile file(std::string(TWO_OBJECTS) +
                   "Named object: \"Camera01\"\n"
                   "Camera (60.000000mm)\n"
                   "Named object: \"ABCDEFGHIJKLMN\"\n"
                   "Tri-mesh, Vertices: 0 Faces: 0\n"
                   "Named object: \"\"\n"
                   "Tri-mesh, Vertices: 0 Faces: 0\n");
    // Box01, Cone02 and the two added objects with a counts line. The camera has a name but no
    // such line, so it is not counted.
    ASSERT_EQ(ASC_count_mesh_objects(file.path()), 4);
    // One slot more than the count, to show that nothing is written behind the last name. Callers
    // get the size they need from ASC_count_mesh_objects.
    char *names[5] = {};
    std::string output = capture_stdout([&] { ASC_get_mesh_object_names(file.path(), names); });
    EXPECT_EQ(output, "");
    const char *expected[] = {"Box01", "Cone02", "ABCDEFGHIJK", ""};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(names[i], nullptr);
        EXPECT_STREQ(names[i], expected[i]);
        // The rest of the 32-byte block stays zero.
        for (size_t k = std::strlen(expected[i]); k < 32; ++k) EXPECT_EQ(names[i][k], '\0');
        // The array belongs to the caller and so do the blocks stored in it; each is released with
        // MEM_free.
        MEM_free(names[i]);
    }
    EXPECT_EQ(names[4], nullptr);

    SceneFile none("Named object: \"Camera01\"\nCamera (60.000000mm)\n");
    EXPECT_EQ(ASC_count_mesh_objects(none.path()), 0);
}

TEST(AscObjects, CountsBeforeAnyNameGiveAnEmptyName)
{
    // What makes an entry is the counts line, not the name line. The first one has no name to go
    // with it and still takes slot 0, so the count and the names stay in step.
    SceneFile file("Tri-mesh, Vertices: 0 Faces: 0\nNamed object: \"B\"\nTri-mesh, Vertices: 0 Faces: 0\n");
    ASSERT_EQ(ASC_count_mesh_objects(file.path()), 2);
    char *names[2] = {};
    ASC_get_mesh_object_names(file.path(), names);
    EXPECT_STREQ(names[0], "");
    EXPECT_STREQ(names[1], "B");
    MEM_free(names[0]);
    MEM_free(names[1]);
}

// ---- fatal paths ------------------------------------------------------------

void load_new_mesh(const char *path, int32_t orientation)
{
    // Serves loads that are expected to be fatal, which is why the mesh and the list are not
    // released.
    MESH *mesh = MESH_construct();
    DLLIST *materials = nullptr;
    ASC_load_mesh(mesh, &materials, path, nullptr, orientation);
}

TEST(AscDeathTest, MissingInputs)
{
    SceneFile file(TWO_OBJECTS);
    const std::string missing = testing::TempDir() + "asc_test_no_such_file.asc";
    // The mesh is used by several calls and released at the end, so the fatal calls must leave
    // this process and its mesh untouched.
    MESH *mesh = MESH_construct();
    DLLIST *materials = nullptr;
    char *names[4] = {};
    EXPECT_FATAL(ASC_load_mesh(nullptr, &materials, file.path(), nullptr, 0), "ASC_load: NULL input pointer");
    EXPECT_FATAL(ASC_load_mesh(mesh, nullptr, file.path(), nullptr, 0), "ASC_load: NULL input pointer");
    EXPECT_FATAL(ASC_load_mesh(mesh, &materials, nullptr, nullptr, 0), "ASC_load: NULL input pointer");
    EXPECT_FATAL(ASC_load_mesh(mesh, &materials, missing.c_str(), nullptr, 0), "FILE_open failed");
    EXPECT_FATAL(ASC_count_mesh_objects(missing.c_str()), "FILE_open failed");
    EXPECT_FATAL(ASC_get_mesh_object_names(missing.c_str(), names), "FILE_open failed");
    // The count and the names check their arguments themselves and report under their own function
    // names, not under that of the load.
    EXPECT_FATAL(ASC_count_mesh_objects(nullptr), "ASC_count_mesh_objects: NULL input pointer");
    EXPECT_FATAL(ASC_get_mesh_object_names(nullptr, names), "ASC_get_mesh_object_names: NULL input pointer");
    EXPECT_FATAL(ASC_get_mesh_object_names(file.path(), nullptr), "ASC_get_mesh_object_names: NULL input pointer");
    // The two values just outside the permitted 0 and 1.
    for (int32_t orientation : {2, -1}) {
        SCOPED_TRACE(orientation);
        EXPECT_FATAL(ASC_load_mesh(mesh, &materials, file.path(), nullptr, orientation),
                     "ASC_load: orientation must be 0 or 1");
    }
    MESH_destroy(mesh);
}

TEST(AscDeathTest, MalformedFiles)
{
    const std::string head = "Named object: \"Box01\"\n";
    const std::string three_vertices = "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\n";
    // Each text breaks one rule. With three vertices the valid corners are 0 to 2, so C:3 fails;
    // with none, even corner 0 does. A face count of -1 is noticed at the first face line, as no
    // face is within it, while a vertex count of -1 already fails at the counts line, where the
    // arrays are requested.
    struct {
        const char *what;
        std::string text;
        const char *message;
    } cases[] = {
        {"more vertex lines than counted", head + "Tri-mesh, Vertices: 2 Faces: 0\n" + three_vertices, "extra vertex!"},
        {"vertex line of an object with no vertices", head + "Tri-mesh, Vertices: 0 Faces: 0\n" + three_vertices,
         "extra vertex!"},
        {"more face lines than counted",
         head + "Tri-mesh, Vertices: 3 Faces: 1\n" + three_vertices + "Face 0: A:0 B:1 C:2\nFace 1: A:0 B:1 C:2\n",
         "extra face!"},
        {"negative face count", head + "Tri-mesh, Vertices: 3 Faces: -1\n" + three_vertices + "Face 0: A:0 B:1 C:2\n",
         "extra face!"},
        {"negative vertex count", head + "Tri-mesh, Vertices: -1 Faces: 0\n", "insufficient memory for temp arrays"},
        {"corner index equal to the vertex count",
         head + "Tri-mesh, Vertices: 3 Faces: 1\n" + three_vertices + "Face 0: A:0 B:1 C:3\n",
         "ASC_load: face corner index out of range"},
        {"negative corner index", head + "Tri-mesh, Vertices: 3 Faces: 1\n" + three_vertices + "Face 0: A:-1 B:1 C:2\n",
         "ASC_load: face corner index out of range"},
        {"face of an object with no vertices", head + "Tri-mesh, Vertices: 0 Faces: 1\nFace 0: A:0 B:0 C:0\n",
         "ASC_load: face corner index out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new file for each case, removed when the next one starts.
        SceneFile file(c.text);
        EXPECT_FATAL(load_new_mesh(file.path(), 0), c.message);
    }
}

// Keeps the address space of this process small enough that a request for
// tens of gigabytes fails whatever the system's overcommit policy. The
// sanitizer build reserves its shadow memory up front and instead has its
// allocator return null.
void limit_address_space()
{
#if !defined(ASC_TEST_ASAN)
    // Reading the limits first keeps the hard limit as it is; only the soft one is lowered, which
    // needs no privileges.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // 8 GiB. The cast comes before the shift because 8 << 30 does not fit in a 32-bit int.
    limit.rlim_cur = static_cast<rlim_t>(8) << 30;
    setrlimit(RLIMIT_AS, &limit);
#endif
}

TEST(AscDeathTest, HugeVertexCountEndsInTheLoadersOwnReport)
{
    // The vertex count is the largest signed 32-bit value. The load must end at the counts line,
    // so the face line after it is never examined.
    SceneFile file("Named object: \"Big\"\nTri-mesh, Vertices: 2147483647 Faces: 1\nFace 0: A:0 B:1 C:2\n");
    // The limit is set inside the statement under test, so it applies where the load runs and not
    // to the tests that follow. The outer parentheses keep the macro from taking the comma for a
    // separator between its arguments.
    EXPECT_FATAL((limit_address_space(), load_new_mesh(file.path(), 0)), "insufficient memory for temp arrays");
}

TEST(AscDeathTest, AFaceOfTheOtherOrientationThanTheMeshHolds)
{
    SceneFile file(TWO_OBJECTS);
    MESH *mesh = MESH_construct();
    POLYGON *clockwise = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
    // The orientation is set before the polygon enters the mesh, so that the mesh holds
    // orientation 1 when the load, asked for 0, adds its first face.
    POLYGON_assign_orientation(clockwise, 1);
    MESH_add_polygon(mesh, clockwise);
    DLLIST *materials = nullptr;
    EXPECT_FATAL(ASC_load_mesh(mesh, &materials, file.path(), nullptr, 0),
                 "MESH_add_polygon: must have same orientation.");
    MESH_destroy(mesh);
}

} // namespace
