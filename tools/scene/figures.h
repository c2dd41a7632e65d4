// The figures `info` prints of a loaded scene: per object its faces, corners,
// corners with texture coordinates, distinct vertex positions, distinct
// materials and bounding box, and the same for the whole scene. One walk
// over the records, shared out to helper threads on a large scene; the
// figures are the same for every number of threads.
#pragma once

#include "polymesh.h"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

struct ObjectFigures {
    std::string name; // the object's name as the records hold it
    long faces = 0;
    long corners = 0;
    long textured_corners = 0;
    // Distinct vertex positions: two positions are one when their
    // coordinates have the same bits, -0 taken as 0 (so NaNs of one bit
    // pattern are one position).
    size_t positions = 0;
    std::set<const MATERIAL *> materials;
    // The box of the corners' positions, each bound the first coordinate
    // met in list order until a smaller (larger) one comes, as a running
    // comparison gives it: a NaN first stays, a NaN later changes nothing,
    // and of -0 and 0 the first met stays.
    bool boxed = false;
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};
};

struct SceneFigures {
    // The objects named in `names` in that order, each name once, then the
    // names that only the mesh's polygons hold, in list order.
    std::vector<ObjectFigures> objects;
    // The scene's totals: the objects' figures added in that order, and the
    // distinct positions and materials of the whole scene.
    ObjectFigures total;
    long faces_with_material = 0;
    // The first polygon in list order with a coordinate out of range
    // (tool_corner_out_of_range), or null.
    const POLYGON *out_of_range = nullptr;
};

// Adds an object's faces, corners, textured corners and materials to the
// totals and widens the totals' box by the object's (its positions are
// counted apart, over the whole scene).
void tool_add_to_total(ObjectFigures *total, const ObjectFigures &object);

// The figures of the mesh's polygons, read in list order. `threads` helper
// threads share the walk when given (at least one part per thread); 0 lets
// the processors the tool may use share a large scene and one thread walk a
// small one.
SceneFigures tool_scene_figures(const MESH *mesh, const std::vector<std::string> &names, unsigned threads = 0);
