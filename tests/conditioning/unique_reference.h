// The plain searches that define the unique vertex and normal lists: each
// corner (or polygon normal) is compared with the list from its head, newest
// representative first, and joins the first one that agrees. Quadratic, and
// silent; kept to check the hashed lookups of the library against.
#pragma once

#include "internal.h"

#include <cmath>

// Whether corner v agrees with representative e in the selected fields; u and
// v are compared only when the representative carries texture coordinates.
inline bool reference_vertex_agrees(const VERTEX *e, const VERTEX *v, int32_t fields, double tolerance)
{
    bool textured = (e->attributes & VERTEX_ATTR_UV) != 0;
    if ((fields & VERTEX_FIELD_X) && !(std::fabs(e->position.x - v->position.x) <= tolerance)) return false;
    if ((fields & VERTEX_FIELD_Y) && !(std::fabs(e->position.y - v->position.y) <= tolerance)) return false;
    if ((fields & VERTEX_FIELD_Z) && !(std::fabs(e->position.z - v->position.z) <= tolerance)) return false;
    if ((fields & VERTEX_FIELD_U) && textured && !(std::fabs(e->u - v->u) <= tolerance)) return false;
    if ((fields & VERTEX_FIELD_V) && textured && !(std::fabs(e->v - v->v) <= tolerance)) return false;
    return true;
}

inline DLLIST *reference_unique_vertex_list(MESH *mesh, int32_t match_fields, double tolerance)
{
    DLLIST *list = nullptr;
    int32_t groups = 0;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            for (DLLIST *node = list; node != nullptr; node = node->next) {
                auto *e = static_cast<VERTEX *>(node->entry);
                if (reference_vertex_agrees(e, vertex, match_fields, tolerance)) {
                    vertex->index = e->index;
                    return;
                }
            }
            vertex->index = groups++;
            list = DLLIST_add_entry(list, vertex);
        });
    });
    return list;
}

inline DLLIST *reference_unique_normal_list(MESH *mesh, double tolerance)
{
    DLLIST *list = nullptr;
    int32_t groups = 0;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        for (DLLIST *node = list; node != nullptr; node = node->next) {
            auto *e = static_cast<VECTOR *>(node->entry);
            if (VECTOR_compare(e, &polygon->normal, tolerance) == 0) {
                polygon->normal.index = e->index;
                return;
            }
        }
        polygon->normal.index = groups++;
        list = DLLIST_add_entry(list, &polygon->normal);
    });
    return list;
}
