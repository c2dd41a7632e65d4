// Polygon against box (with face flags) and polygon against polygon.
#include "internal.h"
#include "support/builders.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

POLYGON *make_polygon(const std::vector<Point> &points)
{
    POLYGON *polygon = polygon_through(points);
    POLYGON_calculate_normal(polygon);
    return polygon;
}

// ---- polygon against box -------------------------------------------------------

TEST(PolygonIntersectsBox, FaceFlagsDecideForPolygonsLyingInAFace)
{
    struct Case {
        const char *name;
        std::vector<Point> polygon;
        Point min, max;
        int32_t flags;
        double tolerance;
        int32_t expected;
    };
    const std::vector<Point> square_z0 = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Point> square_x1 = {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}};
    const std::vector<Point> square_x125 = {{1.25, 0, 0}, {1.25, 1, 0}, {1.25, 1, 1}, {1.25, 0, 1}};
    const Case cases[] = {
        {"in the min z face, flag clear", square_z0, {0, 0, 0}, {1, 1, 1}, 0, 0, 0},
        {"in the min z face, its flag set", square_z0, {0, 0, 0}, {1, 1, 1}, FACE_FLAG_MIN_Z, 0, 1},
        {"in the min z face, only the max z flag", square_z0, {0, 0, 0}, {1, 1, 1}, FACE_FLAG_MAX_Z, 0, 0},
        {"in the max z face, its flag set", square_z0, {0, 0, -1}, {1, 1, 0}, FACE_FLAG_MAX_Z, 0, 1},
        {"in the max z face, only the min z flag", square_z0, {0, 0, -1}, {1, 1, 0}, FACE_FLAG_MIN_Z, 0, 0},
        {"in the max x face, its flag set", square_x1, {0, 0, 0}, {1, 1, 1}, FACE_FLAG_MAX_X, 0, 1},
        {"in the max x face, every other flag", square_x1, {0, 0, 0}, {1, 1, 1}, 0x3d, 0, 0},
        {"in the min x face of the next box", square_x1, {1, 0, 0}, {2, 1, 1}, FACE_FLAG_MIN_X, 0, 1},
        {"unused flag bits count for nothing", square_x1, {0, 0, 0}, {1, 1, 1}, ~0x3f, 0, 0},
        {"within the tolerance of the max x face", square_x125, {0, 0, 0}, {1, 1, 1}, FACE_FLAG_MAX_X, 0.25, 1},
        {"within the tolerance, flag clear", square_x125, {0, 0, 0}, {1, 1, 1}, 0, 0.25, 0},
        {"just beyond the tolerance", square_x125, {0, 0, 0}, {1, 1, 1}, FACE_FLAG_MAX_X, 0.2, 0},
    };
    for (const Case &c : cases) {
        POLYGON *polygon = make_polygon(c.polygon);
        VECTOR min = vec(c.min.x, c.min.y, c.min.z);
        VECTOR max = vec(c.max.x, c.max.y, c.max.z);
        EXPECT_EQ(POLYGON_intersects_box(polygon, &min, &max, c.flags, c.tolerance), c.expected) << c.name;
        POLYGON_destroy(polygon);
    }
}

TEST(PolygonIntersectsBox, LooksOnlyAtTheFacePlanes)
{
    struct Case {
        const char *name;
        std::vector<Point> polygon;
        double tolerance;
        int32_t expected;
    };
    const Case cases[] = {
        {"crossing the box", {{-1, 0.5, 0.5}, {2, 0.5, 0.5}, {2, 0.6, 0.6}}, 0, 1},
        {"inside the box", {{0.2, 0.2, 0.5}, {0.8, 0.2, 0.5}, {0.5, 0.8, 0.5}}, 0, 1},
        {"beyond the max y face", {{0, 2, 0}, {1, 2, 0}, {1, 3, 1}}, 0, 0},
        {"beyond the min x face", {{-2, 0, 0}, {-1, 1, 0}, {-1, 0, 1}}, 0, 0},
        // All vertices on or beyond one face plane, one of them beyond it.
        {"touching the max x face with one vertex", {{1, 0.5, 0.5}, {2, 0.5, 0.5}, {2, 0.6, 0.6}}, 0, 0},
        {"one vertex within the tolerance of the max x face", {{1.1, 0.5, 0.5}, {2, 0.5, 0.5}, {2, 0.6, 0.6}}, 0.1, 0},
        {"reaching into the box with one vertex", {{0.9, 0.5, 0.5}, {2, 0.5, 0.5}, {2, 0.6, 0.6}}, 0, 1},
        // Misses the box past its (1, 0) edge, but its extents overlap the box
        // on every axis: the test does not look further.
        {"passing near an edge", {{0.9, -0.5, 0.5}, {1.5, 0.1, 0.5}, {1.5, -0.5, 0.5}}, 0, 1},
    };
    VECTOR min = vec(0, 0, 0);
    VECTOR max = vec(1, 1, 1);
    for (const Case &c : cases) {
        POLYGON *polygon = make_polygon(c.polygon);
        EXPECT_EQ(POLYGON_intersects_box(polygon, &min, &max, 0, c.tolerance), c.expected) << c.name;
        POLYGON_destroy(polygon);
    }
}

// ---- polygon against polygon ------------------------------------------------------

// A square in the plane z = 0 and a square in the plane y = 0.
POLYGON *flat_square(double lo, double hi)
{
    return make_polygon({{lo, lo, 0}, {hi, lo, 0}, {hi, hi, 0}, {lo, hi, 0}});
}

