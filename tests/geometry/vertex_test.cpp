// Vertices: construction and duplication, attribute setters and comparisons,
// interpolation along an edge, adjacency links and the edge-plane crossing.
#include "internal.h"
#include "support/builders.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

// The bytes go in as a, r, g, b from index 0, the order in which expect_color reads them. Going
// through VERTEX_assign_color also sets the colour bit, which writing to the array directly would
// not.
void set_color(VERTEX *vertex, uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t color[4] = {a, r, g, b};
    VERTEX_assign_color(vertex, color);
}

// Compares the stored bytes only. Whether the vertex counts as having a colour depends on its
// attribute bit, which callers check separately.
void expect_color(const VERTEX *vertex, uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    EXPECT_EQ(vertex->color[0], a);
    EXPECT_EQ(vertex->color[1], r);
    EXPECT_EQ(vertex->color[2], g);
    EXPECT_EQ(vertex->color[3], b);
}

// ---- construction and duplication ----------------------------------------------

TEST(VertexDeathTest, ConstructCopiesTheWholePositionRecord)
{
    VECTOR position = vec(1.0, 2.0, 3.0);
    position.index = 11;
    position.count = 12;
    VERTEX *vertex = VERTEX_construct(&position);
    EXPECT_EQ(vertex->type, VERTEX_TYPE);
    // A byte comparison covers the position's own index and count too. A constructor that passed
    // only the coordinates to VECTOR_initialize would fail here, since that resets index to -1 and
    // count to 0.
    EXPECT_EQ(std::memcmp(&vertex->position, &position, sizeof position), 0);
    EXPECT_EQ(vertex->index, 0);
    EXPECT_EQ(vertex->polygon, nullptr);
    EXPECT_EQ(vertex->next, nullptr);
    EXPECT_EQ(vertex->prev, nullptr);
    EXPECT_EQ(vertex->adjacent, nullptr);
    EXPECT_EQ(vertex->attributes, 0u);
    EXPECT_EQ(vertex->file_name[0], '\0');
    EXPECT_EQ(vertex->object_name[0], '\0');
    EXPECT_EQ(vertex->file_index, 0);
    EXPECT_EQ(vertex->reserved, 0);
    VERTEX_destroy(vertex);

    // Null is a fatal error here, whereas the setters tested further down ignore it. GoogleTest
    // runs suites whose names end in DeathTest before the others.
    EXPECT_FATAL(VERTEX_construct(nullptr), "VERTEX_construct: input pointer is NULL!");
}

