// The library's one walk: every polygon of a mesh from the head of its list,
// and every vertex of a ring from its first vertex along next, once around.
#pragma once

#include "polymesh.h"

// Calls visit(polygon) for each polygon of the list, first to last. The next
// node is read before visit runs, so visit may remove the current polygon.
template <class Visit>
void MESH_for_each_polygon(MESH *mesh, Visit visit)
{
    for (DLLIST *node = mesh->polygons; node != nullptr;) {
        DLLIST *following = node->next;
        visit(static_cast<POLYGON *>(node->entry));
        node = following;
    }
}

// Calls visit(vertex) for each vertex of the ring, once around from the
// first vertex. A polygon without vertices visits nothing; visit must not
// change the ring.
template <class Visit>
void POLYGON_for_each_vertex(POLYGON *polygon, Visit visit)
{
    VERTEX *first = polygon->vertices;
    if (first == nullptr) return;
    VERTEX *vertex = first;
    do {
        VERTEX *following = vertex->next;
        visit(vertex);
        vertex = following;
    } while (vertex != first);
}
