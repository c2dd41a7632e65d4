// Spatial partitioning: plane and grid cuts, grid cells and BSP trees.
#pragma once

#include "polymesh.h"
#include "base/parallel.h"
#include "geometry/geometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// ---- walks over a mesh's polygons in tasks ----------------------------------
// The grid walks take the polygons in tasks of this many, in list order.
constexpr size_t MESH_TASK_POLYGONS = 4096;
// Fewer polygons than this for each thread are walked on the calling thread
// alone: starting a thread would cost more than it saves.
constexpr size_t MESH_POLYGONS_PER_THREAD = 32768;
// The number of tasks of a walk over this many polygons.
inline size_t MESH_task_count(size_t polygons)
{
    return (polygons + MESH_TASK_POLYGONS - 1) / MESH_TASK_POLYGONS;
}
// Runs work(task, begin, end, worker) for each task of a walk over the
// polygons [0, count), on several threads for a large walk (see
// base/parallel.h for what a task may do). The tasks are the same whatever
// the number of threads, so a walk whose tasks write only their own results
// gives the same results on any number of them.
template <class Work>
void MESH_run_polygon_tasks(size_t count, Work work)
{
    unsigned threads = FRAME_task_threads(count, MESH_POLYGONS_PER_THREAD);
    FRAME_run_tasks(MESH_task_count(count), threads, [&](size_t task, unsigned worker) {
        size_t begin = task * MESH_TASK_POLYGONS;
        work(task, begin, std::min(count, begin + MESH_TASK_POLYGONS), worker);
    });
}

// Replaces the polygon held by a node of the mesh's list (the first node
// holding it) by its pieces: the front piece (or a coplanar copy) goes to
// front, the back piece to back, and the polygon leaves the mesh and is
// destroyed unless another mesh still holds it. The pieces are recorded in
// the release cache, so a later walk with the same cache can destroy them.
void MESH_replace_by_pieces(MESH *mesh, DLLIST *node, double a, double b, double c, double d, double tolerance,
                            MESH *front, MESH *back, POLYGON_release_cache &released);
// ---- records made and released by whole-mesh cuts ---------------------------
// POLYGON_partition_ordered whose pieces carry the polygon's material
// without joining the material's list (they are listed in their final place).
// True when every polygon of the mesh has the orientation of the first.
bool MESH_has_one_orientation(MESH *mesh);
int32_t POLYGON_partition_unlisted(POLYGON *polygon, double a, double b, double c, double d, double tolerance,
                                   POLYGON **front, POLYGON **back, bool *back_made_first);
// Destroys a piece that no list holds.
void POLYGON_destroy_unlisted(POLYGON *piece);
// A whole copy: the attributes and a duplicate of each vertex, in ring
// order; it carries the material without joining the material's list.
POLYGON *POLYGON_whole_copy(POLYGON *polygon);
// Gives an unlinked polygon that no mesh holds any more, and that stands in
// for its own whole copy, the fields the copy would have.
void POLYGON_make_like_a_copy(POLYGON *polygon);
// Takes each polygon out of its material's list: the first node holding it.
// Polygons known to be distinct (none given twice) are marked in tasks.
void POLYGON_release_from_materials(const std::vector<POLYGON *> &polygons, bool distinct = false);

// One plane of a sequence of cuts.
struct MESH_cut_plane {
    double a, b, c, d;
};
// The planes of a sequence that are normal to one axis: at values[i]
// (ascending) for the plane numbered first + i in the sequence.
struct MESH_axis_planes {
    size_t first;
    const double *values;
    size_t count;
};
// Cuts the mesh by each plane of the sequence in turn, as that many
// MESH_partition_with_plane calls would, with the work following the
// polygons a plane really cuts. With axes (x, y, z) given, an axis plane is
// tried only on the polygons whose bounds it reaches.
// The nodes of the mesh's list may be given, in order, when the caller has
// them already.
void MESH_cut_by_planes(MESH *mesh, const std::vector<MESH_cut_plane> &planes, const MESH_axis_planes axes[3],
                        double tolerance, const std::vector<DLLIST *> *nodes = nullptr);
// Asks the memory early for the nodes, polygons and first vertices that a
// walk over the nodes (in this order) reaches a few steps later. Unlike
// MESH_read_ahead (geometry/walk.h), which follows the list and reads only
// the records' first bytes, it indexes the nodes already gathered and reads
// the first 512 bytes from a ring's first vertex (nearly a whole triangle
// made in one go, positions included), which the grid walks read first.
// Nothing at or past `end` is read: a walk whose polygons past it may be
// destroyed meanwhile passes its own end.
void MESH_prefetch_nodes_ahead(const std::vector<DLLIST *> &nodes, size_t at, size_t end);
// The same as one MESH_partition_with_plane walk per plane.
void MESH_cut_by_planes_plainly(MESH *mesh, const std::vector<MESH_cut_plane> &planes, double tolerance);
void MESH_partition_with_plane(MESH *mesh, double a, double b, double c, double d, double tolerance);
void MESH_partition_with_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, double tolerance);
DLLIST *MESH_subdivide_using_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, int32_t face_flags, double tolerance);
// What the walk of GRID_check_work found: the nodes of the mesh's list in
// order and the mesh's bounding box, for the grid operation that follows on
// the unchanged mesh to take instead of walking it again.
struct GRID_walk {
    std::vector<DLLIST *> nodes;
    VECTOR lo{}, hi{};
    bool taken = false;
};
// The grid operations taking the walk (when taken) from the check before.
void MESH_partition_with_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, double tolerance, GRID_walk *walk);
DLLIST *MESH_subdivide_using_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, int32_t face_flags, double tolerance,
                                     GRID_walk *walk);
// Ends the process, naming the operation, unless the grid can be walked in
// bounded work: mesh, origin and spacing given, spacing greater than zero,
// origin, spacing and the mesh's bounds finite, at most GRID_MAX_AXIS_STEPS
// grid steps along each axis from the origin across the bounds, and (for a
// subdivision, cells true) at most GRID_MAX_CELLS cells. A mesh without
// polygons passes once the grid itself is sound.
constexpr double GRID_MAX_AXIS_STEPS = 16777216.0; // 2^24
constexpr double GRID_MAX_CELLS = 67108864.0;      // 2^26
// The walk it takes is left in *walk when given.
void GRID_check_work(const char *operation, MESH *mesh, VECTOR *origin, VECTOR *spacing, bool cells,
                     GRID_walk *walk = nullptr);
CELL *CELL_construct(MESH *mesh, VECTOR *min, VECTOR *max, int32_t face_flags, double tolerance);
void CELL_destroy(CELL *cell);

BSPTREE *BSPTREE_construct(MESH *mesh, uint32_t index, double tolerance);
// BSPTREE_construct with its subtrees built on up to `threads` threads (0:
// as many as the usable cores and the work are worth, one for every
// least_items polygons), the levels near the root split until each subtree
// left holds at most a share of the work, but never fewer than least_items.
// The tree, the records, the mesh's list and the materials' lists are the
// same whatever the threads.
constexpr size_t BSPTREE_LEAST_ITEMS_PER_THREAD = 20000;
BSPTREE *BSPTREE_construct_on_threads(MESH *mesh, uint32_t index, double tolerance, unsigned threads,
                                      size_t least_items);
// The construction level by level, with a copy of every polygon at every
// level, as the plain definition does it.
BSPTREE *BSPTREE_construct_plainly(MESH *mesh, uint32_t index, double tolerance);
BSPTREE *BSPTREE_construct_best(MESH *mesh, uint32_t count, double tolerance);
void BSPTREE_destroy(BSPTREE *tree);
