// Geometry primitives: vectors, vertices and polygons, and the rule that
// lists each polygon in the material it names.
#pragma once

#include "polymesh.h"
#include "base/open_hash.h"

#include <cstdint>

// The fixed threshold used where no caller tolerance applies.
constexpr double GEOMETRY_EPSILON = 9.999999999999998e-8;
// Degrees to radians, as the angle classification has always used it.
constexpr double GEOMETRY_DEGREES_TO_RADIANS = 0.01745327;

// ---- VECTOR -----------------------------------------------------------------
VECTOR *VECTOR_construct(double x, double y, double z);
void VECTOR_initialize(VECTOR *vector, double x, double y, double z);
void VECTOR_destroy(VECTOR *vector);
int32_t VECTOR_compare(VECTOR *a, VECTOR *b, double tolerance);
int32_t VECTOR_inside_box(VECTOR *point, VECTOR *corner1, VECTOR *corner2, double tolerance);
void VECTOR_subtract(VECTOR *a, VECTOR *b, VECTOR *out);
void VECTOR_add(VECTOR *a, VECTOR *b, VECTOR *out);
void VECTOR_cross_product(VECTOR *a, VECTOR *b, VECTOR *out);
double VECTOR_dot_product(VECTOR *a, VECTOR *b);
double VECTOR_magnitude(VECTOR *vector);
int32_t VECTOR_classify_angle(VECTOR *prev, VECTOR *corner, VECTOR *next, VECTOR *normal, int32_t orientation,
                              double tolerance);
// VECTOR_classify_angle given the sine of its tolerance angle, for walks that
// classify many corners at one tolerance; the same result for the sine the
// exported form computes.
double VECTOR_angle_tolerance_sine(double tolerance);
int32_t VECTOR_classify_angle_by_sine(VECTOR *prev, VECTOR *corner, VECTOR *next, VECTOR *normal, int32_t orientation,
                                      double sine);
int32_t VECTOR_segments_intersect(VECTOR *p1, VECTOR *p2, VECTOR *q1, VECTOR *q2, double tolerance, VECTOR *out);
int32_t VECTOR_side_of_plane(VECTOR *point, double a, double b, double c, double d, double tolerance);

// ---- VERTEX -----------------------------------------------------------------
// The selectable vertex fields in selector order x, y, z, u, v: the
// VERTEX_FIELD_* bit of each, and the field itself.
constexpr int VERTEX_FIELD_COUNT = 5;
constexpr int32_t VERTEX_FIELD_BITS[VERTEX_FIELD_COUNT] = {VERTEX_FIELD_X, VERTEX_FIELD_Y, VERTEX_FIELD_Z,
                                                           VERTEX_FIELD_U, VERTEX_FIELD_V};
inline double *VERTEX_field(VERTEX *vertex, int field)
{
    switch (field) {
    case 0:
        return &vertex->position.x;
    case 1:
        return &vertex->position.y;
    case 2:
        return &vertex->position.z;
    case 3:
        return &vertex->u;
    default:
        return &vertex->v;
    }
}
VERTEX *VERTEX_construct(VECTOR *position);
void VERTEX_destroy(VERTEX *vertex);
VERTEX *VERTEX_duplicate(VERTEX *vertex);
void VERTEX_link(VERTEX *p, VERTEX *q);
void VERTEX_unlink(VERTEX *vertex);
void VERTEX_assign_texture_coordinates(VERTEX *vertex, double u, double v);
void VERTEX_assign_color(VERTEX *vertex, const uint8_t *color);
void VERTEX_assign_visibility(VERTEX *vertex, int32_t visible);
void VERTEX_interpolate_attributes(VERTEX *target, VERTEX *start, VERTEX *end);
int32_t VERTEX_compare_texture_coordinates(VERTEX *a, VERTEX *b, double tolerance);
int32_t VERTEX_compare_colors(VERTEX *a, VERTEX *b, double tolerance);
int32_t VERTEX_edge_intersects_plane(VERTEX *vertex, double a, double b, double c, double d, double tolerance,
                                     VECTOR *out);

