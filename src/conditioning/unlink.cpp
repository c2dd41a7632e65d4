// Unlinking by criteria: removes the adjacency links that convex
// consolidation must not cross, between polygons that lie in different
// planes, across drawn edges, between different materials, and where texture
// coordinates or colours jump; and all links at once.
//
// Every criterion looks the same from both sides of a link and unlinking
// clears both sides, so each shared edge is decided once, from the side that
// comes first in list and ring order.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "conditioning/conditioning.h"

#include <cstring>

namespace {

// What differs between the operations: the name of the banners, the progress
// title, the unlink report (null for none), the removed-links report (null
// for none) and whether the console line is cleared at the end.
struct UNLINK_operation {
    const char *name;
    const char *title;
    const char *unlink_report;
    const char *removed_report;
    bool clear_line_at_end;
};

// The walk shared by every operation: each link A -> B for which
// criterion(A, B) holds is reported, cleared on both sides and counted.
template <class Criterion>
void unlink_where(MESH *mesh, const UNLINK_operation &operation, Criterion criterion)
{
    if (mesh == nullptr) MESH_report_fatal_error("%s: null input pointer!", operation.name);
    FRAME_enter_operation(operation.name, operation.title);

    int removed = 0;
    MESH_for_each_polygon_reading_ahead(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *a) {
            VERTEX *b = a->adjacent;
            if (b == nullptr || !criterion(a, b)) return;
            if (operation.unlink_report != nullptr) {
                MESH_report_trace(operation.unlink_report, a->polygon->object_name, a->polygon->face_number,
                                  b->polygon->object_name, b->polygon->face_number);
            }
            VERTEX_unlink(a);
            ++removed;
        });
    });

    if (operation.clear_line_at_end) MESH_report_clear_line();
    if (removed != 0 && operation.removed_report != nullptr) MESH_report_trace(operation.removed_report, removed);
    FRAME_trace_exit(operation.name);
}

// Texture coordinates and colours are compared only across links inside one
// material (or between two polygons without one).
bool same_material(VERTEX *a, VERTEX *b)
{
    return a->polygon->material == b->polygon->material;
}

} // namespace

void MESH_unlink_all_polygons(MESH *mesh)
{
    static const UNLINK_operation operation = {"MESH_unlink_all_polygons", "Unlinking all polygons...", nullptr,
                                               nullptr, false};
    unlink_where(mesh, operation, [](VERTEX *, VERTEX *) { return true; });
}

void MESH_unlink_non_coplanar_polygons(MESH *mesh, double tolerance)
{
    static const UNLINK_operation operation = {
        "MESH_unlink_non_coplanar_polygons", "Unlinking non-coplanar polygons...",
        "\rUnlinking %s face %d and %s face %d\t\t\t", "\rRemoved %d links btw non-coplanar polygons\n", true};
    unlink_where(mesh, operation, [&](VERTEX *a, VERTEX *b) {
        return VECTOR_compare(&a->polygon->normal, &b->polygon->normal, tolerance) != 0;
    });
}

void MESH_unlink_polygons_separated_by_visible_edges(MESH *mesh)
{
    static const UNLINK_operation operation = {
        "MESH_unlink_polygons_separated_by_visible_edges", "Unlinking polygons separated by visible edges...",
        "\rUnlinking %s face %d and %s face %d", "\rRemoved %d links btw polys sep/by visible edges\n", false};
    unlink_where(mesh, operation, [](VERTEX *a, VERTEX *b) {
        return (a->attributes & VERTEX_ATTR_VISIBLE) != 0 || (b->prev->attributes & VERTEX_ATTR_VISIBLE) != 0;
    });
}

void MESH_unlink_polygons_with_different_materials(MESH *mesh)
{
    static const UNLINK_operation operation = {
        "MESH_unlink_polygons_with_different_materials", "Unlinking polygons with different materials...",
        "\rUnlinking %s face %d and %s face %d", "\rRemoved %d links btw polygons w/different materials\n", false};
    unlink_where(mesh, operation, [](VERTEX *a, VERTEX *b) {
        const MATERIAL *mine = a->polygon->material;
        const MATERIAL *theirs = b->polygon->material;
        return mine != theirs && mine != nullptr && theirs != nullptr && std::strcmp(mine->name, theirs->name) != 0;
    });
}

void MESH_unlink_polygons_with_discontinuous_texture_coordinates(MESH *mesh, double tolerance)
{
    static const UNLINK_operation operation = {
        "MESH_unlink_polygons_with_discontinuous_texture_coordinates", "Unlinking polys w/different texture coords...",
        "\rUnlinking %s face %d and %s face %d",
        "\rRemoved %d links btw polygons w/discontinuous texture coordinates\n", false};
    unlink_where(mesh, operation, [&](VERTEX *a, VERTEX *b) {
        return same_material(a, b) && (VERTEX_compare_texture_coordinates(a, b, tolerance) != 0 ||
                                       VERTEX_compare_texture_coordinates(a->next, b->prev, tolerance) != 0);
    });
}

void MESH_unlink_polygons_with_different_colors(MESH *mesh, double tolerance)
{
    static const UNLINK_operation operation = {
        "MESH_unlink_polygons_with_different_colors", "Unlinking polys w/different color values...",
        "\rUnlinking %s face %d and %s face %d", "\rRemoved %d links btw polygons w/different colors\n", false};
    unlink_where(mesh, operation, [&](VERTEX *a, VERTEX *b) {
        return same_material(a, b) &&
               (VERTEX_compare_colors(a, b, tolerance) != 0 || VERTEX_compare_colors(a->next, b->prev, tolerance) != 0);
    });
}