TEST(VertexDeathTest, DuplicateCopiesAttributesButNotRingOrLinks)
{
    // A vertex of a linked pair of triangles, with a colour and no texture coordinates.
    POLYGON *a = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
    // This triangle runs along the shared edge in the opposite direction, from (1,0,0) to (0,0,0).
    // Its second vertex therefore sits at the same position as the first vertex of a, and those
    // two are linked.
    POLYGON *b = polygon_of({vec(1, 0, 0), vec(0, 0, 0), vec(0, -1, 0)});
    VERTEX *source = nth(a, 0);
    VERTEX_link(source, nth(b, 1));
    // Without a real link on the source, the later check that the copy has none would prove
    // nothing.
    ASSERT_NE(source->adjacent, nullptr);
    set_color(source, 1, 2, 3, 4);
    source->u = 5.0; // not meaningful: bit 0 is clear
    source->v = 6.0;
    source->attributes |= VERTEX_ATTR_VISIBLE | VERTEX_ATTR_VISITED;
    source->position.index = 21;
    source->position.count = 22;
    // This is the vertex's own index, separate from position.index above. The copy must start
    // again at 0 here, while the 21 inside the position is carried over.
    source->index = 9;
    std::strcpy(source->file_name, "scene.3ds");
    std::strcpy(source->object_name, "teapot");
    source->file_index = 17;
    source->reserved = -3;

    VERTEX *copy = VERTEX_duplicate(source);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->type, VERTEX_TYPE);
    EXPECT_EQ(std::memcmp(&copy->position, &source->position, sizeof source->position), 0);
    // The flags are copied as they stand, including the visited mark.
    EXPECT_EQ(copy->attributes, VERTEX_ATTR_COLOR | VERTEX_ATTR_VISIBLE | VERTEX_ATTR_VISITED);
    expect_color(copy, 1, 2, 3, 4);
    // The 5.0 and 6.0 in the source are left behind because its texture bit is clear, so the copy
    // keeps zeros. The values of an attribute are only copied together with its bit.
    EXPECT_EQ(copy->u, 0.0);
    EXPECT_EQ(copy->v, 0.0);
    EXPECT_STREQ(copy->file_name, "scene.3ds");
    EXPECT_STREQ(copy->object_name, "teapot");
    EXPECT_EQ(copy->file_index, 17);
    EXPECT_EQ(copy->reserved, -3);
    EXPECT_EQ(copy->index, 0);
    EXPECT_EQ(copy->polygon, nullptr);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(copy->prev, nullptr);
    EXPECT_EQ(copy->adjacent, nullptr);
    VERTEX_destroy(copy);

    // With texture coordinates and without a colour.
    VERTEX *plain = vertex_at(0, 0, 0);
    VERTEX_assign_texture_coordinates(plain, 0.25, 0.75);
    plain->color[1] = 200; // not meaningful: bit 1 is clear
    copy = VERTEX_duplicate(plain);
    EXPECT_EQ(copy->u, 0.25);
    EXPECT_EQ(copy->v, 0.75);
    // The stray 200 must not reach the copy, for the same reason as u and v above.
    expect_color(copy, 0, 0, 0, 0);
    EXPECT_EQ(copy->attributes, static_cast<uint32_t>(VERTEX_ATTR_UV));
    VERTEX_destroy(copy);
    VERTEX_destroy(plain);
    // The source vertex is part of this polygon's ring and goes with it, whereas the copy and the
    // plain vertex belong to no polygon and had to be destroyed one by one.
    POLYGON_destroy(a);
    POLYGON_destroy(b);

    EXPECT_FATAL(VERTEX_duplicate(nullptr), "VERTEX_duplicate: null input pointer!");
}

TEST(Vertex, DuplicateOfAFullNameFieldStaysTerminated)
{
    VERTEX *source = vertex_at(0, 0, 0);
    // This leaves no terminator in the field, so an unbounded string copy would read past its end.
    // The duplicate must keep the first 31 characters and end with a zero byte.
    std::memset(source->file_name, 'f', sizeof source->file_name);
    std::strcpy(source->object_name, "o");
    VERTEX *copy = VERTEX_duplicate(source);
    EXPECT_EQ(std::string(copy->file_name), std::string(31, 'f'));
    EXPECT_STREQ(copy->object_name, "o");
    VERTEX_destroy(copy);
    VERTEX_destroy(source);
}

// ---- attribute setters -----------------------------------------------------

TEST(Vertex, SettersChangeOnlyTheirOwnBit)
{
    VERTEX *vertex = vertex_at(0, 0, 0);
    // Starts with a bit that none of the three setters owns, so one that assigned the whole
    // attributes word instead of changing its own bit would lose it.
    vertex->attributes = VERTEX_ATTR_VISITED;

    VERTEX_assign_texture_coordinates(vertex, 0.5, -1.5);
    EXPECT_EQ(vertex->u, 0.5);
    EXPECT_EQ(vertex->v, -1.5);
    EXPECT_EQ(vertex->attributes, VERTEX_ATTR_VISITED | VERTEX_ATTR_UV);

    set_color(vertex, 10, 20, 30, 40);
    expect_color(vertex, 10, 20, 30, 40);
    EXPECT_EQ(vertex->attributes, VERTEX_ATTR_VISITED | VERTEX_ATTR_UV | VERTEX_ATTR_COLOR);

    // Any non-zero value makes the edge visible; 0 hides it.
    VERTEX_assign_visibility(vertex, 2);
    EXPECT_EQ(vertex->attributes, VERTEX_ATTR_VISITED | VERTEX_ATTR_UV | VERTEX_ATTR_COLOR | VERTEX_ATTR_VISIBLE);
    // The bit is already set by the call before, so this shows that a negative value does not
    // clear it.
    VERTEX_assign_visibility(vertex, -1);
    EXPECT_NE(vertex->attributes & VERTEX_ATTR_VISIBLE, 0u);
    VERTEX_assign_visibility(vertex, 0);
    // Hiding the edge clears just the visibility bit; the colour, texture and visited bits stay.
    EXPECT_EQ(vertex->attributes, VERTEX_ATTR_VISITED | VERTEX_ATTR_UV | VERTEX_ATTR_COLOR);
    VERTEX_destroy(vertex);

    // A null vertex is ignored.
    const uint8_t color[4] = {1, 2, 3, 4};
    // There is nothing to check afterwards: these calls pass if they return without touching
    // memory through the null vertex.
    VERTEX_assign_texture_coordinates(nullptr, 1.0, 2.0);
    VERTEX_assign_color(nullptr, color);
    VERTEX_assign_visibility(nullptr, 1);
}

