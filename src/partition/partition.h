// Spatial partitioning: plane and grid cuts, grid cells and BSP trees.
#pragma once

#include "polymesh.h"
#include "geometry/geometry.h"

#include <cstdint>

// Replaces the polygon held by a node of the mesh's list (the first node
// holding it) by its pieces: the front piece (or a coplanar copy) goes to
// front, the back piece to back, and the polygon leaves the mesh and is
// destroyed unless another mesh still holds it. The pieces are recorded in
// the release cache, so a later walk with the same cache can destroy them.
void MESH_replace_by_pieces(MESH *mesh, DLLIST *node, double a, double b, double c, double d, double tolerance,
                            MESH *front, MESH *back, POLYGON_release_cache &released);
void MESH_partition_with_plane(MESH *mesh, double a, double b, double c, double d, double tolerance);
void MESH_partition_with_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, double tolerance);
DLLIST *MESH_subdivide_using_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, int32_t face_flags,
                                     double tolerance);
// Ends the process, naming the operation, unless the grid can be walked in
// bounded work: mesh, origin and spacing given, spacing greater than zero,
// origin, spacing and the mesh's bounds finite, at most GRID_MAX_AXIS_STEPS
// grid steps along each axis from the origin across the bounds, and (for a
// subdivision, cells true) at most GRID_MAX_CELLS cells. A mesh without
// polygons passes once the grid itself is sound.
constexpr double GRID_MAX_AXIS_STEPS = 16777216.0; // 2^24
constexpr double GRID_MAX_CELLS = 67108864.0;      // 2^26
void GRID_check_work(const char *operation, MESH *mesh, VECTOR *origin, VECTOR *spacing, bool cells);
CELL *CELL_construct(MESH *mesh, VECTOR *min, VECTOR *max, int32_t face_flags, double tolerance);
void CELL_destroy(CELL *cell);

BSPTREE *BSPTREE_construct(MESH *mesh, uint32_t index, double tolerance);
BSPTREE *BSPTREE_construct_best(MESH *mesh, uint32_t count, double tolerance);
void BSPTREE_destroy(BSPTREE *tree);
