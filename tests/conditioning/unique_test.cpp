// Polygon normals of a mesh, and the unique vertex, normal and vertex-normal
// lists: their console text, their groups (checked against the plain search
// from the list head on randomized meshes), and their failures.
#include "conditioning/unique_reference.h"
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"
#include "support/one_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The helpers here build meshes whose walk order is fixed in advance, run the library's builders
// with stdout captured, and read the results back as index numbers and list entries. The tests
// hold those against hand-written groups, against the quadratic reference search, or against a
// build confined to one core. Group numbers live in the mesh's own vertices and normals, so every
// new build overwrites those of the one before. Averaged vertex normals need the polygon normals
// calculated and a unique vertex list built first, with the corner numbers of that build still in
// place.
const std::string CLEAR = "\r\t\t\t\t\t\t\t\t\t     \r";
constexpr double INF = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so tests that put it into meshes compare index numbers and
// entry pointers, not coordinates.
const double NaN = std::nan("");

// A mesh whose walk visits the polygons in the order given.
MESH *mesh_in_order(const std::vector<POLYGON *> &polygons)
{
    MESH *mesh = MESH_construct();
    // MESH_add_polygon puts the new polygon at the head of the list, where the walk starts. Adding
    // {A, B, C} as C, B, A therefore leaves A at the head and walks A, B, C.
    for (auto it = polygons.rbegin(); it != polygons.rend(); ++it) MESH_add_polygon(mesh, *it);
    return mesh;
}

// A mesh whose walk visits the corners in the order given, each the only
// corner of its own polygon.
MESH *mesh_of_corners(const std::vector<VERTEX *> &corners)
{
    std::vector<POLYGON *> polygons;
    for (VERTEX *corner : corners) {
        POLYGON *polygon = POLYGON_construct();
        // The ring is still empty, so there is no vertex to insert before. Callers that pass
        // polygon->vertices insert before the first vertex of a circular ring, which appends at
        // its end.
        POLYGON_add_vertex(polygon, corner, nullptr);
        polygons.push_back(polygon);
    }
    return mesh_in_order(polygons);
}

VERTEX *corner(double x, double y, double z, bool textured = false, double u = 0, double v = 0)
{
    VERTEX *vertex = vertex_at(x, y, z);
    if (textured) VERTEX_assign_texture_coordinates(vertex, u, v);
    // Stored even when the texture bit is not set, so that a test can give an untextured corner u
    // and v values and see whether they are compared.
    vertex->u = u;
    vertex->v = v;
    return vertex;
}

// Every corner's index, in walk order.
std::vector<int32_t> corner_indices(MESH *mesh)
{
    std::vector<int32_t> out;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) { out.push_back(vertex->index); });
    });
    return out;
}

std::vector<int32_t> normal_indices(MESH *mesh)
{
    std::vector<int32_t> out;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) { out.push_back(polygon->normal.index); });
    return out;
}

std::vector<void *> entries_of(DLLIST *list)
{
    std::vector<void *> out;
    // A null list, which is what an empty mesh gives, yields an empty vector.
    for (DLLIST *node = list; node != nullptr; node = node->next) out.push_back(node->entry);
    return out;
}

// The list entries' own index numbers, head first.
template <class Record>
std::vector<int32_t> entry_numbers(DLLIST *list)
{
    std::vector<int32_t> out;
    // The entries are untyped pointers, so Record has to match what the list holds: VERTEX for the
    // unique vertex list, VECTOR for the lists of normals.
    for (void *entry : entries_of(list)) out.push_back(static_cast<Record *>(entry)->index);
    return out;
}

// The numbers expected from the head of a list of n groups. Numbers are handed out in rising order
// and entries are added at the head, so three groups read 2, 1, 0; n = 0 gives an empty vector.
std::vector<int32_t> countdown(int32_t n)
{
    std::vector<int32_t> out;
    for (int32_t i = n - 1; i >= 0; --i) out.push_back(i);
    return out;
}

DLLIST *unique_vertices(MESH *mesh, int32_t fields, double tolerance)
{
    DLLIST *list = nullptr;
    // The list leaves the lambda through the captured reference, because capture_stdout returns
    // the printed text, which is dropped here.
    capture_stdout([&] { list = MESH_build_unique_vertex_list(mesh, fields, tolerance); });
    return list;
}

DLLIST *unique_normals(MESH *mesh, double tolerance)
{
    DLLIST *list = nullptr;
    capture_stdout([&] { list = MESH_build_unique_normal_list(mesh, tolerance); });
    return list;
}

// The list passed in must come from the latest vertex build on this mesh, since the averaging
// looks up each corner's group by the number stored in the corner.
DLLIST *vertex_normals(MESH *mesh, DLLIST *unique)
{
    DLLIST *list = nullptr;
    capture_stdout([&] { list = MESH_build_unique_vertex_normal_list(mesh, unique); });
    return list;
}

// Releases a vertex-normal list and its one block, found at the entry of index 0.
void release_vertex_normals(DLLIST *list)
{
    void *block = nullptr;
    for (void *entry : entries_of(list)) {
        // Entry i lies at position i of one allocation, so the entry numbered 0 has the block's
        // starting address, the one pointer that can be handed to MEM_free. Its number has to be
        // read before the block is released.
        if (static_cast<VECTOR *>(entry)->index == 0) block = entry;
    }
    DLLIST_destroy(list);
    MEM_free(block);
}

void calculate_normals(MESH *mesh)
{
    capture_stdout([&] { MESH_calculate_polygon_normals(mesh); });
}

// Six square faces with a ring of their own each, so the walk meets 24 corners at 8 positions,
// every position three times.
MESH *unit_cube()
{
    MESH *mesh = MESH_construct();
    VECTOR low = vec(0, 0, 0);
    VECTOR high = vec(1, 1, 1);
    MESH_add_box(mesh, &low, &high, 0);
    return mesh;
}

// ---- polygon normals ----------------------------------------------------------

