// The grid operations bound their work before doing any: a grid that could
// not be stepped to its end, or only in billions of steps, or a subdivision
// into more cells than can be held, ends through the fatal path naming the
// operation and the limit, and never hangs.
#include "polymesh.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

VECTOR vec(double x, double y, double z)
{
    return VECTOR{VECTOR_TYPE, -1, x, y, z, 0};
}

// A unit box with one triangle reaching out to the far corner.
MESH *mesh_reaching(double far)
{
    MESH *mesh = DLL_MESH_construct();
    VECTOR lo = vec(0, 0, 0), hi = vec(1, 1, 1);
    DLL_MESH_add_box(mesh, &lo, &hi, 0);
    POLYGON *triangle = DLL_POLYGON_construct();
    VECTOR corners[3] = {vec(0, 0, 0), vec(far, 0, 0), vec(0, 1, 0)};
    for (VECTOR &corner : corners) DLL_POLYGON_add_vertex(triangle, DLL_VERTEX_construct(&corner), triangle->vertices);
    DLL_MESH_add_polygon(mesh, triangle);
    return mesh;
}

struct grid_case {
    const char *name;
    double far; // x of the triangle's far corner
    VECTOR origin;
    VECTOR spacing;
    const char *limit; // the message after "<operation>: "
};

const grid_case GRID_CASES[] = {
    {"VertexAtInfinity", INF, vec(0, 0, 0), vec(1, 1, 1), "mesh bounds must be finite!"},
    {"VertexFarOut", 3e38, vec(0, 0, 0), vec(1, 1, 1), "more than 16777216 grid steps along an axis!"},
    {"FarOriginFineSpacing", 1, vec(1e9, 0, 0), vec(1e-3, 1, 1), "more than 16777216 grid steps along an axis!"},
    {"TinySpacing", 1, vec(0, 0, 0), vec(1, 1e-300, 1), "more than 16777216 grid steps along an axis!"},
    {"OriginNotANumber", 1, vec(0, NOT_A_NUMBER, 0), vec(1, 1, 1), "grid origin and spacing must be finite!"},
    {"SpacingInfinite", 1, vec(0, 0, 0), vec(1, 1, INF), "grid origin and spacing must be finite!"},
};

TEST(GridBoundsDeathTest, UnboundedGridsEndNamingTheOperationAndTheLimit)
{
    for (const grid_case &c : GRID_CASES) {
        SCOPED_TRACE(c.name);
        VECTOR origin = c.origin, spacing = c.spacing;
        EXPECT_FATAL(DLL_MESH_partition_with_3D_grid(mesh_reaching(c.far), &origin, &spacing, 1e-6),
                     std::string("MESH_partition_with_3D_grid: ") + c.limit);
        EXPECT_FATAL(DLL_MESH_subdivide_using_3D_grid(mesh_reaching(c.far), &origin, &spacing, 0, 1e-6),
                     std::string("MESH_subdivide_using_3D_grid: ") + c.limit);
    }
}

TEST(GridBoundsDeathTest, StepLimitCountsFromTheOriginAcrossTheBounds)
{
    // The unit box seen from x = -origin_distance with spacing 1: the walk
    // takes origin_distance + 1 steps to the far side and 1 across it.
    auto cut_from = [](double origin_distance) {
        MESH *mesh = mesh_reaching(1);
        VECTOR origin = vec(-origin_distance, 0.5, 0.5), spacing = vec(1, 1, 1);
        DLL_MESH_partition_with_3D_grid(mesh, &origin, &spacing, 1e-6);
        DLL_MESH_destroy(mesh);
    };
    cut_from(16777216.0 - 2); // 2^24 steps: allowed
    EXPECT_FATAL(cut_from(16777216.0 - 1), "MESH_partition_with_3D_grid: more than 16777216 grid steps along an axis!");
}

TEST(GridBoundsDeathTest, SubdivisionIntoTooManyCellsEndsBeforeMakingAny)
{
    // 1001 x 1001 x 1001 boxes: each axis is short, the product is not.
    MESH *mesh = DLL_MESH_construct();
    VECTOR lo = vec(0, 0, 0), hi = vec(1000.5, 1000.5, 1000.5);
    DLL_MESH_add_box(mesh, &lo, &hi, 0);
    VECTOR origin = vec(0, 0, 0), spacing = vec(1, 1, 1);
    EXPECT_FATAL(DLL_MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, 0, 1e-6),
                 "MESH_subdivide_using_3D_grid: more than 67108864 grid cells!");
    DLL_MESH_destroy(mesh);
}

TEST(GridBoundsTest, GridsWithinTheLimitsStillCut)
{
    // A fine grid far from the mesh: 2^23 steps to reach it, a few across it.
    MESH *mesh = mesh_reaching(1);
    VECTOR origin = vec(-8388608.0 * 0.5, 0.25, 0.25), spacing = vec(0.5, 0.5, 0.5);
    DLLIST *cells = DLL_MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, 0, 1e-6);
    EXPECT_EQ(DLL_DLLIST_length(cells), 2 * 3 * 3);
    for (DLLIST *node = cells; node != nullptr; node = node->next) DLL_CELL_destroy(static_cast<CELL *>(node->entry));
    DLL_DLLIST_destroy(cells);
    DLL_MESH_partition_with_3D_grid(mesh, &origin, &spacing, 1e-6);
    EXPECT_GT(DLL_DLLIST_length(mesh->polygons), 7);
    DLL_MESH_destroy(mesh);
}

} // namespace
