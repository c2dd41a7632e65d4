// The layered scene: 40 grid objects of 180 x 180 vertices (two triangles per
// grid square, 64,082 per object), object k at heights
// z = k + 0.001 * ((7i + 13j) mod 17) for vertex (i, j) at x = i, y = j, with
// mapping coordinates and one material on every face (or none).
#pragma once

#include "internal.h"
#include "support/builders.h"

namespace layered {

constexpr int SIDE = 180;

inline void add_object(MESH *mesh, int k, MATERIAL *material, int side = SIDE)
{
    auto corner = [&](int i, int j) {
        VERTEX *vertex = vertex_at(i, j, k + 0.001 * ((7 * i + 13 * j) % 17));
        VERTEX_assign_texture_coordinates(vertex, double(i) / (side - 1), double(j) / (side - 1));
        return vertex;
    };
    for (int i = 0; i + 1 < side; ++i) {
        for (int j = 0; j + 1 < side; ++j) {
            const int triangles[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}}, {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto &triangle : triangles) {
                POLYGON *polygon = POLYGON_construct();
                for (const auto &c : triangle) POLYGON_add_vertex(polygon, corner(c[0], c[1]), polygon->vertices);
                POLYGON_assign_material(polygon, material);
                POLYGON_calculate_normal(polygon);
                MESH_add_polygon(mesh, polygon);
            }
        }
    }
}

// The first `objects` objects of the scene.
inline MESH *build(int objects, MATERIAL *material, int side = SIDE)
{
    MESH *mesh = MESH_construct();
    for (int k = 0; k < objects; ++k) add_object(mesh, k, material, side);
    return mesh;
}

} // namespace layered