TEST(PolygonNormals, EveryPolygonGetsTheNormalOfItsFirstCorner)
{
    MESH *mesh = unit_cube();
    // The edges from the first corner have lengths 2 and 3 and meet at a right angle, so their
    // cross product has length 6. The unit-length check below therefore fails if the normal is not
    // scaled down.
    MESH_add_polygon(mesh, polygon_of({vec(0, 0, 5), vec(0, 2, 5), vec(3, 0, 5)}));
    std::string text = capture_stdout([&] { MESH_calculate_polygon_normals(mesh); });
    EXPECT_EQ(text, CLEAR + "Calculating polygon normals...");
    for (POLYGON *polygon : polygons_of(mesh)) {
        // The normal is recomputed on a duplicate, so the one stored by the mesh-wide call stays
        // as it was for the comparison. With tolerance 0 the components must be equal.
        POLYGON *copy = POLYGON_duplicate(polygon);
        POLYGON_calculate_normal(copy);
        EXPECT_EQ(VECTOR_compare(&polygon->normal, &copy->normal, 0.0), 0);
        EXPECT_DOUBLE_EQ(VECTOR_magnitude(&polygon->normal), 1.0);
        POLYGON_destroy(copy);
    }
    MESH_destroy(mesh);
}

TEST(PolygonNormals, NullMeshDoesNothing)
{
    // Unlike the list builders, which end the process on a null mesh, this call returns before it
    // prints its title.
    EXPECT_EQ(capture_stdout([] { MESH_calculate_polygon_normals(nullptr); }), "");
}

// ---- console text and empty meshes ----------------------------------------------

TEST(UniqueLists, PrintTitleAndCountEvery32Items)
{
    // 70 triangles at distinct places: 210 corners, 70 polygons.
    std::vector<POLYGON *> polygons;
    for (int i = 0; i < 70; ++i) {
        // Triangles start 10 apart and are 1 wide, so no two corners coincide and all 210 become
        // groups of their own at tolerance 0.
        double x = 10.0 * i;
        polygons.push_back(polygon_of({vec(x, 0, 0), vec(x + 1, 0, 0), vec(x, 1, 0)}));
    }
    MESH *mesh = mesh_in_order(polygons);
    calculate_normals(mesh);
    // The counter prints at each multiple of 32 corners, so 210 corners stop at 192, the next
    // multiple being 224. Five backspaces take the cursor back over the five-character number, so
    // that the next one overwrites it.
    const std::string counted210 =
        "   32\b\b\b\b\b   64\b\b\b\b\b   96\b\b\b\b\b  128\b\b\b\b\b"
        "  160\b\b\b\b\b  192\b\b\b\b\b";
    DLLIST *vertices = nullptr;
    EXPECT_EQ(capture_stdout([&] { vertices = MESH_build_unique_vertex_list(mesh, 7, 0.0); }),
              CLEAR + "Building unique vertex list..." + counted210);
    DLLIST *normals = nullptr;
    // All 70 triangles face the same way and share one normal, yet the counter reaches 64: it
    // counts the polygons visited, not the groups found.
    EXPECT_EQ(capture_stdout([&] { normals = MESH_build_unique_normal_list(mesh, 0.0); }),
              CLEAR + "Building unique normal list...   32\b\b\b\b\b   64\b\b\b\b\b");
    DLLIST *averaged = nullptr;
    // Building the normal list in between does no harm to the corner numbers this call relies on,
    // because that list numbers the polygons' normals and not their vertices.
    EXPECT_EQ(capture_stdout([&] { averaged = MESH_build_unique_vertex_normal_list(mesh, vertices); }),
              CLEAR + "Building unique vertex normal list..." + counted210);
    release_vertex_normals(averaged);
    DLLIST_destroy(normals);
    DLLIST_destroy(vertices);
    MESH_destroy(mesh);
}

TEST(UniqueListsDeathTest, EmptyMeshGivesEmptyListsAndNoVertexNormals)
{
    MESH *mesh = MESH_construct();
    // A non-null marker that is not dereferenced. If the lists started out null, the checks for
    // null below would pass even when the builders' results were never assigned.
    DLLIST *vertices = reinterpret_cast<DLLIST *>(1);
    DLLIST *normals = reinterpret_cast<DLLIST *>(1);
    EXPECT_EQ(capture_stdout([&] { vertices = MESH_build_unique_vertex_list(mesh, 31, 0.5); }),
              CLEAR + "Building unique vertex list...");
    EXPECT_EQ(capture_stdout([&] { normals = MESH_build_unique_normal_list(mesh, 0.5); }),
              CLEAR + "Building unique normal list...");
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(normals, nullptr);
    // The vertex list of an empty mesh is a null pointer, which the averaging cannot tell from a
    // missing list. An empty mesh therefore ends in the fatal report and not in an empty result.
    EXPECT_FATAL(MESH_build_unique_vertex_normal_list(mesh, vertices),
                 "MESH_build_unique_vertex_normal_list: invalid unique_vertex_list pointer.");
    MESH_destroy(mesh);
}

TEST(UniqueListsDeathTest, NullMeshIsFatal)
{
    VERTEX *lone = vertex_at(0, 0, 0);
    // A list with one entry keeps the list argument valid, so the null mesh is the one fault the
    // averaging call can report.
    DLLIST *list = DLLIST_add_entry(nullptr, lone);
    EXPECT_FATAL(MESH_build_unique_vertex_list(nullptr, 7, 0.0),
                 "MESH_build_unique_vertex_list: input pointer is NULL.");
    EXPECT_FATAL(MESH_build_unique_normal_list(nullptr, 0.0), "MESH_build_unique_normal_list: input pointer is NULL.");
    EXPECT_FATAL(MESH_build_unique_vertex_normal_list(nullptr, list),
                 "MESH_build_unique_vertex_normal_list: MESH pointer is NULL.");
    // Destroying the list releases its nodes but not the vertex they point to, which is destroyed
    // separately.
    DLLIST_destroy(list);
    VERTEX_destroy(lone);
}

// ---- unique vertex list -----------------------------------------------------------

