// Polygon against plane: classification and cutting into front and back pieces.
#include "internal.h"
#include "support/builders.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

VERTEX *make_vertex(Point p, int32_t file_index = 0)
{
    VERTEX *vertex = vertex_at(p.x, p.y, p.z);
    vertex->file_index = file_index;
    return vertex;
}

// Vertices are numbered 1, 2, ... in file_index, so copies can be told from
// new crossing vertices (file_index 0).
POLYGON *make_polygon(const std::vector<Point> &points)
{
    POLYGON *polygon = POLYGON_construct();
    int32_t number = 1;
    for (Point p : points) POLYGON_add_vertex(polygon, make_vertex(p, number++), polygon->vertices);
    return polygon;
}

POLYGON *unit_square()
{
    return make_polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
}

void expect_ring(POLYGON *polygon, const std::vector<Point> &expected)
{
    ASSERT_NE(polygon, nullptr);
    std::vector<VERTEX *> ring = vertices_of(polygon);
    ASSERT_EQ(ring.size(), expected.size());
    for (size_t i = 0; i < ring.size(); ++i) {
        EXPECT_DOUBLE_EQ(ring[i]->position.x, expected[i].x) << "vertex " << i;
        EXPECT_DOUBLE_EQ(ring[i]->position.y, expected[i].y) << "vertex " << i;
        EXPECT_DOUBLE_EQ(ring[i]->position.z, expected[i].z) << "vertex " << i;
        EXPECT_EQ(ring[i]->polygon, polygon);
        EXPECT_EQ(ring[i]->adjacent, nullptr);
    }
}

std::vector<int32_t> file_indices(POLYGON *polygon)
{
    std::vector<int32_t> out;
    for (VERTEX *vertex : vertices_of(polygon)) out.push_back(vertex->file_index);
    return out;
}

struct Plane {
    double a, b, c, d, tolerance;
};

int32_t side(POLYGON *polygon, Plane p)
{
    return POLYGON_side_of_plane(polygon, p.a, p.b, p.c, p.d, p.tolerance);
}

int32_t cut(POLYGON *polygon, Plane p, POLYGON **front, POLYGON **back)
{
    return POLYGON_partition_with_plane(polygon, p.a, p.b, p.c, p.d, p.tolerance, front, back);
}

// ---- classification -----------------------------------------------------

TEST(PolygonSideOfPlane, ClassifiesTheUnitSquare)
{
    struct Case {
        const char *name;
        Plane plane;
        int32_t expected;
    };
    const Case cases[] = {
        {"below the square", {0, 0, 1, 1, 0}, PLANE_FRONT},
        {"above the square", {0, 0, 1, -1, 0}, PLANE_BACK},
        {"in the square's plane", {0, 0, 1, 0, 0}, PLANE_ON},
        {"through the middle", {1, 0, 0, -0.5, 0}, PLANE_SPANNING},
        {"touching one edge, rest in front", {1, 0, 0, 0, 0}, PLANE_FRONT},
        {"touching one edge, rest behind", {1, 0, 0, -1, 0}, PLANE_BACK},
        {"every distance exactly the tolerance", {1, 0, 0, -0.5, 0.5}, PLANE_ON},
        {"unnormalised normal against the tolerance", {2, 0, 0, -1, 0.5}, PLANE_SPANNING},
    };
    POLYGON *square = unit_square();
    for (const Case &c : cases) EXPECT_EQ(side(square, c.plane), c.expected) << c.name;
    POLYGON_destroy(square);
}

// ---- cutting ----------------------------------------------------------------

// A fully dressed square: texture coordinates, colours, visibility, source
// fields and a material, so that what the pieces carry can be checked.
struct DressedSquare : ::testing::Test {
    MATERIAL *material = nullptr;
    POLYGON *square = nullptr;
    POLYGON *front = nullptr;
    POLYGON *back = nullptr;

    void SetUp() override
    {
        material = MATERIAL_construct("stone");
        square = unit_square();
        const uint8_t dark[4] = {0, 0, 0, 0};
        const uint8_t light[4] = {0, 255, 255, 255};
        for (VERTEX *vertex : vertices_of(square)) {
            VERTEX_assign_texture_coordinates(vertex, vertex->position.x, vertex->position.y);
            VERTEX_assign_color(vertex, vertex->position.x == 0.0 ? dark : light);
            VERTEX_assign_visibility(vertex, 1);
            std::strcpy(vertex->file_name, "scene.3ds");
        }
        POLYGON_assign_material(square, material);
        POLYGON_calculate_normal(square);
        POLYGON_assign_orientation(square, 1);
        std::strcpy(square->file_name, "scene.3ds");
        std::strcpy(square->object_name, "wall");
        square->face_number = 17;
        square->reserved = 99;
    }