POLYGON *upright_square(double x_lo, double x_hi, double z_lo, double z_hi)
{
    return make_polygon({{x_lo, 0, z_lo}, {x_hi, 0, z_lo}, {x_hi, 0, z_hi}, {x_lo, 0, z_hi}});
}

TEST(PolygonIntersectsPolygon, ComparesTheStretchesOnTheCommonLine)
{
    struct Case {
        const char *name;
        POLYGON *a;
        POLYGON *b;
        double tolerance;
        int32_t expected;
    };
    // A's stretch on B's plane runs x = -1..1 for the flat square (-1, 1).
    const Case cases[] = {
        {"crossing like a cross", flat_square(-1, 1), upright_square(-0.5, 1.5, -1, 1), 0, 1},
        {"coplanar and overlapping", flat_square(-1, 1), flat_square(0, 2), 0, 0},
        {"B's stretch strictly inside A's", flat_square(-2, 2), upright_square(-0.5, 0.5, -1, 1), 0, 0},
        {"A's stretch strictly inside B's", upright_square(-0.5, 0.5, -1, 1), flat_square(-2, 2), 0, 1},
        {"apart on the common line", flat_square(-1, 1), upright_square(2, 3, -1, 1), 0, 0},
        {"apart by exactly the tolerance", flat_square(-1, 1), upright_square(1.25, 3, -1, 1), 0.25, 1},
        {"apart by more than the tolerance", flat_square(-1, 1), upright_square(1.25, 3, -1, 1), 0.2, 0},
        {"B above A's plane", flat_square(-1, 1), upright_square(-1, 1, 1, 2), 0, 0},
        {"B touching A's plane at one vertex", flat_square(-1, 1), make_polygon({{0, 0, 0}, {1, 0, 1}, {-1, 0, 1}}), 0,
         0},
        // A U shape crosses B's plane at x = 3, 2, 1, 0 in ring order: P1 is
        // the first crossing and P2 the last one, which lies in B's stretch.
        {"the last of four crossings inside B's stretch",
         make_polygon({{0, -1, 0}, {3, -1, 0}, {3, 1, 0}, {2, 1, 0}, {2, -0.5, 0}, {1, -0.5, 0}, {1, 1, 0}, {0, 1, 0}}),
         upright_square(-0.5, 0.5, -1, 1), 0, 1},
        // A misses B's plane, so B's boundary (which crosses A's plane only
        // once) is never looked at.
        {"A apart from B's plane, B crossing A's once", make_polygon({{0, -2, 1}, {0, 4, 1}, {0, 4, 2}, {0, -2, 2}}),
         make_polygon({{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 3, 0}}), 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(POLYGON_intersects_polygon(c.a, c.b, c.tolerance), c.expected) << c.name;
        POLYGON_destroy(c.a);
        POLYGON_destroy(c.b);
    }
}

// Where a boundary crosses the other plane once and passes between the
// sides through a run of on-plane vertices, the last vertex of that run is
// the second point of its stretch.
TEST(PolygonIntersectsPolygon, ARunOfOnPlaneVerticesEndsTheStretchOfASingleCrossing)
{
    struct Case {
        const char *name;
        bool odd_first;
        double y_lo, y_hi;
        int32_t expected;
    };
    // The odd polygon meets x = 0 at (0, 1.5) across its last edge and
    // through the run (0,0)-(0,1): its stretch is (0,1.5)-(0,1).
    const Case cases[] = {
        {"only the run's last vertex inside the wall's stretch", true, 0.5, 1.2, 1},
        {"neither point inside the wall's stretch", true, 1.1, 1.2, 0},
        {"the wall's stretch inside the odd polygon's", false, 1.1, 1.2, 1},
        {"the wall's stretch beside the odd polygon's", false, 1.6, 1.9, 0},
    };
    for (const Case &c : cases) {
        POLYGON *odd = make_polygon({{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 3, 0}});
        POLYGON *wall = make_polygon({{0, c.y_lo, -1}, {0, c.y_hi, -1}, {0, c.y_hi, 1}, {0, c.y_lo, 1}});
        POLYGON *a = c.odd_first ? odd : wall;
        POLYGON *b = c.odd_first ? wall : odd;
        EXPECT_EQ(POLYGON_intersects_polygon(a, b, 0), c.expected) << c.name;
        POLYGON_destroy(wall);
        POLYGON_destroy(odd);
    }
}

TEST(PolygonIntersectsPolygonDeathTest, RefusesNullsAndEmptyRings)
{
    POLYGON *square = flat_square(-1, 1);
    POLYGON *empty = POLYGON_construct();

    EXPECT_FATAL(POLYGON_intersects_polygon(nullptr, square, 0), "POLYGON_intersects_with_poly: null input pointer!");
    EXPECT_FATAL(POLYGON_intersects_polygon(square, nullptr, 0), "POLYGON_intersects_with_poly: null input pointer!");
    EXPECT_FATAL(POLYGON_intersects_polygon(square, empty, 0),
                 "POLYGON_intersects_with_poly: polygon without vertices!");
    EXPECT_FATAL(POLYGON_intersects_polygon(empty, square, 0),
                 "POLYGON_intersects_with_poly: polygon without vertices!");

    POLYGON_destroy(empty);
    POLYGON_destroy(square);
}

} // namespace
