// Triangulation of the polygons glTF, 3DS and the pictures need: every
// triangle turns the way its ring turns, lies inside the polygon, and the
// triangles add up to the polygon's area.
#include "output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Ring = std::vector<std::array<double, 3>>;

// Rotates plane points (x, y) into the plane through the origin spanned by
// two fixed unit axes, so no axis-aligned projection is favoured.
Ring tilted(const std::vector<std::array<double, 2>> &flat)
{
    const double a[3] = {0.6, 0.0, -0.8};
    const double b[3] = {0.48, 0.6, 0.36};
    Ring ring;
    for (const auto &p : flat)
        ring.push_back({p[0] * a[0] + p[1] * b[0], p[0] * a[1] + p[1] * b[1], p[0] * a[2] + p[1] * b[2]});
    return ring;
}

double signed_area(const std::vector<std::array<double, 2>> &flat)
{
    double twice = 0.0;
    for (size_t i = 0; i < flat.size(); ++i) {
        const auto &p = flat[i];
        const auto &q = flat[(i + 1) % flat.size()];
        twice += p[0] * q[1] - q[0] * p[1];
    }
    return twice / 2.0;
}

bool inside(const std::vector<std::array<double, 2>> &flat, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = flat.size() - 1; i < flat.size(); j = i++) {
        if ((flat[i][1] > y) != (flat[j][1] > y) &&
            x < (flat[j][0] - flat[i][0]) * (y - flat[i][1]) / (flat[j][1] - flat[i][1]) + flat[i][0]) {
            in = !in;
        }
    }
    return in;
}

// Checks the triangles of a simple polygon given in plane coordinates.
void expect_covers(const std::vector<std::array<double, 2>> &flat)
{
    auto triangles = output::triangulate(tilted(flat));
    ASSERT_EQ(triangles.size(), flat.size() - 2);
    double area = signed_area(flat);
    double sum = 0.0;
    for (const auto &t : triangles) {
        std::vector<std::array<double, 2>> corners = {flat[t[0]], flat[t[1]], flat[t[2]]};
        double part = signed_area(corners);
        // Same turn as the ring (degenerate slivers of collinear corners allowed).
        EXPECT_GE(part * (area > 0 ? 1 : -1), -1e-9);
        sum += part;
        if (std::fabs(part) > 1e-9) {
            double cx = (corners[0][0] + corners[1][0] + corners[2][0]) / 3.0;
            double cy = (corners[0][1] + corners[1][1] + corners[2][1]) / 3.0;
            EXPECT_TRUE(inside(flat, cx, cy)) << "triangle " << t[0] << " " << t[1] << " " << t[2] << " outside";
        }
    }
    EXPECT_NEAR(sum, area, 1e-9 * std::fabs(area) + 1e-12);
}

struct Shape {
    const char *name;
    std::vector<std::array<double, 2>> corners;
};

void PrintTo(const Shape &s, std::ostream *out)
{
    *out << s.name;
}

const Shape shapes[] = {
    {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    {"square_clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
    {"l_shape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
    // The first corner is reflex: a fan from it would leave the polygon.
    {"reflex_first", {{1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 1}}},
    {"u_shape", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}},
    {"comb", {{0, 0}, {5, 0}, {5, 2}, {4, 1}, {3, 2}, {2, 1}, {1, 2}, {0, 1}}},
    {"straight_corners", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 1}, {0, 2}, {0, 1}}},
    {"triangle", {{0, 0}, {1, 0}, {0, 1}}},
};

class Triangulate : public ::testing::TestWithParam<Shape> {};

TEST_P(Triangulate, CoversTheRingInItsTurn)
{
    expect_covers(GetParam().corners);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Triangulate, ::testing::ValuesIn(shapes),
                         [](const auto &info) { return std::string(info.param.name); });

// Star-shaped rings of random radii at increasing angles: mostly concave,
// in both turning directions.
TEST(TriangulateRandom, StarShapedRingsAreCovered)
{
    std::mt19937 random(20261224);
    std::uniform_real_distribution<double> radius(0.2, 1.0);
    for (int round = 0; round < 300; ++round) {
        int n = 4 + round % 17;
        std::vector<std::array<double, 2>> flat;
        for (int i = 0; i < n; ++i) {
            double angle = 2.0 * M_PI * i / n;
            double r = radius(random);
            flat.push_back({r * std::cos(angle), r * std::sin(angle)});
        }
        if (round % 2 == 1) std::reverse(flat.begin(), flat.end());
        SCOPED_TRACE(round);
        expect_covers(flat);
    }
}

TEST(TriangulateRandom, ConvexRingsAreFannedFromTheFirstCorner)
{
    auto triangles = output::triangulate(tilted({{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}}));
    ASSERT_EQ(triangles.size(), 3u);
    for (const auto &t : triangles) EXPECT_EQ(t[0], 0u);
}

} // namespace
