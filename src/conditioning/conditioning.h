// Mesh conditioning: adjacency links, clean-up of vertex rings, convex
// consolidation, splitting, normals and unique lists, coordinate checks.
#pragma once

#include "polymesh.h"

#include <cstdint>

// Adjacency linking (adjacency.cpp).
int32_t MESH_link_vertex_to_adjacent(MESH *mesh, VERTEX *vertex, double tolerance);
void MESH_link_all_adjacent_polygons(MESH *mesh, double tolerance);

// Unlinking by criteria (unlink.cpp).
void MESH_unlink_all_polygons(MESH *mesh);
void MESH_unlink_non_coplanar_polygons(MESH *mesh, double tolerance);
void MESH_unlink_polygons_separated_by_visible_edges(MESH *mesh);
void MESH_unlink_polygons_with_different_materials(MESH *mesh);
void MESH_unlink_polygons_with_discontinuous_texture_coordinates(MESH *mesh, double tolerance);
void MESH_unlink_polygons_with_different_colors(MESH *mesh, double tolerance);

// Vertex clean-up (cleanup.cpp) and splitting (split.cpp).
void MESH_remove_coinstant_polygon_vertices(MESH *mesh, double tolerance);
void MESH_consolidate_collinear_polygon_edges(MESH *mesh, double tolerance);
void MESH_split_polygons_exceeding_max_sides(MESH *mesh, uint32_t max_sides);

// Coordinate range checks and transforms (coordinates.cpp). The variadic
// operations take one double per set VERTEX_FIELD_* bit, in bit order.
int32_t MESH_report_coordinate_range_violations(MESH *mesh, int32_t selector, double minimum, double maximum);
void MESH_offset_coordinates(MESH *mesh, int32_t selector, ...);
void MESH_scale_coordinates(MESH *mesh, int32_t selector, ...);

// Polygon normals and vertex normals (normals.cpp); unique lists (unique.cpp).
void MESH_calculate_polygon_normals(MESH *mesh);
DLLIST *MESH_build_unique_vertex_list(MESH *mesh, int32_t match_fields, double tolerance);
DLLIST *MESH_build_unique_normal_list(MESH *mesh, double tolerance);
DLLIST *MESH_build_unique_vertex_normal_list(MESH *mesh, DLLIST *unique_vertices);

// Convex consolidation (consolidate.cpp). tolerance is an angle in degrees;
// corner_rule is a CORNER_RULE_* code. Nothing outlives a call.
int32_t POLYGON_consolidate_convex(POLYGON *polygon, VERTEX *previous, VERTEX *vertex, POLYGON *output,
                                   double tolerance, int32_t corner_rule);
void MESH_consolidate_into_convex_polygons(MESH *mesh, double tolerance, int32_t corner_rule);
