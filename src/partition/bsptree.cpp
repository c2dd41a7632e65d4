// Binary space partitioning trees over the polygons of a mesh.
//
// A tree can be as deep as its polygon count (coplanar polygons make a chain
// of front subtrees), so construction and destruction keep their pending
// work in a heap stack of their own instead of recursing. Both walk the
// levels in the order of the plain recursion: a level is split, its front
// subtree built, then its back subtree, and only then are the front and the
// back mesh merged back, in that order. The mesh's final list order and the
// polygon each index selects at the lower levels follow from that order.
//
// BSPTREE_construct_plainly does exactly that with real meshes and a copy of
// every polygon at every level; BSPTREE_construct reaches the same final
// state walking lightweight items (see below), and takes the plain way for a
// mesh of mixed orientations.
#include "base/base.h"
#include "base/open_hash.h"
#include "base/work_stack.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "partition/partition.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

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

BSPTREE *BSPTREE_construct_plainly(MESH *mesh, uint32_t index, double tolerance)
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

namespace {

// ---- the construction on items -------------------------------------------------
//
// The plain construction copies every polygon at every level. Its copies
// reach the host only through the final state, so the construction here
// walks lightweight items instead: an item names the record whose contents
// the polygon has (a polygon of the mesh, or a piece a real cut made), when
// the plain construction would have made the polygon's latest copy, and the
// plane that last left it uncut with the side it went to. A level reuses that
// side when its own plane is bit-identical (the tolerance is the same for the
// whole construction), so runs of coplanar polygons are not classified again
// at every level. Only real cuts make records; each node's splitter gets its
// record when the node is made.

constexpr uint32_t BSPTREE_NO_PLANE = UINT32_MAX;

struct BSPTREE_item {
    POLYGON *content;
    uint64_t made;  // the plain construction's creation count of its latest copy
    uint32_t plane; // the plane that last left it uncut, or BSPTREE_NO_PLANE
    bool to_back;   // where that plane sent it
    bool source;    // content is a polygon of the mesh
};

// The items of one level's mesh in the order they joined it, so that the
// mesh's list (newest first) is this order reversed.
using BSPTREE_items = std::vector<BSPTREE_item>;

// True when the two planes are bit-identical.
bool BSPTREE_same_plane(const BSPTREE_plane &p, const BSPTREE_plane &q)
{
    return std::memcmp(&p, &q, sizeof(BSPTREE_plane)) == 0;
}

// What became of a polygon the mesh let go of that only it held.
enum class BSPTREE_reuse : uint8_t {
    reusable, // may stand in for its copy
    kept,     // stands in for its copy
};

// The work shared by all levels: the creation count, the splitters' final
// records with their creation counts, and the polygons the mesh let go of.
struct BSPTREE_work {
    double tolerance;
    uint64_t made = 0;
    uint32_t planes = 0; // planes numbered so far
    std::vector<std::pair<uint64_t, POLYGON *>> finals;
    HASH_map<const POLYGON *, BSPTREE_reuse> reuse{nullptr}; // reported as the exported operation's
};

// Sends one item (not the splitter) through a level: uncut to one side as a
// copy would go, or cut into pieces that become items of their own. Pieces
// and copies are counted in the plain construction's creation order.
void BSPTREE_send(BSPTREE_work &work, BSPTREE_item item, const BSPTREE_plane &plane, uint32_t number,
                  BSPTREE_items &front, BSPTREE_items &back)
{
    double tolerance = work.tolerance;
    if (item.plane != number) {
        int32_t side = POLYGON_side_of_plane(item.content, plane.a, plane.b, plane.c, plane.d, tolerance);
        if (side == PLANE_SPANNING) {
            POLYGON *front_piece = nullptr;
            POLYGON *back_piece = nullptr;
            bool back_made_first = false;
            POLYGON_partition_unlisted(item.content, plane.a, plane.b, plane.c, plane.d, tolerance, &front_piece,
                                       &back_piece, &back_made_first);
            if (!item.source) POLYGON_destroy_unlisted(item.content);
            bool pair = front_piece != nullptr && back_piece != nullptr;
            uint64_t front_made = work.made + (pair && back_made_first ? 1 : 0);
            uint64_t back_made = work.made + (pair && !back_made_first ? 1 : 0);
            work.made += pair ? 2 : 1;
            // A piece left whole by the cut went there uncut.
            uint32_t left_uncut = pair ? BSPTREE_NO_PLANE : number;
            if (front_piece != nullptr) front.push_back({front_piece, front_made, left_uncut, false, false});
            if (back_piece != nullptr) back.push_back({back_piece, back_made, left_uncut, true, false});
            return;
        }
        item.plane = number;
        item.to_back = side == PLANE_BACK;
    }
    item.made = work.made++;
    (item.to_back ? back : front).push_back(item);
}

// The record a splitter item ends as: a polygon the mesh let go of that only
// it held stands in for its copy; one held elsewhere (or twice) gets a copy;
// a piece is its own record.
POLYGON *BSPTREE_final_record(BSPTREE_work &work, const BSPTREE_item &item)
{
    POLYGON *record = item.content;
    if (item.source) {
        BSPTREE_reuse *reuse = work.reuse.find(record);
        if (reuse != nullptr && *reuse == BSPTREE_reuse::reusable) {
            POLYGON_make_like_a_copy(record);
            *reuse = BSPTREE_reuse::kept;
        } else {
            record = POLYGON_whole_copy(record);
        }
    }
    work.finals.push_back({item.made, record});
    return record;
}

// What a level does next when it is back on top of the work stack.
enum class BSPTREE_item_step { split, build_back, done };

// A level's plane carries the number of its parent's plane when the two are
// bit-identical (items sent on by the parent may then keep their side), and
// a new number otherwise.
struct BSPTREE_item_level {
    BSPTREE_items *items;
    BSPTREE **slot;
    BSPTREE_item_step step;
    BSPTREE *node;
    BSPTREE_items *front;
    BSPTREE_items *back;
    BSPTREE_plane parent_plane;
    uint32_t parent_number;
    BSPTREE_plane plane;
    uint32_t number;
};

// The mesh's final list below the root splitter: each level's list is its
// back subtree's list reversed, its front subtree's list reversed, then its
// splitter. Emitted with an explicit stack; `forward` says whether a
// subtree's list goes out in order or reversed.
void BSPTREE_final_order(BSPTREE *root, std::vector<POLYGON *> &out)
{
    struct pending {
        BSPTREE *node;
        bool forward;
        bool is_polygon;
    };
    std::vector<pending> stack;
    // The root's list without its splitter: back reversed, then front reversed.
    if (root->front != nullptr) stack.push_back({root->front, false, false});
    if (root->back != nullptr) stack.push_back({root->back, false, false});
    while (!stack.empty()) {
        pending top = stack.back();
        stack.pop_back();
        if (top.is_polygon) {
            out.push_back(top.node->splitter);
            continue;
        }
        // In order: back reversed, front reversed, splitter. Reversed:
        // splitter, front in order, back in order. Pushed last part first.
        BSPTREE *node = top.node;
        if (top.forward) {
            stack.push_back({node, true, true});
            if (node->front != nullptr) stack.push_back({node->front, false, false});
            if (node->back != nullptr) stack.push_back({node->back, false, false});
        } else {
            if (node->back != nullptr) stack.push_back({node->back, true, false});
            if (node->front != nullptr) stack.push_back({node->front, true, false});
            stack.push_back({node, false, true});
        }
    }
}

} // namespace