// ---- POLYGON record, ring and attributes -------------------------------------
POLYGON *POLYGON_construct();
void POLYGON_destroy(POLYGON *polygon);
POLYGON *POLYGON_duplicate(POLYGON *polygon);
void POLYGON_add_vertex(POLYGON *polygon, VERTEX *vertex, VERTEX *before);
VERTEX *POLYGON_remove_vertex(POLYGON *polygon, VERTEX *vertex);
int32_t POLYGON_vertex_count(POLYGON *polygon);
void POLYGON_copy_attributes(POLYGON *target, POLYGON *source);
void POLYGON_assign_orientation(POLYGON *polygon, int32_t orientation);
void POLYGON_calculate_normal(POLYGON *polygon);

// ---- the listing rule: a polygon is listed in exactly the material it names ----
// POLYGON_assign_material keeps both sides in step; the two list operations
// below touch the material's list only (a caller may use them to list a
// polygon by hand, as the exported functions allow). MATERIAL_unlist_polygons
// empties a material's list before the material goes: its own polygons are
// left without a material, nodes of polygons that name another material are
// dropped and the polygons kept as they are.
void POLYGON_assign_material(POLYGON *polygon, MATERIAL *material);
void MATERIAL_add_polygon(MATERIAL *material, POLYGON *polygon);
void MATERIAL_remove_polygon(MATERIAL *material, POLYGON *polygon);
void MATERIAL_unlist_polygons(MATERIAL *material);

// ---- destroying many polygons in one walk ----------------------------------------
// Destroying a polygon searches its material's polygon list for it. A walk
// that destroys many polygons after putting their copies at the head of the
// same list (a plane cut, a BSP construction) would search past every copy
// each time. The cache finds each polygon's node instead: a polygon at the
// head of the list is taken at once; the first other one of a material is
// searched for as usual; from the second on, the material's list is indexed
// in one pass, and the index is kept up to date as the walk's new polygons
// join the list. The lists come out exactly as one search per polygon leaves
// them. A cache belongs to one walk: nothing may take its materials' list
// nodes away meanwhile except POLYGON_destroy_cached. Memory for the cache
// that cannot be had is reported under the exported operation's name.
struct POLYGON_release_cache {
    // A polygon as listed by a material.
    struct Listing {
        const MATERIAL *material;
        const POLYGON *polygon;
    };
    // Each material met so far: whether its list is indexed (false: searched once so far).
    HASH_map<const MATERIAL *, bool> materials{nullptr};
    // Of the indexed materials, the first node holding each polygon; null once that node has gone.
    HASH_map<Listing, DLLIST *> first{nullptr};
};
// POLYGON_destroy, with the polygon taken out of its material's list through the cache.
void POLYGON_destroy_cached(POLYGON_release_cache &cache, POLYGON *polygon);
// POLYGON_assign_material, with the polygon taken out of its old material's
// list through the cache.
void POLYGON_assign_material_cached(POLYGON_release_cache &cache, POLYGON *polygon, MATERIAL *material);
// Records the node of a polygon that has just joined its material's list at
// the head (within its first two nodes), so an indexed material stays complete.
void POLYGON_cache_new_polygon(POLYGON_release_cache &cache, POLYGON *polygon);

// ---- POLYGON plane classification, splitting and intersection ---------------
int32_t POLYGON_side_of_plane(POLYGON *polygon, double a, double b, double c, double d, double tolerance);
int32_t POLYGON_partition_with_plane(POLYGON *polygon, double a, double b, double c, double d, double tolerance,
                                     POLYGON **front, POLYGON **back);
// POLYGON_partition_with_plane that also tells, when back_made_first is not
// null, whether the piece in *back was constructed before the one in *front
// (and so joined its material's list first).
int32_t POLYGON_partition_ordered(POLYGON *polygon, double a, double b, double c, double d, double tolerance,
                                  POLYGON **front, POLYGON **back, bool *back_made_first);
int32_t POLYGON_intersects_box(POLYGON *polygon, VECTOR *min, VECTOR *max, int32_t face_flags, double tolerance);
int32_t POLYGON_intersects_polygon(POLYGON *a, POLYGON *b, double tolerance);
