// Mesh model: the typed list, materials, meshes and their extents.
#pragma once

#include "polymesh.h"

#include <cstdint>

// ---- DLLIST ---------------------------------------------------------------
DLLIST *DLLIST_add_entry(DLLIST *list, void *entry);
DLLIST *DLLIST_add_unique_entry(DLLIST *list, void *entry);
DLLIST *DLLIST_remove_entry(DLLIST *list, void *entry);
int32_t DLLIST_length(DLLIST *list);
DLLIST *DLLIST_merge_list(DLLIST *target, DLLIST *source);
void *DLLIST_retrieve_nth_entry(DLLIST *list, int32_t n);
int32_t DLLIST_index_list(DLLIST *list);
DLLIST *DLLIST_order(DLLIST *list, int32_t direction);
DLLIST *DLLIST_swap_nodes(DLLIST *p, DLLIST *q);
DLLIST *DLLIST_destroy(DLLIST *list);
// Unhooks and frees one known node of the list (its entry is untouched) and
// returns the new first node. Same result as DLLIST_remove_entry when node is
// the first node holding its entry, without the search.
DLLIST *DLLIST_remove_node(DLLIST *list, DLLIST *node);

// The type tag every tagged record begins with.
inline int32_t DLLIST_entry_type(const void *entry)
{
    return *static_cast<const int32_t *>(entry);
}

// ---- MATERIAL ---------------------------------------------------------------
MATERIAL *MATERIAL_construct(const char *name);
void MATERIAL_destroy(MATERIAL *material);
MATERIAL *MATERIAL_duplicate(MATERIAL *material);
void MATERIAL_assign_texture_map(MATERIAL *material, const char *name);
void MATERIAL_assign_color(MATERIAL *material, const uint8_t *color);
void MATERIAL_add_polygon(MATERIAL *material, POLYGON *polygon);
void MATERIAL_remove_polygon(MATERIAL *material, POLYGON *polygon);
MATERIAL *MATERIAL_add_to_list(DLLIST **list, const char *name);
MATERIAL *MATERIAL_remove_from_list(DLLIST **list, const char *name);
MATERIAL *MATERIAL_retrieve_from_list(DLLIST *list, const char *name);
void MATERIAL_destroy_list(DLLIST *list);

// ---- MESH core --------------------------------------------------------------
MESH *MESH_construct();
void MESH_destroy(MESH *mesh);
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
