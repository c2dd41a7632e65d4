// Bounds on the work of the grid operations, checked before any is done: a
// grid whose stepping would never end, or would run for billions of steps,
// or a subdivision into more cells than memory can hold, ends the process
// with a message naming the operation and the limit.
#include "base/base.h"
#include "geometry/geometry.h"
#include "model/model.h"
#include "partition/partition.h"

#include <cmath>

namespace {

double axis_value(const VECTOR *vector, int axis)
{
    return axis == 0 ? vector->x : (axis == 1 ? vector->y : vector->z);
}

// The number of grid boxes along one axis as the subdivision steps them:
// from the last grid value not above lo while below hi. Stepping that makes
// no progress is left to the operation, which reports it.
double boxes_along(double origin, double spacing, double lo, double hi)
{
    double value = origin;
    while (value < lo && value + spacing != value) value += spacing;
    while (value > lo && value - spacing != value) value -= spacing;
    double boxes = 0;
    while (value < hi && value + spacing != value) {
        value += spacing;
        boxes += 1;
    }
    return boxes;
}

} // namespace

void GRID_check_work(const char *operation, MESH *mesh, VECTOR *origin, VECTOR *spacing, bool cells)
{
    if (mesh == nullptr || origin == nullptr || spacing == nullptr)
        MESH_report_fatal_error("%s: null input pointer!", operation);
    for (int axis = 0; axis < 3; ++axis) {
        if (!(axis_value(spacing, axis) > 0.0))
            MESH_report_fatal_error("%s: spacing must be greater than zero!", operation);
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(axis_value(origin, axis)) || !std::isfinite(axis_value(spacing, axis)))
            MESH_report_fatal_error("%s: grid origin and spacing must be finite!", operation);
    }
    if (mesh->polygons == nullptr) return;
    VECTOR lo, hi;
    VECTOR_initialize(&lo, 0.0, 0.0, 0.0);
    VECTOR_initialize(&hi, 0.0, 0.0, 0.0);
    MESH_get_bounding_box(mesh, &lo, &hi);
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(axis_value(&lo, axis)) || !std::isfinite(axis_value(&hi, axis)))
            MESH_report_fatal_error("%s: mesh bounds must be finite!", operation);
    }
    // Steps from the origin to the bounds and across them.
    for (int axis = 0; axis < 3; ++axis) {
        double o = axis_value(origin, axis), low = axis_value(&lo, axis), high = axis_value(&hi, axis);
        double far = std::fmax(std::fabs(o - low), std::fabs(o - high));
        double steps = (far + (high - low)) / axis_value(spacing, axis);
        if (!(steps <= GRID_MAX_AXIS_STEPS))
            MESH_report_fatal_error("%s: more than %.0f grid steps along an axis!", operation, GRID_MAX_AXIS_STEPS);
    }
    if (!cells) return;
    double total = 1;
    for (int axis = 0; axis < 3; ++axis) {
        total *= boxes_along(axis_value(origin, axis), axis_value(spacing, axis), axis_value(&lo, axis),
                             axis_value(&hi, axis));
    }
    if (total > GRID_MAX_CELLS) MESH_report_fatal_error("%s: more than %.0f grid cells!", operation, GRID_MAX_CELLS);
}
