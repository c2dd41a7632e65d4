// The number of cells and pieces a grid cut would make, from the records.
#include "scene/grid.h"

#include "frame/console.h"

#include <algorithm>
#include <cmath>

double tool_grid_cell_estimate(MESH *mesh, double spacing)
{
    VECTOR low, high;
    DLL_VECTOR_initialize(&low, 0.0, 0.0, 0.0);
    DLL_VECTOR_initialize(&high, 0.0, 0.0, 0.0);
    {
        LibraryCall library("measuring the scene");
        DLL_MESH_get_bounding_box(mesh, &low, &high);
    }
    double estimate = 1.0;
    const double extents[] = {high.x - low.x, high.y - low.y, high.z - low.z};
    for (double extent : extents) estimate *= std::floor(extent / spacing) + 2.0;
    return estimate;
}

namespace {

// The grid values m * spacing strictly between low and high: the planes
// that cut an extent.
double planes_inside(double low, double high, double spacing)
{
    double count = std::ceil(high / spacing) - std::floor(low / spacing) - 1.0;
    return std::isnan(count) ? HUGE_VAL : std::max(0.0, count);
}

} // namespace

GridWork tool_grid_work(MESH *mesh, double spacing)
{
    GridWork work;
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        double from[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, to[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        const POLYGON *polygon = static_cast<POLYGON *>(node->entry);
        const VERTEX *vertex = polygon->vertices;
        for (bool first = true; vertex != nullptr && (first || vertex != polygon->vertices);
             first = false, vertex = vertex->next) {
            const double p[3] = {vertex->position.x, vertex->position.y, vertex->position.z};
            for (int axis = 0; axis < 3; ++axis) {
                from[axis] = std::min(from[axis], p[axis]);
                to[axis] = std::max(to[axis], p[axis]);
            }
        }
        if (from[0] > to[0]) continue;
        double pieces = 1.0;
        for (int axis = 0; axis < 3; ++axis) {
            pieces *= planes_inside(from[axis], to[axis], spacing) + 1.0;
            low[axis] = std::min(low[axis], from[axis]);
            high[axis] = std::max(high[axis], to[axis]);
        }
        work.pieces += pieces;
    }
    if (low[0] > high[0]) return work;
    // The cut applies the planes from the first grid value not below the
    // box's minimum while they are below its maximum.
    for (int axis = 0; axis < 3; ++axis) work.planes += planes_inside(low[axis], high[axis], spacing) + 1.0;
    return work;
}

int tool_refuse_grid_work(const ToolCall &call, MESH *mesh, double spacing)
{
    if (tool_grid_cell_estimate(mesh, spacing) > TOOL_MOST_GRID_CELLS)
        return call.refuse("the spacing %g gives more than %.0f cells", spacing, TOOL_MOST_GRID_CELLS);
    GridWork work = tool_grid_work(mesh, spacing);
    if (work.pieces > TOOL_MOST_GRID_PIECES)
        return call.refuse("the spacing %g cuts the scene into about %.3g pieces, more than the limit of %.0f", spacing,
                           work.pieces, TOOL_MOST_GRID_PIECES);
    if (work.steps() > TOOL_MOST_GRID_WORK)
        return call.refuse(
            "the spacing %g takes about %.3g steps to cut the scene (%.0f pieces by %.0f planes), "
            "more than the limit of %.0f",
            spacing, work.steps(), work.pieces, work.planes, TOOL_MOST_GRID_WORK);
    return TOOL_DONE;
}