TEST(UniqueVertexList, CubeHasEightCornersNumberedInWalkOrder)
{
    MESH *mesh = unit_cube();
    DLLIST *list = unique_vertices(mesh, VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z, 0.0);
    ASSERT_EQ(DLLIST_length(list), 8);
    EXPECT_EQ(entry_numbers<VERTEX>(list), countdown(8));

    // Each position has one number, numbers follow first appearance, and the
    // entry of number i is the first corner that got it.
    std::map<std::tuple<double, double, double>, int32_t> number_of;
    // Indexed by group number. Its size is the next unused number: with three positions met so
    // far, a fourth must be given 3.
    std::vector<VERTEX *> first_of;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            auto key = std::make_tuple(vertex->position.x, vertex->position.y, vertex->position.z);
            auto found = number_of.find(key);
            if (found == number_of.end()) {
                EXPECT_EQ(vertex->index, static_cast<int32_t>(first_of.size()));
                number_of[key] = vertex->index;
                first_of.push_back(vertex);
            } else {
                EXPECT_EQ(vertex->index, found->second);
            }
        });
    });
    // Reversed because the list holds the newest representative first. Comparing pointers also
    // proves that the entries are the mesh's own corners and not copies.
    std::vector<void *> expected(first_of.rbegin(), first_of.rend());
    EXPECT_EQ(entries_of(list), expected);
    DLLIST_destroy(list);
    MESH_destroy(mesh);
}

// Two corners compared in the x field (the others are equal): do they share a group?
struct PairCase {
    const char *name;
    // The low five bits select x, y, z, u and v, from 1 for x up to 16 for v. Higher bits are
    // ignored, so 0xffffffe0 selects nothing and 0xffffff01 selects x alone.
    int32_t fields;
    double tolerance;
    double first, second;
    bool shared;
};

// The rule is that the rounded difference must satisfy |a - b| <= tolerance, written so that a NaN
// on either side means no agreement. With no field selected there is nothing to compare, so all
// corners agree, even under a NaN tolerance.
TEST(UniqueVertexList, PairsAgreeOnlyWhenTheFloatingPointDifferenceIsWithinTolerance)
{
    // In doubles 0.3 - 0.2 comes out just under 0.1 and 0.8 - 0.7 just over it, so the first pair
    // is shared and the second is not. INF - INF is NaN and fails, while INF - (-INF) is INF and
    // passes an infinite tolerance. 1.7e308 + 1.7e308 overflows to INF, past DBL_MAX, but 1.6e308
    // stays below it. Near 1e15 neighbouring doubles are 0.125 apart.
    const PairCase cases[] = {
        {"equal at zero tolerance", 7, 0.0, 1.5, 1.5, true},
        {"minus zero equals zero", 7, 0.0, 0.0, -0.0, true},
        {"minus zero tolerance is zero", 7, -0.0, 2.0, 2.0, true},
        {"one step apart at zero tolerance", 7, 0.0, 1.0, std::nextafter(1.0, 2.0), false},
        {"tie at the tolerance", 7, 0.25, 0.0, 0.25, true},
        {"just past the tolerance", 7, 0.25, 0.0, std::nextafter(0.25, 1.0), false},
        {"rounded difference under a decimal tolerance", 7, 0.1, 0.2, 0.3, true},
        {"rounded difference over a decimal tolerance", 7, 0.1, 0.7, 0.8, false},
        {"NaN never agrees", 7, INF, NaN, NaN, false},
        {"NaN in an unselected field", 6, 0.0, NaN, 7.0, true},
        {"infinity does not equal itself", 7, INF, INF, INF, false},
        {"opposite infinities at infinite tolerance", 7, INF, INF, -INF, true},
        {"anything finite at infinite tolerance", 7, INF, -1e308, 1e308, true},
        {"infinity against a finite value", 7, DBL_MAX, INF, 0.0, false},
        {"difference that overflows", 7, DBL_MAX, -1.7e308, 1.7e308, false},
        {"huge difference within a huge tolerance", 7, DBL_MAX, -8e307, 8e307, true},
        {"negative tolerance", 7, -1.0, 3.0, 3.0, false},
        {"NaN tolerance", 7, NaN, 3.0, 3.0, false},
        {"NaN tolerance without fields", 0, NaN, 3.0, 4.0, true},
        {"only high bits set", static_cast<int32_t>(0xffffffe0u), 0.0, 3.0, 4.0, true},
        {"high bits beside x", static_cast<int32_t>(0xffffff01u), 0.0, 3.0, 4.0, false},
        {"tiny tolerance", 7, 1e-300, 1e-300, 2e-300, true},
        {"least subnormal tolerance, tie", 7, 5e-324, 0.0, 5e-324, true},
        {"least subnormal tolerance, past it", 7, 5e-324, 0.0, 1e-323, false},
        {"large coordinates, tie", 7, 1.0, 1e15, 1e15 + 1.0, true},
        {"large coordinates, past the tie", 7, 1.0, 1e15, 1e15 + 1.125, false},
        {"large coordinates, tolerance under their spacing", 7, 1e-12, 1e15, 1e15 + 0.125, false},
        {"large coordinates, tolerance of their spacing", 7, 0.125, 1e15, 1e15 + 0.125, true},
    };
    for (const PairCase &c : cases) {
        SCOPED_TRACE(c.name);
        // y and z are equal in both corners, so x alone decides whether the second one joins the
        // first.
        MESH *mesh = mesh_of_corners({corner(c.first, 1, 2), corner(c.second, 1, 2)});
        DLLIST *list = unique_vertices(mesh, c.fields, c.tolerance);
        // The first corner walked opens group 0. The second gets 0 if it joins and 1 if it opens a
        // group of its own.
        EXPECT_EQ(corner_indices(mesh), (c.shared ? std::vector<int32_t>{0, 0} : std::vector<int32_t>{0, 1}));
        EXPECT_EQ(DLLIST_length(list), c.shared ? 1 : 2);
        DLLIST_destroy(list);
        MESH_destroy(mesh);
    }
}

struct TextureCase {
    const char *name;
    int32_t fields;
    bool first_textured;
    double first_u, first_v;
    bool second_textured;
    double second_u, second_v;
    bool shared;
};

