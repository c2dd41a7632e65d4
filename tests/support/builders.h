// Small builders of test records shared by the test and benchmark programs:
// vectors, vertices and polygons at given points, and the walks that list a
// ring's vertices or a mesh's polygons in order.
#pragma once

#include "internal.h"

#include <initializer_list>
#include <vector>

// A plain point, for tables of corners written as {x, y, z}.
struct Point {
    double x, y, z;
};

inline VECTOR vec(double x, double y, double z)
{
    VECTOR v{};
    VECTOR_initialize(&v, x, y, z);
    return v;
}

inline VERTEX *vertex_at(double x, double y, double z)
{
    VECTOR position = vec(x, y, z);
    return VERTEX_construct(&position);
}

// A polygon whose ring holds new vertices at the positions, in order.
inline POLYGON *polygon_of(std::initializer_list<VECTOR> positions)
{
    POLYGON *polygon = POLYGON_construct();
    for (VECTOR position : positions) POLYGON_add_vertex(polygon, VERTEX_construct(&position), polygon->vertices);
    return polygon;
}

// The same from plain points: new vertices at the points, in order.
inline POLYGON *polygon_through(const std::vector<Point> &points)
{
    POLYGON *polygon = POLYGON_construct();
    for (Point p : points) POLYGON_add_vertex(polygon, vertex_at(p.x, p.y, p.z), polygon->vertices);
    return polygon;
}

// The n-th vertex along next from the polygon's first vertex.
inline VERTEX *nth(POLYGON *polygon, int n)
{
    VERTEX *vertex = polygon->vertices;
    for (int i = 0; i < n; ++i) vertex = vertex->next;
    return vertex;
}

// The ring's vertices, once around from the first vertex.
inline std::vector<VERTEX *> vertices_of(POLYGON *polygon)
{
    std::vector<VERTEX *> out;
    POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) { out.push_back(vertex); });
    return out;
}

// The mesh's polygons in list order.
inline std::vector<POLYGON *> polygons_of(const MESH *mesh)
{
    std::vector<POLYGON *> out;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        out.push_back(static_cast<POLYGON *>(node->entry));
    return out;
}

// Destroys every cell of a list from a grid subdivision, then the list.
inline void destroy_cells(DLLIST *list)
{
    for (DLLIST *node = list; node != nullptr; node = node->next) CELL_destroy(static_cast<CELL *>(node->entry));
    DLLIST_destroy(list);
}

// The face numbers of the polygons a material lists, in list order.
inline std::vector<int32_t> face_numbers_listed_by(const MATERIAL *material)
{
    std::vector<int32_t> out;
    for (DLLIST *node = material->polygons; node != nullptr; node = node->next)
        out.push_back(static_cast<POLYGON *>(node->entry)->face_number);
    return out;
}