    void TearDown() override
    {
        POLYGON_destroy(front);
        POLYGON_destroy(back);
        POLYGON_destroy(square);
        MATERIAL_destroy(material);
    }
};

TEST_F(DressedSquare, CutThroughTheMiddleGivesTwoQuadsInBoundaryOrder)
{
    // The cut edges are p0->p1 (at X1) and p2->p3 (at X2): the first piece is
    // p0, X1, X2, p3 and the second X1, p1, p2, X2. p0 lies behind, so the
    // first piece is the back piece.
    ASSERT_EQ(cut(square, {1, 0, 0, -0.5, 0}, &front, &back), PARTITION_SPLIT);
    expect_ring(back, {{0, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {0, 1, 0}});
    expect_ring(front, {{0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 1, 0}});
    EXPECT_EQ(file_indices(back), (std::vector<int32_t>{1, 0, 0, 4}));
    EXPECT_EQ(file_indices(front), (std::vector<int32_t>{0, 2, 3, 0}));

    // The cut edge and the second part of each cut source edge start at a new
    // vertex and are not visible; copies keep the source's visibility.
    auto visible = [](POLYGON *piece) {
        std::vector<bool> out;
        for (VERTEX *vertex : vertices_of(piece)) out.push_back((vertex->attributes & VERTEX_ATTR_VISIBLE) != 0);
        return out;
    };
    EXPECT_EQ(visible(back), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(visible(front), (std::vector<bool>{false, true, true, false}));

    // New vertices: texture coordinates and colour halfway along the cut
    // edge, no source fields. The colour steps from the edge's start by the
    // difference times t with the fraction cut off: 0 + 127 going up from
    // dark at y = 0, 255 - 127 going down from light at y = 1.
    for (POLYGON *piece : {front, back}) {
        for (VERTEX *vertex : vertices_of(piece)) {
            if (vertex->file_index != 0) {
                EXPECT_STREQ(vertex->file_name, "scene.3ds");
                continue;
            }
            EXPECT_EQ(vertex->attributes, static_cast<uint32_t>(VERTEX_ATTR_UV | VERTEX_ATTR_COLOR));
            EXPECT_DOUBLE_EQ(vertex->u, 0.5);
            EXPECT_DOUBLE_EQ(vertex->v, vertex->position.y);
            int expected = vertex->position.y == 0.0 ? 127 : 128;
            EXPECT_EQ(vertex->color[0], 0);
            EXPECT_EQ(vertex->color[1], expected);
            EXPECT_EQ(vertex->color[3], expected);
            EXPECT_STREQ(vertex->file_name, "");
            EXPECT_EQ(vertex->position.index, -1);
        }
    }
}

TEST_F(DressedSquare, PiecesCarryTheSourceAttributesAndTheSourceIsUntouched)
{
    ASSERT_EQ(cut(square, {0, 1, 0, -0.25, 0}, &front, &back), PARTITION_SPLIT);
    for (POLYGON *piece : {front, back}) {
        EXPECT_EQ(piece->material, material);
        EXPECT_EQ(piece->flags, square->flags);
        EXPECT_EQ(std::memcmp(&piece->normal, &square->normal, sizeof(VECTOR)), 0);
        EXPECT_STREQ(piece->file_name, "scene.3ds");
        EXPECT_STREQ(piece->object_name, "wall");
        EXPECT_EQ(piece->face_number, 17);
        EXPECT_EQ(piece->reserved, 99);
        EXPECT_EQ(piece->references, 0);
    }
    EXPECT_EQ(DLLIST_length(material->polygons), 3);
    expect_ring(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_EQ(file_indices(square), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(PolygonPartition, TheFirstPieceHoldsTheFirstVertexOnEitherSide)
{
    struct Case {
        const char *name;
        Plane plane;
        bool first_piece_in_front;
    };
    const Case cases[] = {
        {"first vertex behind", {1, 0, 0, -0.5, 0}, false},
        {"first vertex in front", {-1, 0, 0, 0.5, 0}, true},
    };
    for (const Case &c : cases) {
        POLYGON *square = unit_square();
        POLYGON *front = nullptr, *back = nullptr;
        EXPECT_EQ(cut(square, c.plane, &front, &back), PARTITION_SPLIT) << c.name;
        POLYGON *first = c.first_piece_in_front ? front : back;
        EXPECT_EQ(first->vertices->file_index, 1) << c.name;
        EXPECT_EQ(side(front, c.plane), PLANE_FRONT) << c.name;
        EXPECT_EQ(side(back, c.plane), PLANE_BACK) << c.name;
        POLYGON_destroy(front);
        POLYGON_destroy(back);
        POLYGON_destroy(square);
    }
}

TEST(PolygonPartition, CutThroughAVertexPutsThatVertexInBothPieces)
{
    // (1, 2) lies on the plane x = 1 and the opposite edge is cut at (1, 0).
    // The crossing at the vertex is a new vertex in the first piece; the
    // vertex itself follows as a copy in the second.
    POLYGON *triangle = make_polygon({{0, 0, 0}, {1, 2, 0}, {2, 0, 0}});
    POLYGON *front = nullptr, *back = nullptr;
    ASSERT_EQ(cut(triangle, {1, 0, 0, -1, 0}, &front, &back), PARTITION_SPLIT);
    expect_ring(back, {{0, 0, 0}, {1, 2, 0}, {1, 0, 0}});
    expect_ring(front, {{1, 2, 0}, {2, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(file_indices(back), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(file_indices(front), (std::vector<int32_t>{2, 3, 0}));
    POLYGON_destroy(front);
    POLYGON_destroy(back);
    POLYGON_destroy(triangle);
}

TEST(PolygonPartition, UncutPolygonsComeBackAsWholeCopies)
{
    struct Case {
        const char *name;
        Plane plane;
        int32_t expected;
        bool copy_in_front;
    };
    const Case cases[] = {
        {"touching at an edge, otherwise in front", {1, 0, 0, 0, 0}, PARTITION_FRONT, true},
        {"touching at one vertex, otherwise in front", {1, 1, 0, 0, 0}, PARTITION_FRONT, true},
        {"behind", {0, 0, 1, -3, 0}, PARTITION_BACK, false},
        {"in the plane", {0, 0, 1, 0, 0}, PARTITION_COPLANAR, true},
        {"within the tolerance of the plane", {0, 0.5, 1, -0.25, 0.25}, PARTITION_COPLANAR, true},
    };
    for (const Case &c : cases) {
        POLYGON *square = unit_square();
        POLYGON *front = square;
        POLYGON *back = square;
        EXPECT_EQ(cut(square, c.plane, &front, &back), c.expected) << c.name;
        POLYGON *copy = c.copy_in_front ? front : back;
        POLYGON *other = c.copy_in_front ? back : front;
        EXPECT_EQ(other, nullptr) << c.name;
        ASSERT_NE(copy, nullptr) << c.name;
        EXPECT_NE(copy, square);
        expect_ring(copy, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        EXPECT_EQ(file_indices(copy), (std::vector<int32_t>{1, 2, 3, 4})) << c.name;
        POLYGON_destroy(copy);
        POLYGON_destroy(square);
    }
}

TEST(PolygonPartition, PassingThroughRunsOfOnPlaneVerticesIsNoCrossing)
{
    // A convex hexagon whose two vertices next to the plane x = 0 on each
    // side lie within the tolerance: the boundary changes sides only through
    // runs of two on-plane vertices, so no crossing is found. The copy comes
    // back whole in front, classified as spanning.
    POLYGON *hexagon =
        make_polygon({{-1, 0, 0}, {-0.05, -1, 0}, {0.05, -1, 0}, {1, 0, 0}, {0.05, 1, 0}, {-0.05, 1, 0}});
    POLYGON *front = nullptr, *back = nullptr;
    EXPECT_EQ(cut(hexagon, {1, 0, 0, 0, 0.1}, &front, &back), PARTITION_SPLIT);
    EXPECT_EQ(back, nullptr);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(file_indices(front), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    POLYGON_destroy(front);
    POLYGON_destroy(hexagon);
}

TEST(PolygonPartitionDeathTest, RefusesNullArguments)
{
    POLYGON *square = unit_square();
    POLYGON *piece = nullptr;
    EXPECT_FATAL(POLYGON_partition_with_plane(nullptr, 1, 0, 0, 0, 0, &piece, &piece),
                 "POLYGON_partition: null input pointer!");
    EXPECT_FATAL(POLYGON_partition_with_plane(square, 1, 0, 0, 0, 0, nullptr, &piece),
                 "POLYGON_partition: null input pointer!");
    EXPECT_FATAL(POLYGON_partition_with_plane(square, 1, 0, 0, 0, 0, &piece, nullptr),
                 "POLYGON_partition: null input pointer!");
    POLYGON_destroy(square);
}

// ---- boundaries the two-piece walk cannot describe: the exact plane ------------

// The area vector of a ring: half the sum of p_i x p_i+1. Pieces joined by
// zero-width bridges add up to the area of what they cover.
VECTOR area_vector(POLYGON *polygon)
{
    VECTOR sum = vec(0, 0, 0);
    POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
        const VECTOR &p = vertex->position;
        const VECTOR &q = vertex->next->position;
        sum.x += 0.5 * (p.y * q.z - p.z * q.y);
        sum.y += 0.5 * (p.z * q.x - p.x * q.z);
        sum.z += 0.5 * (p.x * q.y - p.y * q.x);
    });
    return sum;
}

double exact_distance(const VERTEX *vertex, Plane p)
{
    return p.a * vertex->position.x + p.b * vertex->position.y + p.c * vertex->position.z + p.d;
}

std::vector<bool> visibility(POLYGON *polygon)
{
    std::vector<bool> out;
    for (VERTEX *vertex : vertices_of(polygon)) out.push_back((vertex->attributes & VERTEX_ATTR_VISIBLE) != 0);
    return out;
}

// Cuts where the boundary passes between the sides through a run of on-plane
// vertices at one place and crosses at another (an odd count), or crosses
// more than twice: two pieces, every front vertex at exact distance >= 0 and
// every back vertex at <= 0, and together the area of the source.
TEST(PolygonPartition, SplitsAtTheExactPlaneWhereTheTwoPieceWalkCannot)
{
    struct Case {
        const char *name;
        std::vector<Point> ring;
        Plane plane;
        double area_tolerance;
    };
    const Case cases[] = {
        // Captured from a cut of a real triangle mesh: two neighbouring
        // vertices a few 1e-9 apart, both within the tolerance of the plane.
        {"captured piece of an earlier cut",
         {{0.98000216484069824, 1.1605827809560385, -5.1928567822268059},
          {0.98000216484069824, 1.2783897288258339, 1.2037074074022023},
          {0.98000219564935054, 2.4905612446007592, 1.2037080594799918},
          {0.98000216484069824, 1.1605827821368573, -5.1928567823884269}},
         {-0.97276176885263121, 0.2315137494178921, -0.011658682994646268, 0.62407589711289813, 1e-9},
         1e-9 * 20},
        {"once through a run, once across an edge",
         {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 3, 0}},
         {1, 0, 0, 0, 0},
         1e-12},
        {"a run, then three crossings",
         {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 3, 0}, {-1, 4, 0}, {1, 5, 0}, {-2, 6, 0}},
         {1, 0, 0, 0, 0},
         1e-12},
        {"a U shape cut across both arms",
         {{0, 0, 0}, {3, 0, 0}, {3, 2, 0}, {2, 2, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}},
         {0, 1, 0, -1.5, 0},
         1e-12},
        {"a comb crossing six times",
         {{0, 0, 0},
          {5, 0, 0},
          {5, 2, 0},
          {4, 2, 0},
          {4, 1, 0},
          {3, 1, 0},
          {3, 2, 0},
          {2, 2, 0},
          {2, 1, 0},
          {1, 1, 0},
          {1, 2, 0},
          {0, 2, 0}},
         {0, -1, 0, 1.25, 1e-3},
         1e-12},
    };
    for (const Case &c : cases) {
        POLYGON *source = make_polygon(c.ring);
        POLYGON *front = nullptr, *back = nullptr;
        ASSERT_EQ(cut(source, c.plane, &front, &back), PARTITION_SPLIT) << c.name;
        ASSERT_NE(front, nullptr) << c.name;
        ASSERT_NE(back, nullptr) << c.name;
        for (VERTEX *vertex : vertices_of(front)) EXPECT_GE(exact_distance(vertex, c.plane), 0.0) << c.name;
        for (VERTEX *vertex : vertices_of(back)) EXPECT_LE(exact_distance(vertex, c.plane), 0.0) << c.name;
        VECTOR whole = area_vector(source), f = area_vector(front), b = area_vector(back);
        EXPECT_NEAR(f.x + b.x, whole.x, c.area_tolerance) << c.name;
        EXPECT_NEAR(f.y + b.y, whole.y, c.area_tolerance) << c.name;
        EXPECT_NEAR(f.z + b.z, whole.z, c.area_tolerance) << c.name;
        // Both pieces run the way the source runs.
        EXPECT_GE(f.x * whole.x + f.y * whole.y + f.z * whole.z, 0.0) << c.name;
        EXPECT_GE(b.x * whole.x + b.y * whole.y + b.z * whole.z, 0.0) << c.name;
        POLYGON_destroy(front);
        POLYGON_destroy(back);
        POLYGON_destroy(source);
    }
}

TEST(PolygonPartition, ExactSplitRingsJoinOnPlaneRunsToBothSidesAndCutEdgesAreNotVisible)
{
    // Distances -1, 0, 0, 1, 1 for the plane x = 0: the run (0,0)-(0,1) lies
    // between a back and a front vertex and joins both pieces; the last edge
    // is cut at (0, 1.5). The back piece receives the first vertex, so it is
    // the first piece.
    POLYGON *source = make_polygon({{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 3, 0}});
    for (VERTEX *vertex : vertices_of(source)) {
        VERTEX_assign_visibility(vertex, 1);
        VERTEX_assign_texture_coordinates(vertex, vertex->position.y, 0);
    }
    POLYGON *front = nullptr, *back = nullptr;
    bool back_first = false;
    ASSERT_EQ(POLYGON_partition_ordered(source, 1, 0, 0, 0, 0, &front, &back, &back_first), PARTITION_SPLIT);
    EXPECT_TRUE(back_first);
    expect_ring(front, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 1.5, 0}});
    expect_ring(back, {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1.5, 0}});
    EXPECT_EQ(file_indices(front), (std::vector<int32_t>{2, 3, 4, 5, 0}));
    EXPECT_EQ(file_indices(back), (std::vector<int32_t>{1, 2, 3, 0}));
    // (0,1) -> (0,1.5) in the back piece runs along the cut, not along a source edge.
    EXPECT_EQ(visibility(front), (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(visibility(back), (std::vector<bool>{true, true, false, false}));
    // The new vertex halfway along (1,3) -> (-1,0) has u halfway from 3 to 0.
    EXPECT_DOUBLE_EQ(nth(front, 4)->u, 1.5);
    EXPECT_DOUBLE_EQ(nth(back, 3)->u, 1.5);
    POLYGON_destroy(front);
    POLYGON_destroy(back);
    POLYGON_destroy(source);
}

TEST(PolygonPartition, ExactSplitWithADistanceThatIsNotANumberGivesAWholeCopyInFront)
{
    // An odd crossing count, and z = NaN makes 0 * z and so the distance of
    // (0, 1, NaN) not a number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    POLYGON *source = make_polygon({{-1, 0, 0}, {0, 0, 0}, {0, 1, nan}, {1, 1, 0}, {1, 3, 0}});
    POLYGON *front = nullptr, *back = source;
    EXPECT_EQ(cut(source, {1, 0, 0, 0, 0}, &front, &back), PARTITION_FRONT);
    EXPECT_EQ(back, nullptr);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(file_indices(front), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    POLYGON_destroy(front);
    POLYGON_destroy(source);
}

TEST(PolygonPartition, TheTwoPieceWalkStillCutsAConcavePolygonThatCrossesTwice)
{
    // The U shape cut below its notch.
    POLYGON *u_shape =
        make_polygon({{0, 0, 0}, {3, 0, 0}, {3, 2, 0}, {2, 2, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}});
    POLYGON *front = nullptr, *back = nullptr;
    EXPECT_EQ(cut(u_shape, {0, 1, 0, -0.5, 0}, &front, &back), PARTITION_SPLIT);
    EXPECT_EQ(file_indices(back), (std::vector<int32_t>{1, 2, 0, 0}));
    EXPECT_EQ(POLYGON_vertex_count(front), 8);
    POLYGON_destroy(front);
    POLYGON_destroy(back);
    POLYGON_destroy(u_shape);
}

} // namespace