// Agreement is not symmetric here: the representative's bit decides whether u and v count, and the
// bit of the corner being placed plays no part. A textured representative with u = 0 therefore
// rejects an untextured corner with u = 0.5, but with the roles swapped the corner joins.
TEST(UniqueVertexList, TextureFieldsFollowTheRepresentativesTextureBit)
{
    const TextureCase cases[] = {
        {"different u on a textured representative", 31, true, 0, 0, true, 0.5, 0, false},
        {"same u and v", 31, true, 0.5, 0.25, true, 0.5, 0.25, true},
        {"untextured representative ignores u and v", 31, false, 0, 0, true, 0.5, 0.5, true},
        {"corner without the bit is compared all the same", 31, true, 0, 0, false, 0.5, 0, false},
        {"corner without the bit, equal values", 31, true, 0.5, 0, false, 0.5, 0, true},
        {"v only: u may differ", 7 | VERTEX_FIELD_V, true, 0, 0, true, 0.5, 0, true},
        {"v only: v differs", 7 | VERTEX_FIELD_V, true, 0, 0, true, 0, 0.5, false},
        {"u and v without position", VERTEX_FIELD_U | VERTEX_FIELD_V, true, 1, 1, true, 1, 1, true},
        {"texture fields not selected", 7, true, 0, 0, true, 0.5, 0.5, true},
    };
    for (const TextureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both corners sit at the same position, so at tolerance 0 only u, v and the texture bit
        // can part them.
        MESH *mesh = mesh_of_corners({corner(1, 2, 3, c.first_textured, c.first_u, c.first_v),
                                      corner(1, 2, 3, c.second_textured, c.second_u, c.second_v)});
        DLLIST *list = unique_vertices(mesh, c.fields, 0.0);
        EXPECT_EQ(corner_indices(mesh), (c.shared ? std::vector<int32_t>{0, 0} : std::vector<int32_t>{0, 1}));
        DLLIST_destroy(list);
        MESH_destroy(mesh);
    }
}

TEST(UniqueVertexList, ACornerNearSeveralRepresentativesJoinsTheNewest)
{
    // x only, tolerance 1: 0.75 lies within reach of 0 and of 1.5.
    MESH *line = mesh_of_corners({corner(0, 0, 0), corner(1.5, 9, 9), corner(0.75, 5, 5), corner(0.2, 0, 0)});
    DLLIST *list = unique_vertices(line, VERTEX_FIELD_X, 1.0);
    // The last corner, 0.2, is 1.3 from the representative 1.5 and so falls back to 0. It is also
    // only 0.55 from 0.75, but that corner joined a group and never became a representative, so
    // nothing is compared with it.
    EXPECT_EQ(corner_indices(line), (std::vector<int32_t>{0, 1, 1, 0}));
    DLLIST_destroy(list);
    MESH_destroy(line);

    // The newer of an untextured and a textured representative wins, whichever it is.
    MESH *mixed = mesh_of_corners({
        corner(2.0, 0, 0, false, 0, 0), // 0, untextured
        corner(2.6, 0, 0, true, 1, 1),  // 1, textured: too far from 0
        corner(2.3, 0, 0, true, 1, 1),  // near both: the newer, 1
        corner(2.3, 0, 0, true, 4, 4),  // its u and v rule out 1: 0
        corner(5.0, 0, 0, true, 1, 1),  // 2, textured
        corner(5.6, 0, 0, false, 1, 1), // 3, untextured: too far from 2
        corner(5.3, 0, 0, false, 1, 1), // near both: the newer, 3
        corner(5.3, 0, 0, false, 7, 7), // 3 ignores u and v: 3
    });
    // The same tolerance of 0.5 applies to u and v: 4 against 1 rules out group 1, and the search
    // goes on to older entries instead of opening a group.
    list = unique_vertices(mixed, 31, 0.5);
    EXPECT_EQ(corner_indices(mixed), (std::vector<int32_t>{0, 1, 1, 0, 2, 3, 3, 3}));
    DLLIST_destroy(list);
    MESH_destroy(mixed);
}

// ---- randomized comparison with the plain search ------------------------------------

// Value palettes that make ties, near-ties, signed zeros, non-finite values and
// extreme magnitudes common.
enum class Palette { quarters, tenths, specials, wide, far_lattice };

double draw(Palette palette, std::mt19937 &random)
{
    // Gives 0 to n - 1. The remainder needs n to be at least 1.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    switch (palette) {
    case Palette::quarters:
        // Multiples of 0.25 from -1.5 to 1.5. They are exact in binary, so differences hit
        // tolerances of 0.25 and 0.5 exactly.
        return 0.25 * (pick(13) - 6);
    case Palette::tenths: {
        double value = 0.1 * (pick(11) - 5);
        // One value in four is moved up to the next double, so pairs land just inside or just
        // outside a tolerance of 0.1.
        return pick(4) == 0 ? std::nextafter(value, INF) : value;
    }
    case Palette::specials: {
        const double values[] = {0.0,    -0.0,   NaN,  INF, -INF,  1e300, -1e300,  1.5e300,
                                 5e-324, 1e-300, 0.25, 0.5, -0.25, 1.0,   DBL_MAX, -DBL_MAX};
        // The bound has to equal the number of values in the array above; a larger one would read
        // past its end.
        return values[pick(16)];
    }
    case Palette::wide: {
        std::uniform_real_distribution<double> spread(-1e6, 1e6);
        // Kept between calls and therefore between meshes, so the values of this palette depend on
        // earlier draws as well as on the seed. It starts as zeros.
        static double recent[8] = {};
        // About two draws in three stay within 2e-7 of an earlier value, in steps of 1e-7.
        // Independent draws over a range of two million would hardly ever come near the 1e-7
        // tolerance.
        double value = pick(3) == 0 ? spread(random) : recent[pick(8)] + 1e-7 * (pick(5) - 2);
        recent[pick(8)] = value;
        return value;
    }
    case Palette::far_lattice:
        // The doubles around 1e15 are 0.125 apart, so these 17 values are neighbouring doubles,
        // with none between them.
        return 1e15 + 0.125 * (pick(17) - 8);
    }
    // Each palette returns from its own case, so control gets here only for a value outside the
    // enumeration.
    return 0.0;
}