// ---- adjacency links ----------------------------------------------------------

// Two unit squares sharing the edge x = 1: a runs (0,0) (1,0) (1,1) (0,1) and
// b runs (1,1) (1,0) (2,0) (2,1), so a's edge (1,0)-(1,1) matches b's edge
// (1,1)-(1,0) in the opposite direction.
class VertexLinks : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so every test gets fresh polygons and no link made by
    // one test reaches another.
    void SetUp() override
    {
        a = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(1, 1, 0), vec(0, 1, 0)});
        b = polygon_of({vec(1, 1, 0), vec(1, 0, 0), vec(2, 0, 0), vec(2, 1, 0)});
        p = nth(a, 1);
        q = nth(b, 1);
    }
    // Runs after the test body even when an expectation failed. p and q only point into the two
    // rings and need no cleanup of their own.
    void TearDown() override
    {
        POLYGON_destroy(a);
        POLYGON_destroy(b);
    }
    POLYGON *a = nullptr;
    POLYGON *b = nullptr;
    VERTEX *p = nullptr; // a's (1,0)
    VERTEX *q = nullptr; // b's (1,0)
};

TEST_F(VertexLinks, LinkJoinsBothDirectionsOfTheSharedEdge)
{
    // A link refers to the vertex at the same position in the other polygon. So p at (1,0) gets q
    // at (1,0), and q->prev at (1,1), where b's side of the edge starts, gets p->next at (1,1).
    VERTEX_link(p, q);
    EXPECT_EQ(p->adjacent, q);
    EXPECT_EQ(q->prev->adjacent, p->next);
    // No other vertex is touched.
    EXPECT_EQ(q->adjacent, nullptr);
    EXPECT_EQ(p->prev->adjacent, nullptr);

    // Only p is passed, so the function has to reach the partner through p->adjacent and its prev
    // before it clears p's own pointer.
    VERTEX_unlink(p);
    EXPECT_EQ(p->adjacent, nullptr);
    EXPECT_EQ(q->prev->adjacent, nullptr);
}

TEST_F(VertexLinks, LinkNeverOverwritesTheOtherSide)
{
    // Any vertex other than p->next will do; this one stands for a link that b's side of the edge
    // already has.
    VERTEX *elsewhere = nth(a, 3);
    q->prev->adjacent = elsewhere;
    VERTEX_link(p, q);
    // Links can therefore be one-sided: p refers to q although b's side still refers to another
    // vertex. Code that follows adjacent must not assume that the way back leads to where it
    // started.
    EXPECT_EQ(p->adjacent, q);
    EXPECT_EQ(q->prev->adjacent, elsewhere);

    // Unlinking p leaves a link on the other side that points elsewhere.
    VERTEX_unlink(p);
    EXPECT_EQ(p->adjacent, nullptr);
    EXPECT_EQ(q->prev->adjacent, elsewhere);
    // Removes the link set by hand above before TearDown destroys the polygons.
    q->prev->adjacent = nullptr;
}

TEST_F(VertexLinks, NullAndUnlinkedAreIgnored)
{
    // With either argument null nothing may be written, not even on the side that does exist.
    VERTEX_link(p, nullptr);
    VERTEX_link(nullptr, q);
    EXPECT_EQ(p->adjacent, nullptr);
    EXPECT_EQ(q->prev->adjacent, nullptr);
    VERTEX_unlink(nullptr);
    // p has no partner here, so unlinking must stop before it looks for one.
    VERTEX_unlink(p);
    EXPECT_EQ(p->adjacent, nullptr);
}

// ---- interpolation -----------------------------------------------------------

