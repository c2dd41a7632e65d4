// Scenes like the ones real models make: tessellated spheres, tori,
// cylinders and bevelled boxes of triangles at random rotations, offsets and
// scales from 1e-3 to 1e4, and long thin slivers, with coordinates rounded to
// single precision as scene files store them and every polygon's normal
// calculated. Deterministic for a seed.
#pragma once

#include "internal.h"
#include "support/builders.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace realistic {

using Vec3 = std::array<double, 3>;

// A rotation, a scale and an offset applied to every point of one object.
struct Placement {
    double m[3][3];
    double scale;
    Vec3 offset;

    Vec3 apply(const Vec3 &p) const
    {
        Vec3 out{};
        for (int r = 0; r < 3; ++r) out[r] = offset[r] + scale * (m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2]);
        return out;
    }
};

inline Placement random_placement(std::mt19937 &random)
{
    std::normal_distribution<double> gauss(0.0, 1.0);
    // A uniformly random rotation from a normalised quaternion.
    double q[4];
    double length = 0;
    for (double &c : q) {
        c = gauss(random);
        length += c * c;
    }
    length = std::sqrt(length);
    for (double &c : q) c /= length;
    double w = q[0], x = q[1], y = q[2], z = q[3];
    Placement p{};
    double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                      {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                      {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p.m[r][c] = m[r][c];
    p.scale = std::pow(10.0, std::uniform_real_distribution<double>(-3.0, 4.0)(random));
    std::uniform_real_distribution<double> spread(-2e4, 2e4);
    // Small objects near each other as often as far apart.
    double reach = std::uniform_int_distribution<int>(0, 1)(random) == 0 ? 1.0 : spread(random);
    for (double &c : p.offset) c = reach * std::uniform_real_distribution<double>(-1.0, 1.0)(random);
    return p;
}

// Adds the triangle a, b, c (placed) with texture coordinates and the material.
inline void add_triangle(MESH *mesh, const Placement &place, const Vec3 &a, const Vec3 &b, const Vec3 &c,
                         MATERIAL *material)
{
    POLYGON *polygon = POLYGON_construct();
    int corner = 0;
    for (const Vec3 *p : {&a, &b, &c}) {
        // Scene files store single-precision coordinates.
        Vec3 q = place.apply(*p);
        VERTEX *vertex = vertex_at(float(q[0]), float(q[1]), float(q[2]));
        VERTEX_assign_texture_coordinates(vertex, (*p)[0], (*p)[1]);
        VERTEX_assign_visibility(vertex, 1);
        vertex->file_index = corner++;
        POLYGON_add_vertex(polygon, vertex, polygon->vertices);
    }
    POLYGON_assign_material(polygon, material);
    POLYGON_calculate_normal(polygon);
    MESH_add_polygon(mesh, polygon);
}

// A grid of points (u, v) in [0,1]^2 mapped by surface(u, v), as triangles;
// wrap_u joins the last column to the first.
template <class Surface>
void add_surface(MESH *mesh, const Placement &place, int nu, int nv, Surface surface, MATERIAL *material)
{
    for (int i = 0; i < nu; ++i) {
        for (int j = 0; j < nv; ++j) {
            double u0 = double(i) / nu, u1 = double(i + 1) / nu;
            double v0 = double(j) / nv, v1 = double(j + 1) / nv;
            Vec3 p00 = surface(u0, v0), p10 = surface(u1, v0), p01 = surface(u0, v1), p11 = surface(u1, v1);
            add_triangle(mesh, place, p00, p10, p11, material);
            add_triangle(mesh, place, p00, p11, p01, material);
        }
    }
}

constexpr double PI = 3.14159265358979323846;

inline void add_sphere(MESH *mesh, const Placement &place, int n, MATERIAL *material)
{
    add_surface(
        mesh, place, 2 * n, n,
        [](double u, double v) {
            double phi = 2 * PI * u, theta = PI * (v - 0.5);
            return Vec3{std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)};
        },
        material);
}

inline void add_torus(MESH *mesh, const Placement &place, int n, MATERIAL *material)
{
    add_surface(
        mesh, place, 2 * n, n,
        [](double u, double v) {
            double phi = 2 * PI * u, theta = 2 * PI * v;
            double r = 1.0 + 0.3 * std::cos(theta);
            return Vec3{r * std::cos(phi), r * std::sin(phi), 0.3 * std::sin(theta)};
        },
        material);
}

inline void add_cylinder(MESH *mesh, const Placement &place, int n, MATERIAL *material)
{
    add_surface(
        mesh, place, n, 2,
        [](double u, double v) {
            double phi = 2 * PI * u;
            return Vec3{std::cos(phi), std::sin(phi), 2.0 * v - 1.0};
        },
        material);
    for (int i = 0; i < n; ++i) { // the two caps as fans
        double p0 = 2 * PI * i / n, p1 = 2 * PI * (i + 1) / n;
        add_triangle(mesh, place, {0, 0, 1}, {std::cos(p0), std::sin(p0), 1}, {std::cos(p1), std::sin(p1), 1},
                     material);
        add_triangle(mesh, place, {0, 0, -1}, {std::cos(p1), std::sin(p1), -1}, {std::cos(p0), std::sin(p0), -1},
                     material);
    }
}

// A box from -1 to 1 whose edges and corners are cut off by the bevel: the
// convex hull of the points (+-1, +-(1-bevel), +-(1-bevel)) and permutations,
// as six faces, twelve edge bands and eight corner triangles.
inline void add_bevelled_box(MESH *mesh, const Placement &place, double bevel, MATERIAL *material)
{
    double k = 1.0 - bevel;
    auto point = [&](int axis, double s, double t1, double t2) {
        Vec3 p{};
        p[axis] = s;
        p[(axis + 1) % 3] = t1;
        p[(axis + 2) % 3] = t2;
        return p;
    };
    auto quad = [&](const Vec3 &a, const Vec3 &b, const Vec3 &c, const Vec3 &d) {
        add_triangle(mesh, place, a, b, c, material);
        add_triangle(mesh, place, a, c, d, material);
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (double s : {-1.0, 1.0}) {
            Vec3 a = point(axis, s, -k, -k), b = point(axis, s, k, -k), c = point(axis, s, k, k),
                 d = point(axis, s, -k, k);
            if (s > 0)
                quad(a, b, c, d);
            else
                quad(a, d, c, b);
            // The band towards the next axis' face at +-1.
            for (double t : {-1.0, 1.0}) {
                Vec3 e = point(axis, s, t * k, -k), f = point(axis, s, t * k, k);
                Vec3 g = point(axis, s * k, t, k), h = point(axis, s * k, t, -k);
                if (s * t > 0)
                    quad(e, h, g, f);
                else
                    quad(e, f, g, h);
            }
        }
    }
    for (double sx : {-1.0, 1.0})
        for (double sy : {-1.0, 1.0})
            for (double sz : {-1.0, 1.0}) {
                Vec3 a{sx, sy * k, sz * k}, b{sx * k, sy, sz * k}, c{sx * k, sy * k, sz};
                if (sx * sy * sz > 0)
                    add_triangle(mesh, place, a, b, c, material);
                else
                    add_triangle(mesh, place, a, c, b, material);
            }
}

// Long thin triangles: a long edge and a third vertex a hair off its middle,
// or two vertices a hair apart.
inline void add_slivers(MESH *mesh, const Placement &place, std::mt19937 &random, MATERIAL *material)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 12; ++i) {
        double hair = std::pow(10.0, std::uniform_real_distribution<double>(-12.0, -5.0)(random));
        Vec3 a{unit(random), unit(random), unit(random)};
        Vec3 b{unit(random), unit(random), unit(random)};
        Vec3 c = i % 2 == 0 ? Vec3{(a[0] + b[0]) / 2 + hair, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2 - hair}
                            : Vec3{a[0] + hair, a[1] - hair, a[2] + hair};
        add_triangle(mesh, place, a, b, c, material);
    }
}

// About `objects` objects of every kind, each with its own placement.
inline void build_scene(MESH *mesh, uint32_t seed, int objects, MATERIAL *material)
{
    std::mt19937 random(seed);
    for (int object = 0; object < objects; ++object) {
        Placement place = random_placement(random);
        int detail = std::uniform_int_distribution<int>(3, 7)(random);
        switch (object % 5) {
        case 0:
            add_sphere(mesh, place, detail, material);
            break;
        case 1:
            add_torus(mesh, place, detail, material);
            break;
        case 2:
            add_cylinder(mesh, place, 2 * detail, material);
            break;
        case 3:
            add_bevelled_box(mesh, place, std::uniform_real_distribution<double>(0.01, 0.4)(random), material);
            break;
        default:
            add_slivers(mesh, place, random, material);
            break;
        }
    }
}

} // namespace realistic
