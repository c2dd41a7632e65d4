// The grid subdivision by its plain definition, the reference the fast
// subdivision is compared with in tests and benchmarks.
#pragma once

#include "internal.h"
#include "support/builders.h"

#include <vector>

// The grid values by stepping, one CELL_construct per box over the whole
// polygon list, x outermost and z innermost, each cell put at the head of
// the list. Along an axis where the box has no extent and lies on a grid
// plane, the boxes make one layer from that plane.
inline DLLIST *reference_subdivide(MESH *mesh, VECTOR *origin, VECTOR *spacing, int32_t flags, double tolerance)
{
    VECTOR lo = vec(0, 0, 0), hi = vec(0, 0, 0);
    MESH_get_bounding_box(mesh, &lo, &hi);
    auto values = [](double s, double low, double high, double step) {
        while (s < low) s += step;
        while (s > low) s -= step;
        std::vector<double> out;
        for (double value = s; value < high; value += step) out.push_back(value);
        if (out.empty() && low == high) out.push_back(s);
        return out;
    };
    DLLIST *list = nullptr;
    for (double x : values(origin->x, lo.x, hi.x, spacing->x)) {
        for (double y : values(origin->y, lo.y, hi.y, spacing->y)) {
            for (double z : values(origin->z, lo.z, hi.z, spacing->z)) {
                VECTOR min = vec(x, y, z);
                VECTOR max = vec(x + spacing->x, y + spacing->y, z + spacing->z);
                list = DLLIST_add_entry(list, CELL_construct(mesh, &min, &max, flags, tolerance));
            }
        }
    }
    return list;
}
