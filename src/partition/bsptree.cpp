// Binary space partitioning trees over the polygons of a mesh.
//
// A tree can be as deep as its polygon count (coplanar polygons make a chain
// of front subtrees), so construction and destruction keep their pending
// work in a heap stack of their own instead of recursing. Both walk the
// levels in the order of the plain recursion: a level is split, its front
// subtree built, then its back subtree, and only then are the front and the
// back mesh merged back, in that order. The mesh's final list order and the
// polygon each index selects at the lower levels follow from that order.
#include "base/base.h"
#include "base/work_stack.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "partition/partition.h"

#include <cstdint>
#include <cstring>

namespace {

// A best score no real candidate reaches: a candidate is taken only when it
// spans fewer polygons.
constexpr int32_t BSPTREE_NO_SCORE = 100000000;

struct BSPTREE_plane {
    double a, b, c, d;
};

// The plane of a polygon: its stored normal, and the offset that puts its
// first vertex on the plane.
BSPTREE_plane BSPTREE_plane_of(POLYGON *polygon, const char *operation)
{
    if (polygon->vertices == nullptr) MESH_report_fatal_error("%s: splitter has no vertices!", operation);
    const VECTOR &normal = polygon->normal;
    const VECTOR &point = polygon->vertices->position;
    return {normal.x, normal.y, normal.z, -(normal.x * point.x + normal.y * point.y + normal.z * point.z)};
}

// Cuts every polygon of the mesh but the splitter by the splitter's plane,
// adds the front piece (a polygon in the plane counts as front) to the front
// mesh and the back piece to the back mesh, and takes the polygon out of the
// mesh. Afterwards the mesh holds only the splitter. Each removed node is
// the first one holding its polygon, since every node before it is gone or
// holds the splitter, so it is unhooked without a search.
void BSPTREE_split_level(MESH *mesh, POLYGON *splitter, const BSPTREE_plane &plane, double tolerance, MESH *front,
                         MESH *back, POLYGON_release_cache &released)
{
    for (DLLIST *node = mesh->polygons; node != nullptr;) {
        DLLIST *following = node->next;
        if (node->entry != splitter)
            MESH_replace_by_pieces(mesh, node, plane.a, plane.b, plane.c, plane.d, tolerance, front, back, released);
        node = following;
    }
}

// What a level does next when it is back on top of the work stack.
enum class BSPTREE_step { split, build_back, merge };

// One level of the construction: its mesh, the tree field that receives its
// node, and the node and sub-meshes once the level is split.
struct BSPTREE_level {
    MESH *mesh;
    BSPTREE **slot;
    BSPTREE_step step;
    BSPTREE *node;
    MESH *front;
    MESH *back;
};

BSPTREE_level BSPTREE_new_level(MESH *mesh, BSPTREE **slot)
{
    return {mesh, slot, BSPTREE_step::split, nullptr, nullptr, nullptr};
}

} // namespace

BSPTREE *BSPTREE_construct(MESH *mesh, uint32_t index, double tolerance)
{
    BSPTREE *root = nullptr;
    FRAME_work_stack<BSPTREE_level> levels("BSPTREE_construct: insufficient memory!");
    // Each level's copies join their material's list ahead of the polygons
    // they replace; one cache for the whole construction finds those without
    // searching past the copies.
    POLYGON_release_cache released;
    levels.push(BSPTREE_new_level(mesh, &root));
    while (!levels.empty()) {
        // push may move the stack, so the level is copied out and written back.
        BSPTREE_level level = levels.top();
        switch (level.step) {
        case BSPTREE_step::split: {
            int32_t count = DLLIST_length(level.mesh->polygons);
            if (count == 0) {
                *level.slot = nullptr;
                levels.pop();
                break;
            }
            uint32_t position = index % static_cast<uint32_t>(count);
            auto *splitter =
                static_cast<POLYGON *>(DLLIST_retrieve_nth_entry(level.mesh->polygons, static_cast<int32_t>(position)));
            BSPTREE_plane plane = BSPTREE_plane_of(splitter, "BSPTREE_construct");
            level.front = MESH_construct();
            level.back = MESH_construct();
            BSPTREE_split_level(level.mesh, splitter, plane, tolerance, level.front, level.back, released);
            level.node = FRAME_new_record<BSPTREE>("BSPTREE_construct: insufficient memory!");
            level.node->splitter = splitter;
            *level.slot = level.node;
            level.step = BSPTREE_step::build_back;
            levels.top() = level;
            levels.push(BSPTREE_new_level(level.front, &level.node->front));
            break;
        }
        case BSPTREE_step::build_back:
            levels.top().step = BSPTREE_step::merge;
            levels.push(BSPTREE_new_level(level.back, &level.node->back));
            break;
        case BSPTREE_step::merge:
            MESH_merge_mesh(level.mesh, level.front);
            MESH_destroy(level.front);
            MESH_merge_mesh(level.mesh, level.back);
            MESH_destroy(level.back);
            levels.pop();
            break;
        }
    }
    return root;
}

BSPTREE *BSPTREE_construct_best(MESH *mesh, uint32_t count, double tolerance)
{
    int32_t polygon_count = DLLIST_length(mesh->polygons);
    if (polygon_count == 0) return nullptr;
    uint32_t chosen = 0;
    if (count > 0) {
        // Every round evaluates the same middle polygon with the same score,
        // and only a strictly lower score replaces the best, so the first
        // round decides alone: the middle polygon wins unless it spans as
        // many polygons as the starting score.
        int32_t candidate = (polygon_count - 1) / 2;
        auto *splitter = static_cast<POLYGON *>(DLLIST_retrieve_nth_entry(mesh->polygons, candidate));
        BSPTREE_plane plane = BSPTREE_plane_of(splitter, "BSPTREE_construct_best");
        int32_t score = 0;
        MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
            if (polygon != splitter &&
                POLYGON_side_of_plane(polygon, plane.a, plane.b, plane.c, plane.d, tolerance) == PLANE_SPANNING)
                ++score;
        });
        if (score < BSPTREE_NO_SCORE) chosen = static_cast<uint32_t>(candidate);
    }
    return BSPTREE_construct(mesh, chosen, tolerance);
}

void BSPTREE_destroy(BSPTREE *tree)
{
    if (tree == nullptr) return;
    // Front subtree, then back subtree, then the node: a child is detached
    // as it is taken, so a node on top with no children left is done.
    FRAME_work_stack<BSPTREE *> pending("BSPTREE_destroy: insufficient memory!");
    pending.push(tree);
    while (!pending.empty()) {
        BSPTREE *node = pending.top();
        if (node->front != nullptr) {
            BSPTREE *child = node->front;
            node->front = nullptr;
            pending.push(child);
        } else if (node->back != nullptr) {
            BSPTREE *child = node->back;
            node->back = nullptr;
            pending.push(child);
        } else {
            pending.pop();
            MEM_free(node);
        }
    }
}