MESH *random_mesh(Palette palette, unsigned seed, int polygons)
{
    std::mt19937 random(seed);
    std::vector<POLYGON *> list;
    for (int p = 0; p < polygons; ++p) {
        POLYGON *polygon = POLYGON_construct();
        // One to five corners. Rings of one or two corners do no harm, because the normals are
        // drawn below and not computed from the shape.
        int sides = 1 + static_cast<int>(random() % 5);
        for (int s = 0; s < sides; ++s) {
            // C++ leaves the order in which these arguments are evaluated open, so one seed can
            // give different corners under different compilers. The tests allow for that by
            // comparing two builds of the same mesh and not fixed numbers.
            VERTEX *vertex = corner(draw(palette, random), draw(palette, random), draw(palette, random),
                                    random() % 2 == 0, draw(palette, random), draw(palette, random));
            POLYGON_add_vertex(polygon, vertex, polygon->vertices);
        }
        // Arbitrary values, neither of unit length nor related to the corners, so the normal list
        // meets the same ties and special values as the vertex list.
        VECTOR_initialize(&polygon->normal, draw(palette, random), draw(palette, random), draw(palette, random));
        list.push_back(polygon);
    }
    return mesh_in_order(list);
}

const Palette PALETTES[] = {Palette::quarters, Palette::tenths, Palette::specials, Palette::wide, Palette::far_lattice};
// Includes tolerances that nothing can satisfy: under NaN or -1.0 every corner opens its own group
// as soon as one field is selected.
const double TOLERANCES[] = {0.0, -0.0, 0.25, 0.5, 0.1, 0.125, 1e-7, 1e-300, 5e-324, 1e300, DBL_MAX, INF, NaN, -1.0};

// Builds the list with the library and with the plain search and compares
// every corner's group number and the lists' entries and order.
void expect_vertex_list_as_reference(MESH *mesh, int32_t fields, double tolerance)
{
    SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance << " fields " << fields);
    DLLIST *expected = reference_unique_vertex_list(mesh, fields, tolerance);
    // Copied out now because the library build on the next line rewrites the same index fields.
    // Read any later, the library's numbers would be compared with themselves.
    std::vector<int32_t> expected_indices = corner_indices(mesh);
    DLLIST *built = unique_vertices(mesh, fields, tolerance);
    EXPECT_EQ(corner_indices(mesh), expected_indices);
    // Equal pointers in equal order mean that both searches chose the same corners as
    // representatives, which the numbers alone do not show.
    EXPECT_EQ(entries_of(built), entries_of(expected));
    DLLIST_destroy(built);
    DLLIST_destroy(expected);
}

// The same for the unique normal list and the polygons' normal numbers.
void expect_normal_list_as_reference(MESH *mesh, double tolerance)
{
    SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance);
    DLLIST *expected = reference_unique_normal_list(mesh, tolerance);
    std::vector<int32_t> expected_indices = normal_indices(mesh);
    DLLIST *built = unique_normals(mesh, tolerance);
    EXPECT_EQ(normal_indices(mesh), expected_indices);
    EXPECT_EQ(entries_of(built), entries_of(expected));
    DLLIST_destroy(built);
    DLLIST_destroy(expected);
}

TEST(UniqueVertexList, MatchesThePlainSearchOnRandomMeshes)
{
    std::vector<int32_t> selections;
    // All 32 combinations of the five fields, followed by two masks that also set bits outside
    // them.
    for (int32_t fields = 0; fields < 32; ++fields) selections.push_back(fields);
    selections.push_back(-1);
    selections.push_back(static_cast<int32_t>(0x40000000 | 0x20 | VERTEX_FIELD_Y | VERTEX_FIELD_U));
    unsigned seed = 1;
    for (Palette palette : PALETTES) {
        for (double tolerance : TOLERANCES) {
            // Sixty polygons have at most 300 corners, which keeps the quadratic search
            // affordable: each of the 70 meshes is built 34 times by both searches.
            MESH *mesh = random_mesh(palette, seed++, 60);
            SCOPED_TRACE(::testing::Message() << "palette " << static_cast<int>(palette));
            for (int32_t fields : selections) expect_vertex_list_as_reference(mesh, fields, tolerance);
            MESH_destroy(mesh);
        }
    }
}

// A larger mesh with dense clusters: many corners share buckets and reach
// across cell boundaries.
TEST(UniqueVertexList, MatchesThePlainSearchOnDenseClusters)
{
    std::mt19937 random(99);
    std::uniform_int_distribution<int> cluster(0, 40);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<VERTEX *> corners;
    for (int i = 0; i < 3000; ++i) {
        // Cluster centres lie 0.5 apart and the jitter reaches 0.3 either way, so neighbouring
        // clusters overlap by 0.1 and groups can form across them.
        double base = 0.5 * cluster(random);
        corners.push_back(corner(base + jitter(random), base + jitter(random), jitter(random), i % 3 != 0,
                                 jitter(random), jitter(random)));
    }
    MESH *mesh = mesh_of_corners(corners);
    for (double tolerance : {0.1, 0.3, 0.05}) {
        // 24 selects u and v without a position, and 9 selects x and u.
        for (int32_t fields : {1, 3, 7, 31, 24, 9}) expect_vertex_list_as_reference(mesh, fields, tolerance);
    }
    MESH_destroy(mesh);
}

// Thousands of groups at tolerance 0: positions come back both soon after
// they were first met and long after, some carry signed zeros, infinities
// or NaN, and in a second mesh polygons from the middle of the walk on are
// held twice.
std::vector<POLYGON *> tolerance_zero_polygons(unsigned seed, int count)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto coordinate = [&]() {
        switch (pick(40)) {
        case 0:
            return -0.0;
        case 1:
            return NaN;
        case 2:
            return pick(2) == 0 ? INF : -INF;
        default:
            // Multiples of 0.5 from -500 to 500, so repeated positions are exact and agree at
            // tolerance 0.
            return 0.5 * (pick(2001) - 1000);
        }
    };
    std::vector<std::array<double, 3>> met;
    std::vector<POLYGON *> polygons;
    for (int p = 0; p < count; ++p) {
        POLYGON *polygon = POLYGON_construct();
        for (int s = 0; s < 3; ++s) {
            std::array<double, 3> position{};
            int choice = pick(10);
            // Four in ten corners take a new position, four in ten repeat one of the latest 40,
            // and two in ten repeat any earlier one. The test for an empty history also keeps pick
            // from dividing by zero.
            if (met.empty() || choice < 4) {
                position = {coordinate(), coordinate(), coordinate()};
                met.push_back(position);
            } else if (choice < 8) {
                // Counts back from the newest position, 0 being the newest. The limit of 40
                // shrinks to the history's length while that is shorter.
                int back = pick(std::min(40, static_cast<int>(met.size())));
                position = met[met.size() - 1 - static_cast<size_t>(back)];
            } else {
                position = met[static_cast<size_t>(pick(static_cast<int>(met.size())))];
            }
            // Zeros of either sign at the same place agree.
            for (double &value : position) {
                // The comparison with 0.0 holds for both signs, so about half of all zeros change
                // sign without leaving their group. A lookup that worked on the raw bits would
                // split them.
                if (value == 0.0 && pick(2) == 0) value = -value;
            }
            POLYGON_add_vertex(polygon, corner(position[0], position[1], position[2]), polygon->vertices);
        }
        polygons.push_back(polygon);
    }
    return polygons;
}

