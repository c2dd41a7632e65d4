// Vectors: construction, tolerant comparison, box containment, arithmetic,
// corner classification, segment intersection and the point-versus-plane test.
#include "internal.h"
#include "support/builders.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

namespace {

// NaN makes every ordered comparison false, so passing it in shows which branch a function falls
// into when none of its range checks can succeed.
const double nan_value = std::numeric_limits<double>::quiet_NaN();
// The arc cosine of -1 yields pi without M_PI, which standard C++ does not define.
const double pi = std::acos(-1.0);

// EXPECT_DOUBLE_EQ accepts a difference of up to four units in the last place, so results need not
// match the literals bit for bit. Only the coordinates are looked at; a test that cares about
// type, index or count has to check them itself.
void expect_xyz(const VECTOR &v, double x, double y, double z)
{
    EXPECT_DOUBLE_EQ(v.x, x);
    EXPECT_DOUBLE_EQ(v.y, y);
    EXPECT_DOUBLE_EQ(v.z, z);
}

TEST(Vector, ConstructAndInitializeSetTheHeaderAndComponents)
{
    VECTOR *v = VECTOR_construct(1.5, -2.0, 3.25);
    EXPECT_EQ(v->type, VECTOR_TYPE);
    EXPECT_EQ(v->index, -1);
    EXPECT_EQ(v->count, 0);
    expect_xyz(*v, 1.5, -2.0, 3.25);

    // Initialisation resets index and count of a record in use.
    v->index = 7;
    v->count = 9;
    VECTOR_initialize(v, 4.0, 5.0, 6.0);
    EXPECT_EQ(v->index, -1);
    EXPECT_EQ(v->count, 0);
    expect_xyz(*v, 4.0, 5.0, 6.0);
    VECTOR_destroy(v);
    // Destroying a null pointer has to be harmless, and the test passes simply by getting past
    // this call.
    VECTOR_destroy(nullptr);
}

TEST(Vector, CompareIsPerComponentAndInclusive)
{
    struct Case {
        VECTOR b;
        int expected;
    };
    // a = (1, 2, 3), tolerance 0.25 (exact in binary, so the bounds are exact).
    const Case cases[] = {
        {vec(1.0, 2.0, 3.0), 0},   {vec(1.25, 2.0, 3.0), 0},   {vec(1.0, 1.75, 3.0), 0},
        {vec(1.0, 2.0, 3.25), 0},  {vec(1.25, 1.75, 3.25), 0}, {vec(1.375, 2.0, 3.0), 1},
        {vec(1.0, 2.375, 3.0), 1}, {vec(1.0, 2.0, 2.625), 1},  {vec(nan_value, 2.0, 3.0), 1},
    };
    // Each case runs with the arguments both ways round, so the result must be symmetric. In the
    // fifth case all three axes are off by the full 0.25 and it still counts as equal, which rules
    // out a Euclidean distance (about 0.433). NaN must give 1, so the check has to ask whether a
    // difference is within the tolerance; asking whether it exceeds the tolerance would be false
    // for NaN and report equality.
    VECTOR a = vec(1.0, 2.0, 3.0);
    for (const Case &c : cases) {
        VECTOR b = c.b;
        EXPECT_EQ(VECTOR_compare(&a, &b, 0.25), c.expected) << b.x << " " << b.y << " " << b.z;
        EXPECT_EQ(VECTOR_compare(&b, &a, 0.25), c.expected) << b.x << " " << b.y << " " << b.z;
    }
    // Null differs from everything, including another null, and even a tolerance of 1e9 does not
    // change that.
    EXPECT_EQ(VECTOR_compare(&a, nullptr, 1e9), 1);
    EXPECT_EQ(VECTOR_compare(nullptr, &a, 1e9), 1);
    EXPECT_EQ(VECTOR_compare(nullptr, nullptr, 1e9), 1);
}

TEST(Vector, InsideBoxTakesCornersInEitherOrder)
{
    struct Case {
        VECTOR point;
        int expected;
    };
    // Box (0, 0, 0)-(2, 4, 8) widened by 0.5 on every side.
    const Case cases[] = {
        {vec(1.0, 2.0, 4.0), 1},    {vec(2.5, 4.5, 8.5), 1},   {vec(-0.5, -0.5, -0.5), 1},    {vec(2.625, 2.0, 4.0), 0},
        {vec(1.0, -0.625, 4.0), 0}, {vec(1.0, 2.0, 8.625), 0}, {vec(1.0, nan_value, 4.0), 0},
    };
    // The corners are mixed per axis: neither is the minimum on all axes.
    VECTOR corner1 = vec(0.0, 4.0, 0.0);
    VECTOR corner2 = vec(2.0, 0.0, 8.0);
    // The bounds are inclusive: x = 2.5 is exactly 2 + 0.5 and is inside, while 2.625 is outside.
    // A NaN coordinate is outside because it satisfies neither bound. Swapping the corners in the
    // second call must not change any answer.
    for (const Case &c : cases) {
        VECTOR p = c.point;
        EXPECT_EQ(VECTOR_inside_box(&p, &corner1, &corner2, 0.5), c.expected) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(VECTOR_inside_box(&p, &corner2, &corner1, 0.5), c.expected) << p.x << " " << p.y << " " << p.z;
    }
}

TEST(Vector, ArithmeticWritesOnlyTheComponents)
{
    VECTOR a = vec(1.0, 2.0, 3.0);
    VECTOR b = vec(4.0, -5.0, 6.0);
    VECTOR out = vec(0.0, 0.0, 0.0);
    // These values differ from the -1 and 0 that VECTOR_initialize stores in index and count, so
    // an operation that initialised its output instead of writing three components would be caught
    // below.
    out.type = 99;
    out.index = 5;
    out.count = 6;

    VECTOR_add(&a, &b, &out);
    expect_xyz(out, 5.0, -3.0, 9.0);
    VECTOR_subtract(&a, &b, &out);
    expect_xyz(out, -3.0, 7.0, -3.0);
    VECTOR_cross_product(&a, &b, &out);
    // The terms are spelled out in the right-handed order a x b and come to (27, 6, -13). Swapping
    // the operands would flip all three signs.
    expect_xyz(out, 2.0 * 6.0 - 3.0 * -5.0, 3.0 * 4.0 - 1.0 * 6.0, 1.0 * -5.0 - 2.0 * 4.0);
    EXPECT_EQ(out.type, 99);
    EXPECT_EQ(out.index, 5);
    EXPECT_EQ(out.count, 6);

    EXPECT_DOUBLE_EQ(VECTOR_dot_product(&a, &b), 4.0 - 10.0 + 18.0);
}

TEST(Vector, AddAndSubtractMayWriteIntoAnInput)
{
    VECTOR a = vec(1.0, 2.0, 3.0);
    VECTOR b = vec(10.0, 20.0, 30.0);
    // The output is also the first input. This works because each result component depends only on
    // the same component of the inputs. The cross product is not tried this way: each of its
    // components reads two others.
    VECTOR_add(&a, &b, &a);
    expect_xyz(a, 11.0, 22.0, 33.0);
    // Here the output is the second input instead. With a now (11, 22, 33) and b still (10, 20,
    // 30), the difference gives back the original a.
    VECTOR_subtract(&a, &b, &b);
    expect_xyz(b, 1.0, 2.0, 3.0);
}

TEST(Vector, Magnitude)
{
    VECTOR v = vec(3.0, 4.0, 12.0);
    // 9 + 16 + 144 = 169, whose root is exactly 13.
    EXPECT_DOUBLE_EQ(VECTOR_magnitude(&v), 13.0);
    v = vec(0.0, 0.0, 0.0);
    EXPECT_EQ(VECTOR_magnitude(&v), 0.0);
    v = vec(-0.0, 0.0, -0.0);
    double m = VECTOR_magnitude(&v);
    EXPECT_EQ(m, 0.0);
    // Negative and positive zero compare equal, so the check above cannot tell them apart and the
    // sign bit is tested separately. Squaring the components turns -0.0 into +0.0 before the sum.
    EXPECT_FALSE(std::signbit(m));
}

// ---- angle classification --------------------------------------------------

TEST(VectorClassifyAngle, SameRecordTwiceIsStraight)
{
    VECTOR a = vec(1.0, 0.0, 0.0);
    VECTOR b = vec(0.0, 0.0, 0.0);
    VECTOR c = vec(0.0, 1.0, 0.0);
    VECTOR normal = vec(0.0, 0.0, 1.0);
    // In the two calls below this one an edge has zero length, yet the answer is 1.
    // ZeroLengthEdgeIsNeverStraight expects 3 for separate records at the same position, so the
    // shortcut here must depend on the records being the same, not on their coordinates.
    EXPECT_EQ(VECTOR_classify_angle(&a, &b, &a, &normal, 0, 0.0), 1);
    EXPECT_EQ(VECTOR_classify_angle(&a, &a, &c, &normal, 0, 0.0), 1);
    EXPECT_EQ(VECTOR_classify_angle(&a, &b, &b, &normal, 0, 0.0), 1);
}

TEST(VectorClassifyAngle, ConvexAndReflexFollowTheOrientation)
{
    struct Case {
        bool with_normal;
        int orientation;
        int expected;
    };
    // prev (1,0,0), corner (0,0,0), next (0,1,0): K = A x B points along -z
    // for orientation 0 and along +z for every other value.
    const Case cases[] = {
        {true, 0, 3}, {true, 1, 2}, {true, 2, 2}, {true, -1, 2}, {false, 0, 0}, {false, 1, 0},
    };
    VECTOR prev = vec(1.0, 0.0, 0.0);
    VECTOR corner = vec(0.0, 0.0, 0.0);
    VECTOR next = vec(0.0, 1.0, 0.0);
    VECTOR normal = vec(0.0, 0.0, 1.0);
    // Going from (1,0,0) through the origin to (0,1,0) is a right turn when looking down the +z
    // normal, which gives 3 for orientation 0. Any other orientation value, negative ones
    // included, reverses the answer to 2. Without a normal the side cannot be decided and the
    // result is 0. The 90-degree bend is far outside the one-degree tolerance, so 1 is never
    // reached.
    for (const Case &c : cases) {
        EXPECT_EQ(VECTOR_classify_angle(&prev, &corner, &next, c.with_normal ? &normal : nullptr, c.orientation, 1.0),
                  c.expected)
            << "orientation " << c.orientation << " normal " << c.with_normal;
    }
}

TEST(VectorClassifyAngle, StraightAndFoldedBackWithinTheTolerance)
{
    VECTOR corner = vec(0.0, 0.0, 0.0);
    VECTOR prev = vec(-1.0, 0.0, 0.0);
    VECTOR normal = vec(0.0, 0.0, 1.0);
    VECTOR ahead = vec(2.0, 0.0, 0.0);
    VECTOR back = vec(3.0, 0.0, 0.0);
    VECTOR prev_back = vec(1.0, 0.0, 0.0);
    // Exactly collinear: straight even with tolerance 0 (the bound is inclusive).
    EXPECT_EQ(VECTOR_classify_angle(&prev, &corner, &ahead, &normal, 0, 0.0), 1);
    // Both neighbours lie on the same side of the corner, so the path doubles back on itself. It
    // is classified like a path that runs straight on.
    EXPECT_EQ(VECTOR_classify_angle(&prev_back, &corner, &back, &normal, 0, 0.0), 1);

    // A bend of one degree: straight for a two-degree tolerance, not for zero.
    const double bend = 1.0 * pi / 180.0;
    VECTOR bent = vec(std::cos(bend), std::sin(bend), 0.0);
    EXPECT_EQ(VECTOR_classify_angle(&prev, &corner, &bent, &normal, 0, 2.0), 1);
    // Once the bend is outside the tolerance, the side decides: this is a left turn about +z,
    // hence 2, the opposite of the right turn in the previous test.
    EXPECT_EQ(VECTOR_classify_angle(&prev, &corner, &bent, &normal, 0, 0.0), 2);
    EXPECT_EQ(VECTOR_classify_angle(&prev, &corner, &bent, nullptr, 0, 0.0), 0);
}

TEST(VectorClassifyAngle, ToleranceUsesTheStoredDegreeFactor)
{
    // A bend between 10 degrees converted with the stored factor 0.01745327
    // and with the exact pi / 180: it is not within the tolerance.
    const double exact = 10.0 * (pi / 180.0);
    const double stored = 10.0 * 0.01745327;
    // The two conversions differ by about 2.25e-7 radians. The assertion makes sure that the gap
    // is wide enough for the midpoint below to lie clearly between them, and stops the test if it
    // is not.
    ASSERT_GT(exact - stored, 1e-7);
    const double bend = (exact + stored) / 2.0;
    VECTOR prev = vec(-1.0, 0.0, 0.0);
    VECTOR corner = vec(0.0, 0.0, 0.0);
    VECTOR next = vec(std::cos(bend), std::sin(bend), 0.0);
    VECTOR normal = vec(0.0, 0.0, 1.0);
    // The bend is about 1.1e-7 above the stored-factor limit and as far below the exact one.
    // Converting with pi / 180 would therefore return 1 here instead of 2.
    EXPECT_EQ(VECTOR_classify_angle(&prev, &corner, &next, &normal, 0, 10.0), 2);
    // Slightly below the stored-factor angle it is straight.
    next = vec(std::cos(stored - 1e-7), std::sin(stored - 1e-7), 0.0);
    EXPECT_EQ(VECTOR_classify_angle(&prev, &corner, &next, &normal, 0, 10.0), 1);
}

TEST(VectorClassifyAngle, ZeroLengthEdgeIsNeverStraight)
{
    // prev coincides with the corner in position but is another record.
    VECTOR prev = vec(0.0, 0.0, 0.0);
    VECTOR corner = vec(0.0, 0.0, 0.0);
    VECTOR next = vec(1.0, 0.0, 0.0);
    VECTOR normal = vec(0.0, 0.0, 1.0);
    // The zero-length edge makes the cross product zero, so it points to neither side of the
    // normal. That gives 3 for both orientations, and even a 90-degree tolerance does not turn it
    // into 1.
    EXPECT_EQ(VECTOR_classify_angle(&prev, &corner, &next, &normal, 0, 90.0), 3);
    EXPECT_EQ(VECTOR_classify_angle(&prev, &corner, &next, &normal, 1, 90.0), 3);
    EXPECT_EQ(VECTOR_classify_angle(&prev, &corner, &next, nullptr, 0, 90.0), 0);
    // The same must hold when the edge leaving the corner is the one without length.
    EXPECT_EQ(VECTOR_classify_angle(&next, &corner, &prev, &normal, 0, 90.0), 3);
}

// ---- segment intersection ----------------------------------------------------

struct SegmentCase {
    // Also used as the suffix of the generated test name, so it must be unique in the table and
    // hold only letters, digits and underscores, as GoogleTest requires.
    const char *name;
    VECTOR p1, p2, q1, q2;
    double tolerance;
    int expected;
    // Read only when expected is 1; the other rows leave it as {}.
    VECTOR crossing;
};

// Test names and failure messages show a case by its name.
void PrintTo(const SegmentCase &c, std::ostream *out)
{
    *out << c.name;
}

class VectorSegments : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(VectorSegments, Intersect)
{
    SegmentCase c = GetParam();
    // No row has its crossing at (-7, -7, -7), so any write to the output shows up when no
    // intersection is expected.
    VECTOR out = vec(-7.0, -7.0, -7.0);
    out.index = 42;
    out.count = 43;
    EXPECT_EQ(VECTOR_segments_intersect(&c.p1, &c.p2, &c.q1, &c.q2, c.tolerance, &out), c.expected);
    if (c.expected == 1) {
        EXPECT_NEAR(out.x, c.crossing.x, 1e-12);
        EXPECT_NEAR(out.y, c.crossing.y, 1e-12);
        EXPECT_NEAR(out.z, c.crossing.z, 1e-12);
    } else {
        expect_xyz(out, -7.0, -7.0, -7.0);
    }
    EXPECT_EQ(out.index, 42);
    EXPECT_EQ(out.count, 43);
    // Without an output the answer is the same.
    EXPECT_EQ(VECTOR_segments_intersect(&c.p1, &c.p2, &c.q1, &c.q2, c.tolerance, nullptr), c.expected);
}

// The largest double below the threshold. Together with the row placed exactly at GEOMETRY_EPSILON
// it pins the coplanarity check as strict: a gap equal to the threshold is skew, one step less is
// coplanar. It must stay above the table, since variables in one source file are initialised in
// order of definition.
const double below_threshold = std::nextafter(GEOMETRY_EPSILON, 0.0);

// Touching counts when an end lies inside the other segment (t_junction), but not when two ends
// coincide. In end_points_within_tolerance the ends (2,0,0) and (2.25,0.25,0) differ by exactly
// 0.25 on two axes and so count as coincident, although the lines meet at (2,0,0). In
// beyond_segment_within_tolerance the crossing is 0.25 past the end; it is accepted and reported
// at x = 2.25, not clamped to 2.
const SegmentCase segment_cases[] = {
    {"crossing", vec(0, 0, 0), vec(2, 0, 0), vec(1, -1, 0), vec(1, 1, 0), 1e-6, 1, vec(1, 0, 0)},
    {"oblique_crossing", vec(0, 0, 0), vec(4, 4, 4), vec(0, 4, 4), vec(4, 0, 0), 1e-6, 1, vec(2, 2, 2)},
    {"t_junction", vec(0, 0, 0), vec(2, 0, 0), vec(1, 0, 0), vec(1, 1, 0), 1e-6, 1, vec(1, 0, 0)},
    {"shared_start_point", vec(0, 0, 0), vec(2, 0, 0), vec(0, 0, 0), vec(0, 2, 0), 1e-6, 0, {}},
    {"shared_end_point", vec(0, 0, 0), vec(2, 0, 0), vec(2, 0, 0), vec(2, 2, 0), 1e-6, 0, {}},
    {"end_points_within_tolerance", vec(0, 0, 0), vec(2, 0, 0), vec(3, 1, 0), vec(2.25, 0.25, 0), 0.25, 0, {}},
    {"parallel", vec(0, 0, 0), vec(2, 0, 0), vec(0, 1, 0), vec(2, 1, 0), 1e-6, 0, {}},
    {"collinear_overlap", vec(0, 0, 0), vec(2, 0, 0), vec(1, 0, 0), vec(3, 0, 0), 1e-6, 0, {}},
    {"skew", vec(0, 0, 0), vec(2, 0, 0), vec(1, -1, 1), vec(1, 1, 1), 1e-6, 0, {}},
    // The coplanarity threshold is fixed: a large tolerance does not widen it.
    {"skew_large_tolerance", vec(0, 0, 0), vec(2, 0, 0), vec(1, -1, 1e-3), vec(1, 1, 1e-3), 1.0, 0, {}},
    {"skew_at_threshold",
     vec(0, 0, 0),
     vec(2, 0, 0),
     vec(1, -1, GEOMETRY_EPSILON),
     vec(1, 1, GEOMETRY_EPSILON),
     1e-6,
     0,
     {}},
    {"skew_below_threshold", vec(0, 0, 0), vec(2, 0, 0), vec(1, -1, below_threshold), vec(1, 1, below_threshold), 1e-6,
     1, vec(1, 0, 0)},
    {"lines_cross_beyond_segment", vec(0, 0, 0), vec(2, 0, 0), vec(3, -1, 0), vec(3, 1, 0), 1e-6, 0, {}},
    {"beyond_segment_within_tolerance", vec(0, 0, 0), vec(2, 0, 0), vec(2.25, -1, 0), vec(2.25, 1, 0), 0.25, 1,
     vec(2.25, 0, 0)},
    {"zero_length", vec(1, 0, 0), vec(1, 0, 0), vec(1, -1, 0), vec(1, 1, 0), 1e-9, 0, {}},
};

// Names each instance after its row, for example Cases/VectorSegments.Intersect/t_junction, so a
// single row can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Cases, VectorSegments, ::testing::ValuesIn(segment_cases),
                         [](const ::testing::TestParamInfo<SegmentCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(VectorSegmentsRecords, SharedRecordNeverIntersects)
{
    VECTOR a = vec(0, 0, 0);
    VECTOR b = vec(2, 0, 0);
    VECTOR c = vec(1, -1, 0);
    VECTOR d = vec(1, 1, 0);
    // The control: four separate records that cross at (1, 0, 0). The calls below reuse one record
    // as start and start, end and end, then end and start, and each must give 0.
    EXPECT_EQ(VECTOR_segments_intersect(&a, &b, &c, &d, 1e-6, nullptr), 1);
    EXPECT_EQ(VECTOR_segments_intersect(&a, &b, &a, &d, 1e-6, nullptr), 0);
    EXPECT_EQ(VECTOR_segments_intersect(&a, &b, &c, &b, 1e-6, nullptr), 0);
    EXPECT_EQ(VECTOR_segments_intersect(&a, &b, &b, &d, 1e-6, nullptr), 0);
}

// ---- side of a plane -----------------------------------------------------------

TEST(VectorSideOfPlane, ToleranceIsInclusiveAndUnnormalised)
{
    struct Case {
        double x;
        int expected;
    };
    // Plane 2x - 2 = 0, tolerance 0.5: the distance at x is 2x - 2, not normalised.
    const Case cases[] = {
        {1.0, PLANE_ON},     {1.25, PLANE_ON},     {0.75, PLANE_ON},   {1.375, PLANE_FRONT},
        {0.625, PLANE_BACK}, {100.0, PLANE_FRONT}, {-3.0, PLANE_BACK}, {nan_value, PLANE_ON},
    };
    // At x = 1.375 the value is 0.75 and lies in front; divided by the normal's length of 2 it
    // would be 0.375 and count as on the plane. NaN is neither above 0.5 nor below -0.5, so it
    // ends up as PLANE_ON.
    for (const Case &c : cases) {
        // The y and z values are arbitrary, because the plane's coefficients for both are zero.
        VECTOR p = vec(c.x, 5.0, -5.0);
        EXPECT_EQ(VECTOR_side_of_plane(&p, 2.0, 0.0, 0.0, -2.0, 0.5), c.expected) << c.x;
    }
    // All three components count.
    VECTOR p = vec(1.0, 1.0, 1.0);
    EXPECT_EQ(VECTOR_side_of_plane(&p, 1.0, 1.0, 1.0, -3.0, 0.0), PLANE_ON);
    // 1 + 1 + 1 - 2 = 1 is in front; in the next line only z counts and 1 - 2 = -1 is behind.
    EXPECT_EQ(VECTOR_side_of_plane(&p, 1.0, 1.0, 1.0, -2.0, 0.0), PLANE_FRONT);
    EXPECT_EQ(VECTOR_side_of_plane(&p, 0.0, 0.0, 1.0, -2.0, 0.0), PLANE_BACK);
}

} // namespace
