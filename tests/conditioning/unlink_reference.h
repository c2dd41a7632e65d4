// Unlinking by its plain definition: every corner of the list in list and
// ring order, its link removed when the criterion holds for it at that
// moment. The library's unlinking must remove exactly these links. Prints
// nothing.
#pragma once

#include "internal.h"

#include <cstring>

template <class Criterion>
void reference_unlink_where(MESH *mesh, Criterion criterion)
{
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        POLYGON_for_each_vertex(static_cast<POLYGON *>(node->entry), [&](VERTEX *a) {
            if (a->adjacent != nullptr && criterion(a, a->adjacent)) VERTEX_unlink(a);
        });
    }
}

// The criteria of the coplanar and the material unlinking, as the benchmark
// and the tests compare against.
inline bool reference_not_coplanar(VERTEX *a, VERTEX *b, double tolerance)
{
    return VECTOR_compare(&a->polygon->normal, &b->polygon->normal, tolerance) != 0;
}

inline bool reference_different_materials(VERTEX *a, VERTEX *b)
{
    const MATERIAL *mine = a->polygon->material;
    const MATERIAL *theirs = b->polygon->material;
    return mine != theirs && mine != nullptr && theirs != nullptr && std::strcmp(mine->name, theirs->name) != 0;
}
