// Concave polygons made ready for convex consolidation, which takes only
// polygons whose every corner turns with the ring.
#pragma once

#include "polymesh.h"

#include <cstdint>
#include <vector>

// The mesh's polygons with a corner that would block consolidation (one
// that turns against the ring about the polygon's normal, or with the
// corner rule CORNER_RULE_STRAIGHT_BLOCKS a straight one, within the angle
// tolerance in degrees). Other formats may give any polygon; a triangle has
// one only where its stored normal no longer fits its ring (after an
// earlier step took a corner of a polygon that was not flat).
std::vector<POLYGON *> tool_blocking_polygons(MESH *mesh, double angle, int32_t corner_rule);

// Replaces each of the polygons in the mesh by triangles covering it (ear
// clipping; a triangle by itself), with its attributes, each vertex a copy
// of a corner and each triangle's normal computed; their links to
// neighbours are cut.
void tool_split_into_triangles(MESH *mesh, const std::vector<POLYGON *> &polygons);