TEST(UniqueVertexList, MatchesThePlainSearchAtToleranceZeroOverManyGroups)
{
    auto compare = expect_vertex_list_as_reference;
    MESH *mesh = mesh_in_order(tolerance_zero_polygons(2024, 4000));
    // With fields 0 nothing is compared and all corners fall into one group, the opposite extreme
    // to the thousands of groups under 7.
    for (int32_t fields : {7, 5, 2, 0}) compare(mesh, fields, 0.0);
    compare(mesh, 7, -0.0);
    MESH_destroy(mesh);

    std::vector<POLYGON *> walk = tolerance_zero_polygons(2025, 4000);
    // Appends the same 500 polygon pointers again at the end of the walk. A corner with a NaN does
    // not agree even with itself, so when that field is selected its second visit gives it a new
    // number and a second list entry.
    for (size_t i = 2000; i < 3000; i += 2) walk.push_back(walk[i]);
    MESH *held = mesh_in_order(walk);
    for (int32_t fields : {7, 3}) compare(held, fields, 0.0);
    MESH_destroy(held);
}

// Meshes large enough to be read ahead on helper threads, with rings of one
// to nine corners (so that some chunks of polygons hold more corners than a
// chunk's room), specials, and polygons held twice: the numbers, the list
// and every byte of the console text are those of the plain search.
TEST(UniqueVertexList, LargeMeshesMatchThePlainSearchAtToleranceZero)
{
    std::mt19937 random(31);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto coordinate = [&]() {
        switch (pick(200)) {
        case 0:
            return -0.0;
        case 1:
            return NaN;
        case 2:
            return INF;
        default:
            // Nine finite values per axis allow at most 729 finite positions, so most corners join
            // a group and the reference list stays short enough to search for some hundred
            // thousand corners.
            return 0.5 * pick(9);
        }
    };
    std::vector<POLYGON *> walk;
    for (int p = 0; p < 24000; ++p) {
        // Triangles first, then rings of any size up to nine.
        int sides = p < 12000 ? 3 : 1 + pick(9);
        POLYGON *polygon = POLYGON_construct();
        for (int s = 0; s < sides; ++s) {
            POLYGON_add_vertex(polygon, corner(coordinate(), coordinate(), coordinate()), polygon->vertices);
        }
        walk.push_back(polygon);
    }
    // Adds 1429 repeated polygons. The 24000 rings hold about 96000 corners and the repeats about
    // 5000 more, which takes the total past the 100000 asserted below.
    for (size_t i = 5000; i < 15000; i += 7) walk.push_back(walk[i]);
    MESH *mesh = mesh_in_order(walk);
    // Used for its length alone: it counts corners visited, so those of a polygon held twice count
    // twice, as they do in the progress counter.
    size_t corners = corner_indices(mesh).size();
    ASSERT_GT(corners, 100000u);

    std::string console = CLEAR + "Building unique vertex list...";
    for (size_t count = 32; count <= corners; count += 32) {
        char number[32];
        std::snprintf(number, sizeof number, "%5d\b\b\b\b\b", static_cast<int>(count));
        console += number;
    }
    for (int32_t fields : {7, 5, 0}) {
        SCOPED_TRACE(fields);
        DLLIST *expected = reference_unique_vertex_list(mesh, fields, 0.0);
        std::vector<int32_t> expected_indices = corner_indices(mesh);
        DLLIST *built = nullptr;
        EXPECT_EQ(capture_stdout([&] { built = MESH_build_unique_vertex_list(mesh, fields, 0.0); }), console);
        EXPECT_EQ(corner_indices(mesh), expected_indices);
        EXPECT_EQ(entries_of(built), entries_of(expected));
        DLLIST_destroy(built);
        DLLIST_destroy(expected);
    }
    MESH_destroy(mesh);
}

// Corners in columns of x far apart, each corner within a few tolerances
// of its column, with ties at exactly the tolerance, textured or not, and a
// few between the columns: the list settled in slabs on threads is the one
// walk's, number for number.
struct SlabCase {
    const char *name;
    int32_t fields;
    double tolerance;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SlabCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const SlabCase &row, std::ostream *out)
{
    *out << row.name;
}

class UniqueSlabs : public ::testing::TestWithParam<SlabCase> {};

TEST_P(UniqueSlabs, SettleAsOneWalkDoes)
{
    const SlabCase &row = GetParam();
    const double t = row.tolerance;
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Corners at 0 and t tie at the tolerance while those at -t and t do not agree, so which
    // corners share a group depends on which became a representative first. That makes the outcome
    // sensitive to the order in which corners are settled.
    const double offsets[] = {0.0, t, -t, 0.5 * t, 2 * t, -2 * t};
    std::vector<POLYGON *> walk;
    for (int p = 0; p < 30000; ++p) {
        POLYGON *polygon = POLYGON_construct();
        for (int s = 0; s < 3; ++s) {
            // Now and then a corner halfway between columns, where a slab
            // border would otherwise go.
            double x = 3.0 * pick(120) + (pick(50) == 0 ? 1.5 : 0.0) + offsets[pick(6)];
            double y = t * pick(5), z = t * pick(3);
            bool textured = pick(4) != 0;
            POLYGON_add_vertex(polygon, corner(x, y, z, textured, t * pick(3), 0.25 * pick(2)), polygon->vertices);
        }
        walk.push_back(polygon);
    }
    MESH *mesh = mesh_in_order(walk);
    auto build = [&] {
        DLLIST *list = nullptr;
        std::string text = capture_stdout([&] { list = MESH_build_unique_vertex_list(mesh, row.fields, t); });
        // Everything compared is copied into the tuple before the list goes. Both runs build the
        // same mesh, so the entry pointers can be compared directly.
        auto outcome = std::make_tuple(text, corner_indices(mesh), entries_of(list));
        DLLIST_destroy(list);
        return outcome;
    };
    // The run held to one core gives the expected outcome and the unrestricted run below must
    // match it in console text, numbers and entries.
    auto alone = on_one_core(build);
    EXPECT_EQ(build(), alone);
    // Fewer entries than corners shows that corners did share groups; if all were distinct, the
    // comparison above would prove little.
    EXPECT_LT(std::get<2>(alone).size(), std::get<1>(alone).size());
    MESH_destroy(mesh);
}