TEST(VertexInterpolate, ColourStepsAreTruncatedTowardZero)
{
    VERTEX *start = vertex_at(0, 0, 0);
    VERTEX *end = vertex_at(2, 0, 0);
    VERTEX *target = vertex_at(1, 0, 0);
    set_color(start, 0, 0, 255, 100);
    set_color(end, 0, 255, 0, 101);
    // The target is halfway, so the parameter is 0.5. The falling channel shows that the step is
    // truncated before it is added: truncating the sum 255 - 127.5 = 127.5 would give 127, not
    // 128.
    VERTEX_interpolate_attributes(target, start, end);
    // Rising: 0 + trunc(127.5) = 127. Falling: 255 + trunc(-127.5) = 128.
    // Odd step of one: 100 + trunc(0.5) = 100.
    expect_color(target, 0, 127, 128, 100);
    // Neither end has texture coordinates, so the target gains the colour bit and nothing else.
    EXPECT_EQ(target->attributes, static_cast<uint32_t>(VERTEX_ATTR_COLOR));
    VERTEX_destroy(start);
    VERTEX_destroy(end);
    VERTEX_destroy(target);
}

TEST(VertexInterpolate, ColourStepsOffTheSegment)
{
    // The edge runs from x = 0 to x = 1, so the target's x is itself the interpolation parameter.
    // It is not clamped to the edge, and targets beyond either end extrapolate.
    struct Case {
        const char *name;
        double x;            // the target's x on the line through start (0) and end (1)
        uint8_t expected[4]; // start (0, 0, 100, 200), end (0, 255, 110, 190)
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // Sums outside 0-255 are stored as bytes: 0 + 510 = 254, 100 + 20 = 120, 200 - 20 = 180.
        {"twice_the_edge", 2.0, {0, 254, 120, 180}},
        // 0 - 255 = 1 as a byte, 100 - 10 = 90, 200 + 10 = 210.
        {"behind_the_start", -1.0, {0, 1, 90, 210}},
        // Steps that do not fit an int, or are not numbers, keep the start byte.
        {"far_off", 1e10, {0, 0, 100, 200}},
        {"far_behind", -1e10, {0, 0, 100, 200}},
        {"not_a_number", nan, {0, 0, 100, 200}},
    };
    // At 1e10 the steps are 2.55e12, 1e11 and -1e11, far beyond the 2^31 limit of a 32-bit int.
    // Converting such a value or NaN to int is undefined in C++, so the range has to be checked
    // before the cast and not afterwards.
    for (const Case &c : cases) {
        // Adds the case name to failures reported inside expect_color, which would otherwise show
        // only the helper's own lines.
        SCOPED_TRACE(c.name);
        VERTEX *start = vertex_at(0, 0, 0);
        VERTEX *end = vertex_at(1, 0, 0);
        VERTEX *target = vertex_at(c.x, 0, 0);
        set_color(start, 0, 0, 100, 200);
        set_color(end, 0, 255, 110, 190);
        VERTEX_interpolate_attributes(target, start, end);
        expect_color(target, c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
        VERTEX_destroy(start);
        VERTEX_destroy(end);
        VERTEX_destroy(target);
    }
}

TEST(VertexInterpolate, ParameterComesFromTheFirstAxisThatSpansTheEdge)
{
    // The axes are tried in the order x, y, z, and the first whose extent is large enough sets the
    // parameter for all attributes. In the third case x spans only 5e-8 and y nothing, so z gives
    // 2 / 8 = 0.25; using x would have given 0. In the fourth, x gives 0.5 although the target's y
    // and z would give 0.
    struct Case {
        VECTOR start, end, target;
        double u, v;
    };
    // Texture coordinates run from (0, 0) at start to (1, 2) at end.
    const Case cases[] = {
        {vec(0, 0, 0), vec(4, 0, 0), vec(1, 0, 0), 0.25, 0.5},
        // x does not change: y gives the parameter.
        {vec(3, 0, 0), vec(3, 4, 0), vec(3, 3, 0), 0.75, 1.5},
        // x changes by less than the fixed threshold: it is skipped.
        {vec(0, 0, 0), vec(5e-8, 0, 8), vec(0, 0, 2), 0.25, 0.5},
        // x spans it: its parameter wins over the others.
        {vec(0, 0, 0), vec(1, 100, 100), vec(0.5, 0, 0), 0.5, 1.0},
        // The ends coincide: the parameter is 0, the start's attributes.
        {vec(1, 1, 1), vec(1, 1, 1), vec(1, 1, 1), 0.0, 0.0},
    };
    for (const Case &c : cases) {
        VECTOR sp = c.start, ep = c.end, tp = c.target;
        VERTEX *start = VERTEX_construct(&sp);
        VERTEX *end = VERTEX_construct(&ep);
        VERTEX *target = VERTEX_construct(&tp);
        VERTEX_assign_texture_coordinates(start, 0.0, 0.0);
        VERTEX_assign_texture_coordinates(end, 1.0, 2.0);
        // Both ends have the same colour, so the result is 10 in every byte whatever the parameter
        // is. This lets the loop check that texture coordinates and colour are handled in one
        // call.
        set_color(start, 10, 10, 10, 10);
        set_color(end, 10, 10, 10, 10);
        VERTEX_interpolate_attributes(target, start, end);
        EXPECT_DOUBLE_EQ(target->u, c.u) << tp.x << " " << tp.y << " " << tp.z;
        EXPECT_DOUBLE_EQ(target->v, c.v) << tp.x << " " << tp.y << " " << tp.z;
        EXPECT_EQ(target->attributes, static_cast<uint32_t>(VERTEX_ATTR_UV | VERTEX_ATTR_COLOR));
        expect_color(target, 10, 10, 10, 10);
        VERTEX_destroy(start);
        VERTEX_destroy(end);
        VERTEX_destroy(target);
    }
}

TEST(VertexInterpolate, OnlyAttributesBothEndsCarryAreSet)
{
    VERTEX *start = vertex_at(0, 0, 0);
    VERTEX *end = vertex_at(2, 0, 0);
    VERTEX *target = vertex_at(1, 0, 0);
    VERTEX_assign_texture_coordinates(start, 0.0, 0.0);
    set_color(end, 0, 200, 200, 200);
    VERTEX_assign_visibility(start, 1);
    VERTEX_assign_visibility(end, 1);
    // The start has only texture coordinates and the end only a colour, so neither can be
    // interpolated. The visibility bit is on at both ends and still is not passed on: it is not
    // one of the interpolated attributes.
    VERTEX_interpolate_attributes(target, start, end);
    EXPECT_EQ(target->attributes, 0u);
    EXPECT_EQ(target->u, 0.0);
    expect_color(target, 0, 0, 0, 0);

    // What the target already has is kept when the ends cannot supply it.
    VERTEX_assign_texture_coordinates(target, 7.0, 8.0);
    set_color(target, 1, 2, 3, 4);
    // The target's own values survive a second call with the same ends, so an attribute missing at
    // one end is skipped, not reset to zero.
    VERTEX_interpolate_attributes(target, start, end);
    EXPECT_EQ(target->u, 7.0);
    EXPECT_EQ(target->v, 8.0);
    expect_color(target, 1, 2, 3, 4);
    EXPECT_EQ(target->attributes, static_cast<uint32_t>(VERTEX_ATTR_UV | VERTEX_ATTR_COLOR));

    // Any null argument does nothing.
    VERTEX_interpolate_attributes(nullptr, start, end);
    VERTEX_interpolate_attributes(target, nullptr, end);
    VERTEX_interpolate_attributes(target, start, nullptr);
    EXPECT_EQ(target->u, 7.0);
    VERTEX_destroy(start);
    VERTEX_destroy(end);
    VERTEX_destroy(target);
}

// ---- comparisons ---------------------------------------------------------------

TEST(VertexCompare, TextureCoordinates)
{
    struct Case {
        bool a_has, b_has;
        double bu, bv;
        int expected;
    };
    // a has (1, 1) when it has coordinates; tolerance 0.25.
    const Case cases[] = {
        {false, false, 9.0, 9.0, 0}, {true, false, 1.0, 1.0, 1},  {false, true, 1.0, 1.0, 1},
        {true, true, 1.25, 0.75, 0}, {true, true, 1.375, 1.0, 1}, {true, true, 1.0, 0.625, 1},
    };
    // When neither vertex has coordinates they are equal whatever u and v hold, and when just one
    // has them they differ even if the numbers match. With both present the limit is inclusive per
    // coordinate: 1.25 and 0.75 are exactly 0.25 away from 1, while 1.375 is too far. Both
    // argument orders must agree.
    for (const Case &c : cases) {
        VERTEX *a = vertex_at(0, 0, 0);
        VERTEX *b = vertex_at(0, 0, 0);
        if (c.a_has) VERTEX_assign_texture_coordinates(a, 1.0, 1.0);
        if (c.b_has) {
            VERTEX_assign_texture_coordinates(b, c.bu, c.bv);
        } else {
            // Writes the fields directly so that the texture bit stays clear. The comparison must
            // then ignore these numbers.
            b->u = c.bu;
            b->v = c.bv;
        }
        EXPECT_EQ(VERTEX_compare_texture_coordinates(a, b, 0.25), c.expected) << c.bu << " " << c.bv;
        EXPECT_EQ(VERTEX_compare_texture_coordinates(b, a, 0.25), c.expected) << c.bu << " " << c.bv;
        VERTEX_destroy(a);
        VERTEX_destroy(b);
    }
}

TEST(VertexCompare, ColorsByteByByte)
{
    struct Case {
        bool a_has, b_has;
        uint8_t a[4], b[4];
        double tolerance;
        int expected;
    };
    const Case cases[] = {
        {false, false, {0, 0, 0, 0}, {255, 255, 255, 255}, 0.0, 0},
        {true, false, {0, 0, 0, 0}, {0, 0, 0, 0}, 1000.0, 1},
        {true, true, {0, 10, 20, 30}, {0, 10, 20, 30}, 0.0, 0},
        {true, true, {0, 10, 20, 30}, {5, 15, 15, 25}, 5.0, 0},
        {true, true, {0, 10, 20, 30}, {6, 10, 20, 30}, 5.0, 1},
        {true, true, {0, 10, 20, 30}, {0, 10, 20, 36}, 5.0, 1},
        // The difference is a whole number 0-255, not a byte that wraps.
        {true, true, {10, 0, 0, 0}, {250, 0, 0, 0}, 239.0, 1},
        {true, true, {10, 0, 0, 0}, {250, 0, 0, 0}, 240.0, 0},
    };
    // Each byte is held against the tolerance alone: in the fourth case all four differ by exactly
    // 5, which passes although they add up to 20. For 10 and 250 the difference is 240; in byte
    // arithmetic 10 - 250 would wrap to 16 and wrongly pass at 239. If only one vertex has a
    // colour they differ, even at tolerance 1000.
    for (const Case &c : cases) {
        VERTEX *a = vertex_at(0, 0, 0);
        VERTEX *b = vertex_at(0, 0, 0);
        if (c.a_has) VERTEX_assign_color(a, c.a);
        if (c.b_has) VERTEX_assign_color(b, c.b);
        EXPECT_EQ(VERTEX_compare_colors(a, b, c.tolerance), c.expected) << c.tolerance;
        EXPECT_EQ(VERTEX_compare_colors(b, a, c.tolerance), c.expected) << c.tolerance;
        VERTEX_destroy(a);
        VERTEX_destroy(b);
    }
}

// ---- edge-plane crossing ----------------------------------------------------------

struct CrossingCase {
    const char *name;
    double x0, x1, x2; // x of the edge's start, its end and the vertex after it
    int expected;
    // Only meaningful in rows that expect 1. Its y tells where along the edge the plane was met,
    // since y runs from 0 to 2 there.
    VECTOR crossing;
};

// Test names and failure messages show a case by its name.
void PrintTo(const CrossingCase &c, std::ostream *out)
{
    *out << c.name;
}

class VertexEdgeCrossing : public ::testing::TestWithParam<CrossingCase> {};

// Plane x = 0 with tolerance 0.25, tested on the edge from the first vertex of
// a triangle to the second; the y coordinates tell the vertices apart.
TEST_P(VertexEdgeCrossing, AgainstThePlaneXZero)
{
    CrossingCase c = GetParam();
    POLYGON *triangle = polygon_of({vec(c.x0, 0, 0), vec(c.x1, 2, 0), vec(c.x2, 5, 0)});
    VECTOR out = vec(-7, -7, -7);
    out.index = 31;
    // The plane's coefficients reduce the signed distance to x itself, so the three x values of a
    // case are the distances of the three vertices. The edge tested starts at the vertex passed in
    // and ends at the next one in the ring.
    EXPECT_EQ(VERTEX_edge_intersects_plane(triangle->vertices, 1.0, 0.0, 0.0, 0.0, 0.25, &out), c.expected);
    if (c.expected == 1) {
        EXPECT_DOUBLE_EQ(out.x, c.crossing.x);
        EXPECT_DOUBLE_EQ(out.y, c.crossing.y);
        EXPECT_DOUBLE_EQ(out.z, c.crossing.z);
    } else {
        // A rejected edge must leave the output as it was.
        EXPECT_EQ(out.x, -7.0);
    }
    EXPECT_EQ(out.index, 31);
    POLYGON_destroy(triangle);
}

// An edge that starts within tolerance of the plane does not cross; a vertex on the plane is left
// to the edge that ends there. That edge counts only if the vertex after it lies on the other
// side: -1, 0, 1 crosses, while -1, 0, -2 and -1, 0, 0 do not. The point returned is then the end
// vertex itself, even at x = -0.25. Otherwise it is interpolated: from 3 to -1 the parameter is 3
// / 4, so y = 1.5.
const CrossingCase crossing_cases[] = {
    {"crosses_back_to_front", -1.0, 1.0, 1.0, 1, vec(0, 1, 0)},
    {"crosses_front_to_back", 3.0, -1.0, 1.0, 1, vec(0, 1.5, 0)},
    {"stays_in_front", 1.0, 2.0, -1.0, 0, {}},
    {"starts_on_plane", 0.0, 1.0, -1.0, 0, {}},
    {"starts_within_tolerance", 0.25, 1.0, -1.0, 0, {}},
    {"passes_through_end", -1.0, 0.0, 1.0, 1, vec(0, 2, 0)},
    {"passes_through_end_within_tolerance", -1.0, -0.25, 1.0, 1, vec(-0.25, 2, 0)},
    {"touches_at_end", -1.0, 0.0, -2.0, 0, {}},
    {"runs_along_after_end", -1.0, 0.0, 0.0, 0, {}},
};

// The row name becomes the last part of the test name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, VertexEdgeCrossing, ::testing::ValuesIn(crossing_cases),
                         [](const ::testing::TestParamInfo<CrossingCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(VertexEdgeCrossingPlane, UnnormalisedObliquePlane)
{
    // Plane 2x + 2y - 2 = 0 (x + y = 1) crossed by the edge (0,0,0)-(2,0,4) at t = 0.5.
    POLYGON *triangle = polygon_of({vec(0, 0, 0), vec(2, 0, 4), vec(0, 5, 0)});
    VECTOR out = vec(0, 0, 0);
    // The start gives -2 and the end 2 * 2 - 2 = 2, so the parameter is 2 / 4 = 0.5 and the point
    // (1, 0, 2). The length of the normal scales both distances alike and cancels out in that
    // ratio.
    EXPECT_EQ(VERTEX_edge_intersects_plane(triangle->vertices, 2.0, 2.0, 0.0, -2.0, 1e-9, &out), 1);
    EXPECT_DOUBLE_EQ(out.x, 1.0);
    EXPECT_DOUBLE_EQ(out.y, 0.0);
    EXPECT_DOUBLE_EQ(out.z, 2.0);
    POLYGON_destroy(triangle);
}

TEST(VertexEdgeCrossingPlane, SmallRingsNeverCross)
{
    POLYGON *single = polygon_of({vec(-1, 0, 0)});
    VECTOR out = vec(0, 0, 0);
    // A ring of one vertex has no second end that could lie on the other side of the plane.
    EXPECT_EQ(VERTEX_edge_intersects_plane(single->vertices, 1.0, 0.0, 0.0, 0.0, 0.0, &out), 0);
    POLYGON_destroy(single);

    // Two vertices, the second on the plane: the vertex after it is the first again.
    POLYGON *pair = polygon_of({vec(-1, 0, 0), vec(0, 1, 0)});
    // The edge ends on the plane, so the vertex after it decides. That is the start vertex at x =
    // -1 again, on the side the edge came from, which makes this a touch and not a crossing.
    EXPECT_EQ(VERTEX_edge_intersects_plane(pair->vertices, 1.0, 0.0, 0.0, 0.0, 0.0, &out), 0);
    POLYGON_destroy(pair);
}

} // namespace
