// The number of cells a grid cut would make.
#include "scene/grid.h"

#include "frame/console.h"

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