BSPTREE *BSPTREE_construct(MESH *mesh, uint32_t index, double tolerance)
{
    int32_t count = DLLIST_length(mesh->polygons);
    if (count == 0) return nullptr;
    // Pieces of two orientations would meet in one mesh, which the plain
    // construction refuses at that moment.
    if (!MESH_has_one_orientation(mesh)) return BSPTREE_construct_plainly(mesh, index, tolerance);

    BSPTREE_work work;
    work.tolerance = tolerance;
    auto *root_splitter = static_cast<POLYGON *>(
        DLLIST_retrieve_nth_entry(mesh->polygons, static_cast<int32_t>(index % static_cast<uint32_t>(count))));
    BSPTREE_plane root_plane = BSPTREE_plane_of(root_splitter, "BSPTREE_construct");
    uint32_t root_number = work.planes++;

    // The root level walks the mesh itself: each polygon but the splitter is
    // sent on and let go of, in list order (which cuts its links).
    auto *front = new BSPTREE_items;
    auto *back = new BSPTREE_items;
    std::vector<POLYGON *> released;
    for (DLLIST *node = mesh->polygons; node != nullptr;) {
        DLLIST *following = node->next;
        auto *polygon = static_cast<POLYGON *>(node->entry);
        if (polygon != root_splitter) {
            bool held_once = polygon->references == 1;
            BSPTREE_send(work, {polygon, 0, BSPTREE_NO_PLANE, false, true}, root_plane, root_number, *front, *back);
            MESH_remove_polygon_node(mesh, node);
            if (polygon->references == 0) {
                released.push_back(polygon);
                if (held_once) work.reuse.file(polygon, BSPTREE_reuse::reusable);
            }
        }
        node = following;
    }
    BSPTREE *root = FRAME_new_record<BSPTREE>("BSPTREE_construct: insufficient memory!");
    root->splitter = root_splitter;

    FRAME_work_stack<BSPTREE_item_level> levels("BSPTREE_construct: insufficient memory!");
    levels.push({back, &root->back, BSPTREE_item_step::split, nullptr, nullptr, nullptr, root_plane, root_number,
                 root_plane, 0});
    levels.push({front, &root->front, BSPTREE_item_step::split, nullptr, nullptr, nullptr, root_plane, root_number,
                 root_plane, 0});
    while (!levels.empty()) {
        BSPTREE_item_level level = levels.top();
        switch (level.step) {
        case BSPTREE_item_step::split: {
            BSPTREE_items &items = *level.items;
            if (items.empty()) {
                *level.slot = nullptr;
                delete level.items;
                levels.pop();
                break;
            }
            // Position p of the list is item n - 1 - p of the joining order.
            size_t n = items.size();
            size_t chosen = n - 1 - index % static_cast<uint32_t>(n);
            BSPTREE_item splitter = items[chosen];
            BSPTREE_plane plane = BSPTREE_plane_of(splitter.content, "BSPTREE_construct");
            uint32_t number = BSPTREE_same_plane(plane, level.parent_plane) ? level.parent_number : work.planes++;
            level.plane = plane;
            level.number = number;
            level.front = new BSPTREE_items;
            level.back = new BSPTREE_items;
            for (size_t i = n; i-- > 0;) {
                if (i != chosen) BSPTREE_send(work, items[i], plane, number, *level.front, *level.back);
            }
            delete level.items;
            level.items = nullptr;
            level.node = FRAME_new_record<BSPTREE>("BSPTREE_construct: insufficient memory!");
            level.node->splitter = BSPTREE_final_record(work, splitter);
            *level.slot = level.node;
            level.step = BSPTREE_item_step::build_back;
            levels.top() = level;
            levels.push({level.front, &level.node->front, BSPTREE_item_step::split, nullptr, nullptr, nullptr, plane,
                         number, plane, 0});
            break;
        }
        case BSPTREE_item_step::build_back:
            levels.top().step = BSPTREE_item_step::done;
            levels.push({level.back, &level.node->back, BSPTREE_item_step::split, nullptr, nullptr, nullptr,
                         level.plane, level.number, level.plane, 0});
            break;
        case BSPTREE_item_step::done:
            levels.pop();
            break;
        }
    }

    // The polygons the mesh let go of leave their material's list; those that
    // do not stand in for their copies are destroyed.
    POLYGON_release_from_materials(released);
    for (POLYGON *polygon : released) {
        const BSPTREE_reuse *reuse = work.reuse.find(polygon);
        if (reuse != nullptr && *reuse == BSPTREE_reuse::kept) continue;
        polygon->material = nullptr;
        POLYGON_destroy(polygon);
    }
    // The mesh's list: the subtrees' lists ahead of the root splitter.
    std::vector<POLYGON *> order;
    BSPTREE_final_order(root, order);
    for (auto it = order.rbegin(); it != order.rend(); ++it) MESH_add_polygon(mesh, *it);
    // Each material lists the final records newest copy first.
    std::sort(work.finals.begin(), work.finals.end());
    for (const auto &[made, polygon] : work.finals) {
        if (polygon->material != nullptr) MATERIAL_add_polygon(polygon->material, polygon);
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
