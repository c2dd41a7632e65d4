// The grid subdivision by its plain definition, the reference the fast
// subdivision is compared with in tests and benchmarks.
#pragma once

#include "internal.h"
#include "support/builders.h"

// The grid values by stepping, one CELL_construct per box over the whole
// polygon list, x outermost and z innermost, each cell put at the head of
// the list.
inline DLLIST *reference_subdivide(MESH *mesh, VECTOR *origin, VECTOR *spacing, int32_t flags, double tolerance)
{
    VECTOR lo = vec(0, 0, 0), hi = vec(0, 0, 0);
    MESH_get_bounding_box(mesh, &lo, &hi);
    auto start = [](double s, double low, double step) {
        while (s < low) s += step;
        while (s > low) s -= step;
        return s;
    };
    double sx = start(origin->x, lo.x, spacing->x);
    double sy = start(origin->y, lo.y, spacing->y);
    double sz = start(origin->z, lo.z, spacing->z);
    DLLIST *list = nullptr;
    for (double x = sx; x < hi.x; x += spacing->x) {
        for (double y = sy; y < hi.y; y += spacing->y) {
            for (double z = sz; z < hi.z; z += spacing->z) {
                VECTOR min = vec(x, y, z);
                VECTOR max = vec(x + spacing->x, y + spacing->y, z + spacing->z);
                list = DLLIST_add_entry(list, CELL_construct(mesh, &min, &max, flags, tolerance));
            }
        }
    }
    return list;
}
