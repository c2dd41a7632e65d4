// The limits of a grid cut over a scene.
#pragma once

#include "polymesh.h"

#include <cstdint>

// A polygon lying in a grid plane goes to the cell above it only: the
// grid's default face flags.
constexpr int32_t TOOL_GRID_FACE_FLAGS = FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z;
// More grid cells than this would only flood the memory.
constexpr double TOOL_MOST_GRID_CELLS = 1e6;

// The number of grid boxes of this spacing over the mesh's bounding box, at
// most one more per axis than the box's extent divided by the spacing.
double tool_grid_cell_estimate(MESH *mesh, double spacing);
