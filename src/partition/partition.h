// Spatial partitioning: plane and grid cuts, grid cells and BSP trees.
#pragma once

#include "polymesh.h"

#include <cstdint>

void MESH_partition_with_plane(MESH *mesh, double a, double b, double c, double d, double tolerance);
void MESH_partition_with_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, double tolerance);
DLLIST *MESH_subdivide_using_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, int32_t face_flags,
                                     double tolerance);
CELL *CELL_construct(MESH *mesh, VECTOR *min, VECTOR *max, int32_t face_flags, double tolerance);
void CELL_destroy(CELL *cell);

BSPTREE *BSPTREE_construct(MESH *mesh, uint32_t index, double tolerance);
BSPTREE *BSPTREE_construct_best(MESH *mesh, uint32_t count, double tolerance);
void BSPTREE_destroy(BSPTREE *tree);
