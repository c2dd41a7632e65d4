// Triangles covering a simple polygon, for the formats that hold triangles
// only.
#include "output.h"

#include <cmath>
#include <cstdint>

namespace output {

namespace {

// Twice the signed area of the triangle a b c in the plane.
double turn(const std::array<double, 2> &a, const std::array<double, 2> &b, const std::array<double, 2> &c)
{
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

bool inside_triangle(const std::array<double, 2> &p, const std::array<double, 2> &a, const std::array<double, 2> &b,
                     const std::array<double, 2> &c)
{
    return turn(a, b, p) >= 0.0 && turn(b, c, p) >= 0.0 && turn(c, a, p) >= 0.0;
}

} // namespace

std::vector<std::array<uint32_t, 3>> triangulate(const std::vector<std::array<double, 3>> &ring)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    const size_t n = ring.size();
    if (n < 3) return triangles;

    // Newell's normal is sound for any simple ring, unlike the cross
    // product at one corner; the ring is projected onto the plane of the
    // two axes it is least aligned with, turned so that it runs
    // counter-clockwise there.
    double normal[3] = {0.0, 0.0, 0.0};
    for (size_t i = 0; i < n; ++i) {
        const auto &p = ring[i];
        const auto &q = ring[(i + 1) % n];
        normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
        normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
        normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    int drop = 2;
    if (std::fabs(normal[0]) >= std::fabs(normal[1]) && std::fabs(normal[0]) >= std::fabs(normal[2]))
        drop = 0;
    else if (std::fabs(normal[1]) >= std::fabs(normal[2]))
        drop = 1;
    int first_axis = (drop + 1) % 3;
    int second_axis = (drop + 2) % 3;
    if (normal[drop] < 0.0) std::swap(first_axis, second_axis);
    std::vector<std::array<double, 2>> flat(n);
    for (size_t i = 0; i < n; ++i) flat[i] = {ring[i][first_axis], ring[i][second_axis]};

    bool convex = true;
    for (size_t i = 0; i < n && convex; ++i) {
        if (turn(flat[i], flat[(i + 1) % n], flat[(i + 2) % n]) < 0.0) convex = false;
    }
    if (convex) {
        for (uint32_t i = 1; i + 1 < n; ++i) triangles.push_back({0, i, i + 1});
        return triangles;
    }

    // Ear clipping: a corner is an ear when it turns left and no other
    // remaining corner lies in its triangle. When rounding leaves no clean
    // ear, the left turn of largest area goes, and failing that any corner, so the
    // walk always ends with n - 2 triangles.
    std::vector<uint32_t> left(n);
    for (uint32_t i = 0; i < n; ++i) left[i] = i;
    while (left.size() > 3) {
        const size_t m = left.size();
        size_t chosen = m;
        size_t fallback = m;
        double fallback_turn = 0.0;
        for (size_t i = 0; i < m && chosen == m; ++i) {
            uint32_t a = left[(i + m - 1) % m], b = left[i], c = left[(i + 1) % m];
            double t = turn(flat[a], flat[b], flat[c]);
            if (t <= 0.0) continue;
            if (fallback == m || t > fallback_turn) {
                fallback = i;
                fallback_turn = t;
            }
            bool clean = true;
            for (size_t j = 0; j < m && clean; ++j) {
                uint32_t p = left[j];
                if (p == a || p == b || p == c) continue;
                if (inside_triangle(flat[p], flat[a], flat[b], flat[c])) clean = false;
            }
            if (clean) chosen = i;
        }
        if (chosen == m) chosen = fallback == m ? 0 : fallback;
        triangles.push_back({left[(chosen + m - 1) % m], left[chosen], left[(chosen + 1) % m]});
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    triangles.push_back({left[0], left[1], left[2]});
    return triangles;
}

} // namespace output
