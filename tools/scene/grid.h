// The limits of a grid cut over a scene.
#pragma once

#include "frame/command_line.h"
#include "polymesh.h"

#include <cstdint>

// A polygon lying in a grid plane goes to the cell above it only: the
// grid's default face flags.
constexpr int32_t TOOL_GRID_FACE_FLAGS = FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z;
// More grid cells than this would only flood the memory.
constexpr double TOOL_MOST_GRID_CELLS = 1e6;
// More pieces than this would flood the memory (each a polygon with its
// own vertices).
constexpr double TOOL_MOST_GRID_PIECES = 1e7;
// The most steps of cutting the tool lets a grid cut take: each grid plane
// met by the scene's box may visit every piece, so the work is the planes
// times the pieces. Some seconds of work at the most.
constexpr double TOOL_MOST_GRID_WORK = 2e8;

// What a grid cut of this spacing through the origin does to the mesh: the
// planes that meet its bounding box, and the pieces it leaves, at most the
// sum over the polygons of the product over the axes of one more than the
// planes crossing the polygon's own extent.
struct GridWork {
    double planes = 0.0;
    double pieces = 0.0;
    double steps() const { return planes * pieces; }
};

// Refuses (TOOL_USAGE, with the limit named) a spacing whose cells (the grid
// boxes over the mesh's bounding box, at most one more per axis than the
// box's extent divided by the spacing), pieces or cutting steps pass the
// limits above; TOOL_DONE otherwise.
int tool_refuse_grid_work(const ToolCall &call, MESH *mesh, double spacing);