// The rows' names become part of the test names, so they have to be unique and made of letters,
// digits or underscores. The fields value 17 is x (1) plus v (16).
INSTANTIATE_TEST_SUITE_P(Fields, UniqueSlabs,
                         ::testing::Values(SlabCase{"PositionsAndTexture", 31, 1e-6}, SlabCase{"Positions", 7, 0.25},
                                           SlabCase{"XAndV", 17, 0.125}),
                         [](const ::testing::TestParamInfo<SlabCase> &info) { return info.param.name; });

// A polygon the mesh holds twice is walked twice: its corners then meet
// themselves as representatives, and a representative's number can change
// under the corners that joined it earlier.
TEST(UniqueLists, PolygonsHeldTwiceMatchThePlainSearch)
{
    for (Palette palette : {Palette::quarters, Palette::tenths}) {
        MESH *mesh = random_mesh(palette, 77, 40);
        std::vector<POLYGON *> held = polygons_of(mesh);
        // Suppose textured A (number 0) and untextured B (number 1) share a position but differ in
        // u. On A's second visit B is the newer entry and ignores u, so A joins it and its number
        // turns from 0 to 1. Corners that joined A before keep 0, and later ones that join A get
        // 1.
        for (size_t i = 0; i < held.size(); i += 3) MESH_add_polygon(mesh, held[i]);
        for (double tolerance : {0.0, 0.25, 0.5}) {
            for (int32_t fields : {1, 7, 31}) expect_vertex_list_as_reference(mesh, fields, tolerance);
            expect_normal_list_as_reference(mesh, tolerance);
        }
        MESH_destroy(mesh);
    }
}

// ---- unique normal list -------------------------------------------------------------

TEST(UniqueNormalList, CubeHasSixNormals)
{
    MESH *mesh = unit_cube();
    calculate_normals(mesh);
    DLLIST *list = unique_normals(mesh, 1e-9);
    EXPECT_EQ(normal_indices(mesh), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    std::vector<void *> expected;
    // Inserting at the front reverses the walk order to match the list. The entries point at the
    // normals inside the polygons, so the list must not be used after the mesh is destroyed.
    for (POLYGON *polygon : polygons_of(mesh)) expected.insert(expected.begin(), &polygon->normal);
    EXPECT_EQ(entries_of(list), expected);
    DLLIST_destroy(list);
    MESH_destroy(mesh);
}

TEST(UniqueNormalList, NormalsAgreeWithinTheToleranceInclusive)
{
    struct NormalCase {
        const char *name;
        double tolerance;
        double y;
        bool shared;
    } const cases[] = {
        {"tie at the tolerance", 0.25, 0.25, true},
        {"just past it", 0.25, std::nextafter(0.25, 1.0), false},
        {"NaN component", INF, NaN, false},
    };
    for (const NormalCase &c : cases) {
        SCOPED_TRACE(c.name);
        POLYGON *first = polygon_of({vec(0, 0, 0)});
        POLYGON *second = polygon_of({vec(0, 0, 0)});
        // Set by hand, since a polygon with one corner has no shape to compute a normal from. Both
        // normals have x = 0 and z = 1, which leaves y to decide.
        VECTOR_initialize(&first->normal, 0, 0, 1);
        VECTOR_initialize(&second->normal, 0, c.y, 1);
        MESH *mesh = mesh_in_order({first, second});
        DLLIST *list = unique_normals(mesh, c.tolerance);
        EXPECT_EQ(normal_indices(mesh), (c.shared ? std::vector<int32_t>{0, 0} : std::vector<int32_t>{0, 1}));
        DLLIST_destroy(list);
        MESH_destroy(mesh);
    }
}

TEST(UniqueNormalList, MatchesThePlainSearchOnRandomMeshes)
{
    unsigned seed = 500;
    for (Palette palette : PALETTES) {
        for (double tolerance : TOLERANCES) {
            SCOPED_TRACE(::testing::Message() << "palette " << static_cast<int>(palette));
            // One normal per polygon gives the quadratic search just 300 items, so a mesh can be
            // larger here than in the vertex test.
            MESH *mesh = random_mesh(palette, seed++, 300);
            expect_normal_list_as_reference(mesh, tolerance);
            MESH_destroy(mesh);
        }
    }
}

// ---- unique vertex-normal list ---------------------------------------------------------

TEST(UniqueVertexNormalList, CubeCornersAverageThreeFaceNormalsInOneBlock)
{
    MESH *mesh = unit_cube();
    calculate_normals(mesh);
    DLLIST *unique = unique_vertices(mesh, 7, 0.0);
    DLLIST *list = vertex_normals(mesh, unique);
    ASSERT_EQ(DLLIST_length(list), 8);
    EXPECT_EQ(entry_numbers<VECTOR>(list), countdown(8));

    // Entry i sits at position i of the block that starts at entry 0.
    std::vector<void *> entries = entries_of(list);
    auto *block = static_cast<VECTOR *>(entries.back());
    // The head is entry 7 and the tail entry 0, so entries[0] must be &block[7] and entries[7]
    // must be &block[0].
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(entries[static_cast<size_t>(7 - i)], &block[i]);

    // Each points out of the cube through its corner, with length 1/sqrt(3).
    for (void *entry : entries_of(unique)) {
        auto *vertex = static_cast<VERTEX *>(entry);
        // The averaged normals carry the numbers of the unique vertices, so a corner's index leads
        // straight to its normal in the block.
        VECTOR *normal = &block[vertex->index];
        EXPECT_EQ(normal->type, VECTOR_TYPE);
        EXPECT_EQ(normal->count, 0);
        // Three perpendicular unit normals add up to a vector of length sqrt(3), and dividing by
        // three leaves 1/sqrt(3), about 0.577. The average is not scaled back to unit length.
        EXPECT_NEAR(VECTOR_magnitude(normal), 1.0 / std::sqrt(3.0), 1e-12);
        // For a corner at x = 1 this is 0.5 * 2 / 3 = 1/3, and for x = 0 it is -1/3: of the three
        // faces only one has a normal along x.
        EXPECT_NEAR(normal->x, (vertex->position.x - 0.5) * 2.0 / 3.0, 1e-12);
        EXPECT_NEAR(normal->y, (vertex->position.y - 0.5) * 2.0 / 3.0, 1e-12);
        EXPECT_NEAR(normal->z, (vertex->position.z - 0.5) * 2.0 / 3.0, 1e-12);
    }
    release_vertex_normals(list);
    DLLIST_destroy(unique);
    MESH_destroy(mesh);
}

TEST(UniqueVertexNormalList, EachCornerCountsOnce)
{
    // Three triangles around one shared corner at the origin, two of them in
    // the same plane: the average weighs that plane twice.
    MESH *mesh = mesh_in_order({polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)}),
                                polygon_of({vec(0, 0, 0), vec(0, -1, 0), vec(1, 0, 0)}),
                                polygon_of({vec(0, 0, 0), vec(0, 0, 1), vec(0, 1, 0)})});
    calculate_normals(mesh);
    DLLIST *unique = unique_vertices(mesh, 7, 0.0);
    DLLIST *list = vertex_normals(mesh, unique);
    // The origin is the first corner walked and so has number 0, which puts its normal at the tail
    // of the list.
    auto *origin = static_cast<VECTOR *>(entries_of(list).back());
    std::vector<VECTOR> normals;
    for (POLYGON *polygon : polygons_of(mesh)) normals.push_back(polygon->normal);
    // Two of the three normals are equal, so the average has size 2/3 along z and 1/3 along x.
    // Counting each distinct normal once would give 1/2 for both.
    EXPECT_DOUBLE_EQ(origin->x, (normals[0].x + normals[1].x + normals[2].x) / 3);
    EXPECT_DOUBLE_EQ(origin->y, (normals[0].y + normals[1].y + normals[2].y) / 3);
    EXPECT_DOUBLE_EQ(origin->z, (normals[0].z + normals[1].z + normals[2].z) / 3);
    release_vertex_normals(list);
    DLLIST_destroy(unique);
    MESH_destroy(mesh);
}

