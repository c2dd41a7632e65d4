// Mesh model: materials, meshes and their extents.
#pragma once

#include "polymesh.h"

#include <cstdint>

// ---- MATERIAL ---------------------------------------------------------------
MATERIAL *MATERIAL_construct(const char *name);
void MATERIAL_destroy(MATERIAL *material);
MATERIAL *MATERIAL_duplicate(MATERIAL *material);
void MATERIAL_assign_texture_map(MATERIAL *material, const char *name);
void MATERIAL_assign_color(MATERIAL *material, const uint8_t *color);
MATERIAL *MATERIAL_add_to_list(DLLIST **list, const char *name);
MATERIAL *MATERIAL_remove_from_list(DLLIST **list, const char *name);
MATERIAL *MATERIAL_retrieve_from_list(DLLIST *list, const char *name);
void MATERIAL_destroy_list(DLLIST *list);

// ---- MESH core --------------------------------------------------------------
MESH *MESH_construct();
void MESH_destroy(MESH *mesh);
// MESH_destroy with its work spread over up to `threads` threads, as
// MESH_destroy does for a large mesh in a build with record pools; the
// materials' lists and the records released are the same.
void MESH_destroy_on_threads(MESH *mesh, unsigned threads);
void MESH_add_polygon(MESH *mesh, POLYGON *polygon);
POLYGON *MESH_remove_polygon(MESH *mesh, POLYGON *polygon);
// MESH_remove_polygon for the polygon held by a known node of the mesh's list
// (the node must be the first one holding that polygon): no list search.
POLYGON *MESH_remove_polygon_node(MESH *mesh, DLLIST *node);
void MESH_add_box(MESH *mesh, VECTOR *min, VECTOR *max, int32_t orientation);
void MESH_merge_mesh(MESH *target, MESH *source);
void MESH_substitute_material(MESH *mesh, MATERIAL *old_material, MATERIAL *new_material);
double MESH_average_vertices_per_polygon(MESH *mesh);
void MESH_dump(MESH *mesh);

// ---- MESH extents -----------------------------------------------------------
// selector: VERTEX_FIELD_* bits, then one double* per set bit in x, y, z, u, v order.
void MESH_return_minimum_coordinates(MESH *mesh, int32_t selector, ...);
void MESH_return_maximum_coordinates(MESH *mesh, int32_t selector, ...);
void MESH_get_bounding_box(MESH *mesh, VECTOR *min, VECTOR *max);
void MESH_get_bounding_sphere(MESH *mesh, VECTOR *centre, double *radius);
