// The indexed lists that give each group of equal corners or normals one
// shared, numbered entry: unique vertices and unique normals. Each corner or
// normal joins the newest representative that agrees with it, as a search of
// the list from its head finds it; the index (unique_index.cpp) finds that
// representative without the search.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "conditioning/conditioning.h"
#include "conditioning/unique_index.h"

#include <cmath>
#include <new>

namespace {

// The largest finite magnitude of each field over the mesh's corners, which
// bounds the grid's cell numbers.
void corner_magnitudes(MESH *mesh, double *magnitude)
{
    for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) magnitude[f] = 0.0;
    MESH_for_each_polygon_reading_ahead(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            const double values[UNIQUE_FIELD_COUNT] = {vertex->position.x, vertex->position.y, vertex->position.z,
                                                       vertex->u, vertex->v};
            for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) {
                if (std::isfinite(values[f])) magnitude[f] = std::fmax(magnitude[f], std::fabs(values[f]));
            }
        });
    });
}

void normal_magnitudes(MESH *mesh, double *magnitude)
{
    for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) magnitude[f] = 0.0;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        const double values[3] = {polygon->normal.x, polygon->normal.y, polygon->normal.z};
        for (int f = 0; f < 3; ++f) {
            if (std::isfinite(values[f])) magnitude[f] = std::fmax(magnitude[f], std::fabs(values[f]));
        }
    });
}

// The list through the index. Texture coordinates are compared only against
// representatives that carry them, so those representatives are kept apart
// from the others: both indexes are searched, and a new representative is
// filed in the one that fits it.
DLLIST *indexed_vertex_list(MESH *mesh, int32_t position_fields, int32_t texture_fields, double tolerance)
{
    double magnitude[UNIQUE_FIELD_COUNT] = {};
    if (unique_needs_magnitudes(tolerance)) corner_magnitudes(mesh, magnitude);
    UNIQUE_index untextured("MESH_build_unique_vertex_list");
    UNIQUE_index textured("MESH_build_unique_vertex_list");
    unique_configure(untextured, position_fields, tolerance, magnitude);
    if (texture_fields != 0) unique_configure(textured, position_fields | texture_fields, tolerance, magnitude);
    // Reads a corner's values; textured representatives go to the second index.
    auto read = [texture_fields](const void *record, UNIQUE_probe &probe) {
        const auto *vertex = static_cast<const VERTEX *>(record);
        probe[0] = vertex->position.x;
        probe[1] = vertex->position.y;
        probe[2] = vertex->position.z;
        probe[3] = vertex->u;
        probe[4] = vertex->v;
        return texture_fields != 0 && (vertex->attributes & VERTEX_ATTR_UV) != 0 ? 1 : 0;
    };
    auto walk = [&](auto &builder) {
        MESH_for_each_polygon_reading_ahead(mesh, [&](POLYGON *polygon) {
            bool held_twice = polygon->references > 1;
            POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
                HASH_prefetch(&vertex->position.z);
                HASH_prefetch(&vertex->v);
                builder.push(UNIQUE_item{vertex, vertex, &vertex->index, held_twice});
            });
        });
        return builder.finish();
    };
    if (texture_fields == 0) {
        UNIQUE_index *const indexes[1] = {&untextured};
        UNIQUE_builder<1, decltype(read)> builder(indexes, read);
        return walk(builder);
    }
    UNIQUE_index *const indexes[2] = {&untextured, &textured};
    UNIQUE_builder<2, decltype(read)> builder(indexes, read);
    return walk(builder);
}

DLLIST *indexed_normal_list(MESH *mesh, double tolerance)
{
    double magnitude[UNIQUE_FIELD_COUNT] = {};
    if (unique_needs_magnitudes(tolerance)) normal_magnitudes(mesh, magnitude);
    UNIQUE_index normals("MESH_build_unique_normal_list");
    unique_configure(normals, VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z, tolerance, magnitude);
    UNIQUE_index *const indexes[1] = {&normals};

    auto read = [](const void *record, UNIQUE_probe &probe) {
        const auto *normal = static_cast<const VECTOR *>(record);
        probe[0] = normal->x;
        probe[1] = normal->y;
        probe[2] = normal->z;
        probe[3] = 0.0;
        probe[4] = 0.0;
        return 0;
    };
    UNIQUE_builder<1, decltype(read)> builder(indexes, read);
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        VECTOR *normal = &polygon->normal;
        HASH_prefetch(&normal->y);
        builder.push(UNIQUE_item{normal, normal, &normal->index, polygon->references > 1});
    });
    return builder.finish();
}

} // namespace

DLLIST *MESH_build_unique_vertex_list(MESH *mesh, int32_t match_fields, double tolerance)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_build_unique_vertex_list: input pointer is NULL.");
    MESH_report_clear_line();
    MESH_report_message("Building unique vertex list...");
    const int32_t position_fields = match_fields & (VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z);
    const int32_t texture_fields = match_fields & (VERTEX_FIELD_U | VERTEX_FIELD_V);
    try {
        // Positions alone at tolerance 0 (or nothing compared at all, where
        // any tolerance agrees) are matched by their exact values.
        if (texture_fields == 0 && (tolerance == 0.0 || position_fields == 0)) {
            return unique_exact_vertex_list(mesh, position_fields);
        }
        return indexed_vertex_list(mesh, position_fields, texture_fields, tolerance);
    } catch (const std::bad_alloc &) {
        MESH_report_fatal_error("MESH_build_unique_vertex_list: insufficient memory!");
    }
}

DLLIST *MESH_build_unique_normal_list(MESH *mesh, double tolerance)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_build_unique_normal_list: input pointer is NULL.");
    MESH_report_clear_line();
    MESH_report_message("Building unique normal list...");
    try {
        return indexed_normal_list(mesh, tolerance);
    } catch (const std::bad_alloc &) {
        MESH_report_fatal_error("MESH_build_unique_normal_list: insufficient memory!");
    }
}