TEST(UniqueVertexNormalListDeathTest, ListsThatDoNotFitTheMeshAreFatal)
{
    MESH *mesh = unit_cube();
    calculate_normals(mesh);
    DLLIST *unique = unique_vertices(mesh, 7, 0.0);
    VERTEX *spare = vertex_at(9, 9, 9);
    // The new node goes in front of the existing ones and shares them, so unique still works as
    // the eight-entry list while longer has nine. Destroying longer releases all the nodes, and
    // unique must not be destroyed as well.
    DLLIST *longer = DLLIST_add_entry(unique, spare);
    VERTEX *probe = polygons_of(mesh)[3]->vertices->next;

    EXPECT_FATAL(MESH_build_unique_vertex_normal_list(mesh, nullptr),
                 "MESH_build_unique_vertex_normal_list: invalid unique_vertex_list pointer.");
    EXPECT_FATAL(MESH_build_unique_vertex_normal_list(mesh, longer),
                 "MESH_build_unique_vertex_normal_list: unused vertex in list");
    // Valid numbers for eight entries run from 0 to 7, so these are one below the range, one just
    // past it and one far beyond it.
    for (int32_t bad : {-1, 8, 1 << 30}) {
        SCOPED_TRACE(bad);
        EXPECT_FATAL(
            {
                probe->index = bad;
                MESH_build_unique_vertex_normal_list(mesh, unique);
            },
            "MESH_build_unique_vertex_normal_list: invalid unique vertex index!");
    }
    DLLIST_destroy(longer);
    VERTEX_destroy(spare);
    MESH_destroy(mesh);
}

// The whole console text up to the fatal report: the argument checks come
// before the title, a corner's index is checked during the walk, and unused
// entries only after it, so the first fault in that order is the one reported.
TEST(UniqueVertexNormalListDeathTest, FaultsAreReportedInTheOrderTheyAreChecked)
{
    MESH *mesh = unit_cube();
    calculate_normals(mesh);
    DLLIST *unique = unique_vertices(mesh, 7, 0.0);
    VERTEX *spare = vertex_at(9, 9, 9);
    DLLIST *longer = DLLIST_add_entry(unique, spare);
    // The ring is circular, so the vertex before the first is the last corner of the last polygon.
    // The walk reaches it at the very end, and its fault must still be reported ahead of the
    // unused entry.
    VERTEX *last = polygons_of(mesh).back()->vertices->prev;
    const std::string title = CLEAR + "Building unique vertex normal list...";
    struct OrderCase {
        const char *name;
        bool null_mesh;
        DLLIST *list;
        bool bad_index;
        std::string before;
        const char *message;
    } const cases[] = {
        {"null mesh and null list", true, nullptr, false, "", "MESH pointer is NULL."},
        {"null list", false, nullptr, false, "", "invalid unique_vertex_list pointer."},
        {"index past the list on the last corner, and an unused entry", false, longer, true, title,
         "invalid unique vertex index!"},
        {"unused entry", false, longer, false, title, "unused vertex in list"},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string report = c.before + "\n\n   ERROR: MESH_build_unique_vertex_normal_list: " + c.message +
                             "\n\n   exiting program...\n";
        // The statement runs in a child process, so the changed index does not reach the mesh of
        // this process and the next row starts from valid numbers. The pattern is anchored at both
        // ends, which makes any extra or missing output a failure.
        EXPECT_EXIT(
            {
                fatal_test_redirect();
                if (c.bad_index) last->index = 9;
                MESH_build_unique_vertex_normal_list(c.null_mesh ? nullptr : mesh, c.list);
            },
            ::testing::ExitedWithCode(1), "^" + fatal_test_pattern(report) + "$");
    }
    DLLIST_destroy(longer);
    VERTEX_destroy(spare);
    MESH_destroy(mesh);
}

} // namespace
