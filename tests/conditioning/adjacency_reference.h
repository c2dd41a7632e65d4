// Adjacency linking of a whole mesh by its plain definition: every unlinked
// vertex is compared with every vertex of every later polygon, in list order
// and then ring order, and linked to the first that passes the shared-edge
// test at that moment. The library's indexed linking must make exactly these
// links. Prints nothing.
#pragma once

#include "internal.h"

inline bool reference_shares_edge(VERTEX *a, VERTEX *b, double tolerance)
{
    return b->prev->adjacent == nullptr && VECTOR_compare(&a->position, &b->position, tolerance) == 0 &&
           VECTOR_compare(&a->next->position, &b->prev->position, tolerance) == 0;
}

inline void reference_link_all_adjacent_polygons(MESH *mesh, double tolerance)
{
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        POLYGON_for_each_vertex(static_cast<POLYGON *>(node->entry), [&](VERTEX *a) {
            if (a->adjacent != nullptr) return;
            for (DLLIST *later = node->next; later != nullptr; later = later->next) {
                VERTEX *found = nullptr;
                POLYGON_for_each_vertex(static_cast<POLYGON *>(later->entry), [&](VERTEX *b) {
                    if (found == nullptr && reference_shares_edge(a, b, tolerance)) found = b;
                });
                if (found != nullptr) {
                    VERTEX_link(a, found);
                    return;
                }
            }
        });
    }
}
