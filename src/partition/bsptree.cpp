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
#include "base/parallel.h"
#include "base/record_pool.h"
#include "base/scratch.h"
#include "base/work_stack.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "partition/partition.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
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

// What the mesh letting go of a polygon allows: which polygons may stand
// in for their copies, and which ring one item alone has.
enum class BSPTREE_reuse : uint8_t {
    unfiled,
    held_on,               // the mesh held it more than once, or another mesh holds it too
    reusable,              // may stand in for its copy, and is the ring of one item alone
    reusable_listed_twice, // may stand in for its copy, and the mesh listed it more than once
    kept,                  // stands in for its copy
};

// What became of each polygon the mesh let go of: a flat index by the
// pools' record numbers, with no allocation per entry, where the pools
// number polygons; a hash map for the others (every polygon of a plain-heap
// build). Only the polygons of the mesh, alive throughout, are looked up.
class BSPTREE_reuse_index {
public:
    BSPTREE_reuse_index() : states_(OPERATION) { states_.assign(MEM_pool_record_numbers(sizeof(POLYGON)), {}); }

    BSPTREE_reuse *find(const POLYGON *polygon)
    {
        size_t number;
        if (!numbered(polygon, &number)) return others_.find(polygon);
        return states_[number] == BSPTREE_reuse::unfiled ? nullptr : &states_[number];
    }
    BSPTREE_reuse &file(const POLYGON *polygon, BSPTREE_reuse initial)
    {
        size_t number;
        if (!numbered(polygon, &number)) return others_.file(polygon, initial);
        if (states_[number] == BSPTREE_reuse::unfiled) states_[number] = initial;
        return states_[number];
    }

private:
    static constexpr const char *OPERATION = "BSPTREE_construct";
    bool numbered(const POLYGON *polygon, size_t *number) const
    {
        return MEM_pool_record_number(polygon, number) && *number < states_.size();
    }
    SCRATCH_array<BSPTREE_reuse> states_;
    HASH_map<const POLYGON *, BSPTREE_reuse> others_{nullptr}; // reported as the exported operation's
};

// The work shared by every task of one construction: the tolerance, the
// plane numbers (only ever compared for equality, so a number taken from one
// counter is new whichever task takes it), and the polygons the mesh let go
// of. The reuse map is filled before any task starts; a task then only
// looks up and changes the entries of its own items.
struct BSPTREE_shared {
    double tolerance;
    // On several threads the record of a polygon the mesh listed more than
    // once is given to one of its items only once every subtree is built.
    bool settle_listed_twice = false;
    std::mutex shared_contents; // see BSPTREE_content_lock
    std::atomic<uint32_t> planes{0};
    BSPTREE_reuse_index reuse;
};

// Held while a polygon of the mesh that several items share (one the mesh
// listed more than once) is cut or copied on several threads: both clear
// its material field for a moment.
class BSPTREE_content_lock {
public:
    BSPTREE_content_lock(BSPTREE_shared &shared, const BSPTREE_reuse *reuse)
        : mutex_(shared.settle_listed_twice && reuse != nullptr &&
                         (*reuse == BSPTREE_reuse::held_on || *reuse == BSPTREE_reuse::reusable_listed_twice)
                     ? &shared.shared_contents
                     : nullptr)
    {
        if (mutex_ != nullptr) mutex_->lock();
    }
    ~BSPTREE_content_lock()
    {
        if (mutex_ != nullptr) mutex_->unlock();
    }
    BSPTREE_content_lock(const BSPTREE_content_lock &) = delete;
    BSPTREE_content_lock &operator=(const BSPTREE_content_lock &) = delete;

private:
    std::mutex *mutex_;
};

// The creation counts of one piece of the construction (a segment): the
// count runs from 0 within the segment and is tagged with the segment's
// number in the bits above BSPTREE_SEGMENT_SHIFT. Once every segment is done
// its count is known, and each tagged count becomes the plain
// construction's count: the counts of the segments before it in the plain
// construction's order, plus its own. One thread has one segment, 0, whose
// counts need no change.
constexpr unsigned BSPTREE_SEGMENT_SHIFT = 44;

struct BSPTREE_work {
    explicit BSPTREE_work(BSPTREE_shared &shared_) : shared(shared_) {}
    BSPTREE_shared &shared;
    uint64_t tag = 0; // the segment's number, shifted
    uint64_t made = 0;
    std::vector<std::pair<uint64_t, POLYGON *>> finals;        // the splitters' final records with their tagged counts
    std::vector<std::pair<POLYGON *, POLYGON *>> listed_twice; // a copy made meanwhile, and its polygon
};

// Sends one item (not the splitter) through a level: uncut to one side as a
// copy would go, or cut into pieces that become items of their own. Pieces
// and copies are counted in the plain construction's creation order. A
// polygon of the mesh that is cut keeps its record until the end, when it
// leaves its material's list, but where it was its only item its ring goes
// at once.
void BSPTREE_send(BSPTREE_work &work, BSPTREE_item item, const BSPTREE_plane &plane, uint32_t number,
                  BSPTREE_items &front, BSPTREE_items &back)
{
    double tolerance = work.shared.tolerance;
    if (item.plane != number) {
        int32_t side = POLYGON_side_of_plane(item.content, plane.a, plane.b, plane.c, plane.d, tolerance);
        if (side == PLANE_SPANNING) {
            POLYGON *front_piece = nullptr;
            POLYGON *back_piece = nullptr;
            bool back_made_first = false;
            const BSPTREE_reuse *reuse = item.source ? work.shared.reuse.find(item.content) : nullptr;
            {
                BSPTREE_content_lock lock(work.shared, reuse);
                POLYGON_partition_unlisted(item.content, plane.a, plane.b, plane.c, plane.d, tolerance, &front_piece,
                                           &back_piece, &back_made_first);
            }
            if (!item.source) {
                POLYGON_destroy_unlisted(item.content);
            } else if (reuse != nullptr && *reuse == BSPTREE_reuse::reusable) {
                // The mesh held it once and let go of it (cutting its
                // links): no other item shares its ring.
                POLYGON_release_ring(item.content);
            }
            bool pair = front_piece != nullptr && back_piece != nullptr;
            uint64_t made = work.tag | work.made;
            uint64_t front_made = made + (pair && back_made_first ? 1 : 0);
            uint64_t back_made = made + (pair && !back_made_first ? 1 : 0);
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
    item.made = work.tag | work.made++;
    (item.to_back ? back : front).push_back(item);
}

// The record a splitter item ends as: a polygon the mesh let go of that only
// it held stands in for its copy; one held elsewhere (or twice) gets a copy;
// a piece is its own record.
POLYGON *BSPTREE_final_record(BSPTREE_work &work, const BSPTREE_item &item)
{
    POLYGON *record = item.content;
    if (item.source) {
        BSPTREE_reuse *reuse = work.shared.reuse.find(record);
        const bool settle_later =
            work.shared.settle_listed_twice && reuse != nullptr && *reuse == BSPTREE_reuse::reusable_listed_twice;
        if (reuse != nullptr && !settle_later &&
            (*reuse == BSPTREE_reuse::reusable || *reuse == BSPTREE_reuse::reusable_listed_twice)) {
            POLYGON_make_like_a_copy(record);
            *reuse = BSPTREE_reuse::kept;
        } else {
            {
                BSPTREE_content_lock lock(work.shared, reuse);
                record = POLYGON_whole_copy(record);
            }
            if (settle_later) work.listed_twice.push_back({record, item.content});
        }
    }
    work.finals.push_back({item.made, record});
    return record;
}

// A subtree still to be built: its items, the tree field that receives its
// root, and its parent's plane with that plane's number.
struct BSPTREE_subtree {
    BSPTREE_items *items;
    BSPTREE **slot;
    BSPTREE_plane parent_plane;
    uint32_t parent_number;
};

// A split level: its node (splitter set), its plane, and its two subtrees.
struct BSPTREE_split {
    BSPTREE *node;
    BSPTREE_plane plane;
    uint32_t number;
    BSPTREE_items *front;
    BSPTREE_items *back;
};

// Splits a subtree's non-empty items by the splitter at the index: every
// item but the splitter is sent on, the items are released, and the node is
// made and hooked into the subtree's slot.
BSPTREE_split BSPTREE_split_items(BSPTREE_work &work, const BSPTREE_subtree &subtree, uint32_t index)
{
    BSPTREE_items &items = *subtree.items;
    // Position p of the list is item n - 1 - p of the joining order.
    size_t n = items.size();
    size_t chosen = n - 1 - index % static_cast<uint32_t>(n);
    BSPTREE_item splitter = items[chosen];
    BSPTREE_split split;
    split.plane = BSPTREE_plane_of(splitter.content, "BSPTREE_construct");
    split.number = BSPTREE_same_plane(split.plane, subtree.parent_plane)
                       ? subtree.parent_number
                       : work.shared.planes.fetch_add(1, std::memory_order_relaxed);
    split.front = new BSPTREE_items;
    split.back = new BSPTREE_items;
    for (size_t i = n; i-- > 0;) {
        if (i != chosen) BSPTREE_send(work, items[i], split.plane, split.number, *split.front, *split.back);
    }
    delete subtree.items;
    split.node = FRAME_new_record<BSPTREE>("BSPTREE_construct: insufficient memory!");
    split.node->splitter = BSPTREE_final_record(work, splitter);
    *subtree.slot = split.node;
    return split;
}

// What a level does next when it is back on top of the work stack.
enum class BSPTREE_item_step { split, build_back, done };

struct BSPTREE_item_level {
    BSPTREE_subtree subtree;
    BSPTREE_item_step step;
    BSPTREE_split split;
};

// Builds a whole subtree: a level is split, its front subtree built, then
// its back subtree, as the plain construction goes.
void BSPTREE_build(BSPTREE_work &work, const BSPTREE_subtree &top, uint32_t index)
{
    FRAME_work_stack<BSPTREE_item_level> levels("BSPTREE_construct: insufficient memory!");
    levels.push({top, BSPTREE_item_step::split, {}});
    while (!levels.empty()) {
        BSPTREE_item_level level = levels.top();
        switch (level.step) {
        case BSPTREE_item_step::split: {
            if (level.subtree.items->empty()) {
                *level.subtree.slot = nullptr;
                delete level.subtree.items;
                levels.pop();
                break;
            }
            level.split = BSPTREE_split_items(work, level.subtree, index);
            level.step = BSPTREE_item_step::build_back;
            levels.top() = level;
            const BSPTREE_split &split = level.split;
            levels.push({{split.front, &split.node->front, split.plane, split.number}, BSPTREE_item_step::split, {}});
            break;
        }
        case BSPTREE_item_step::build_back: {
            levels.top().step = BSPTREE_item_step::done;
            const BSPTREE_split &split = level.split;
            levels.push({{split.back, &split.node->back, split.plane, split.number}, BSPTREE_item_step::split, {}});
            break;
        }
        case BSPTREE_item_step::done:
            levels.pop();
            break;
        }
    }
}

// ---- subtrees on several threads ----------------------------------------------
//
// Below the root, the subtrees are independent: each polygon is an item of
// one subtree alone, and a subtree's records are its own. The levels near
// the root, the root's own included, are split in rounds: the items of every
// subtree larger than a share of the work are sent on in chunks, one task
// each, until every subtree left is small enough; those are then built
// whole, one task each, largest first. Each chunk, each split and each whole
// build is a segment of creation counts (see BSPTREE_work); the segments'
// counts are then laid end to end in the plain construction's order (a
// level's chunks in sending order, its front subtree's segments, its back
// subtree's segments), so the final records' counts, and with them the
// materials' lists, are those of one thread. A fatal error is reported for
// the task the plain construction would have reached first.

struct BSPTREE_segment {
    std::unique_ptr<BSPTREE_work> work;
    std::vector<int32_t> parts; // the segments that follow it, in the plain construction's order
};

class BSPTREE_segments {
public:
    explicit BSPTREE_segments(BSPTREE_shared &shared) : shared_(shared) {}

    int32_t add()
    {
        const auto number = static_cast<int32_t>(list_.size());
        list_.push_back({std::make_unique<BSPTREE_work>(shared_), {}});
        list_.back().work->tag = uint64_t(number) << BSPTREE_SEGMENT_SHIFT;
        return number;
    }
    BSPTREE_work &work(int32_t number) { return *list_[static_cast<size_t>(number)].work; }
    size_t count() const { return list_.size(); }
    std::vector<int32_t> &parts(int32_t number) { return list_[static_cast<size_t>(number)].parts; }

    // Appends every final record with its plain creation count: segment 0
    // first, each segment followed by its parts.
    void plain_finals(std::vector<std::pair<uint64_t, POLYGON *>> &finals)
    {
        std::vector<uint64_t> base(list_.size(), 0);
        uint64_t running = 0;
        std::vector<int32_t> stack = {0};
        while (!stack.empty()) {
            const auto at = static_cast<size_t>(stack.back());
            stack.pop_back();
            base[at] = running;
            running += list_[at].work->made;
            const std::vector<int32_t> &parts = list_[at].parts;
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back(*it);
        }
        constexpr uint64_t count_mask = (uint64_t(1) << BSPTREE_SEGMENT_SHIFT) - 1;
        size_t total = finals.size();
        for (const BSPTREE_segment &segment : list_) total += segment.work->finals.size();
        finals.reserve(total);
        for (const BSPTREE_segment &segment : list_) {
            for (const auto &[made, polygon] : segment.work->finals)
                finals.push_back({base[made >> BSPTREE_SEGMENT_SHIFT] + (made & count_mask), polygon});
        }
    }

private:
    BSPTREE_shared &shared_;
    std::vector<BSPTREE_segment> list_;
};

// A subtree waiting for a task, with the segment it will be.
struct BSPTREE_pending {
    BSPTREE_subtree subtree;
    int32_t segment;
};

// Rounds of splits before the rest is built whole; a deeper tree's subtrees
// are built whole wherever they stand.
constexpr int BSPTREE_MOST_ROUNDS = 16;
// Subtrees (and chunks of a round) per thread, so that threads that finish
// early find more.
constexpr size_t BSPTREE_TASKS_PER_THREAD = 8;

// Runs the tasks, place i first; a fatal error of a task is kept at its
// place, and the first one is reported once every task has stopped.
template <class Task>
void BSPTREE_run(const std::vector<size_t> &order, size_t places, unsigned threads, Task task)
{
    std::vector<std::unique_ptr<FRAME_task_fatal>> failures(places);
    FRAME_run_tasks(order.size(), threads, [&](size_t i, unsigned) {
        try {
            task(order[i]);
        } catch (const FRAME_task_fatal &fatal) {
            failures[order[i]] = std::make_unique<FRAME_task_fatal>(fatal);
        }
    });
    for (const auto &failure : failures) {
        if (failure != nullptr) MESH_report_fatal_error("%s", failure->message);
    }
}

std::vector<size_t> BSPTREE_in_order(size_t count)
{
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    return order;
}

// One level whose items are sent on in chunks: `count` items in sending
// order (item(k) is the k-th), the level's plane and number, and what the
// chunks give.
struct BSPTREE_chunked_level {
    std::function<BSPTREE_item(size_t)> item;
    size_t count;
    BSPTREE_plane plane;
    uint32_t number;
    int32_t segment; // the level's own segment; its chunks become its first parts
    size_t first_chunk = 0;
    size_t chunks = 0;
    BSPTREE_items *front = nullptr;
    BSPTREE_items *back = nullptr;
};

// Sends the items of the levels on in chunks of about chunk_items, every
// chunk of every level a task, then joins each level's chunks in order.
void BSPTREE_send_levels(BSPTREE_segments &segments, std::vector<BSPTREE_chunked_level> &levels, size_t chunk_items,
                         unsigned threads)
{
    struct Chunk {
        size_t level;
        size_t begin, end;
        int32_t segment;
        BSPTREE_items front, back;
    };
    std::vector<Chunk> chunks;
    for (size_t l = 0; l < levels.size(); ++l) {
        BSPTREE_chunked_level &level = levels[l];
        level.first_chunk = chunks.size();
        level.chunks = std::max<size_t>(1, (level.count + chunk_items - 1) / chunk_items);
        for (size_t c = 0; c < level.chunks; ++c) {
            const int32_t segment = segments.add();
            segments.parts(level.segment).push_back(segment);
            chunks.push_back(
                {l, level.count * c / level.chunks, level.count * (c + 1) / level.chunks, segment, {}, {}});
        }
    }
    BSPTREE_run(BSPTREE_in_order(chunks.size()), chunks.size(), threads, [&](size_t c) {
        Chunk &chunk = chunks[c];
        const BSPTREE_chunked_level &level = levels[chunk.level];
        BSPTREE_work &work = segments.work(chunk.segment);
        for (size_t k = chunk.begin; k < chunk.end; ++k)
            BSPTREE_send(work, level.item(k), level.plane, level.number, chunk.front, chunk.back);
    });
    for (BSPTREE_chunked_level &level : levels) {
        level.front = new BSPTREE_items;
        level.back = new BSPTREE_items;
        size_t fronts = 0, backs = 0;
        for (size_t c = level.first_chunk; c < level.first_chunk + level.chunks; ++c) {
            fronts += chunks[c].front.size();
            backs += chunks[c].back.size();
        }
        level.front->reserve(fronts);
        level.back->reserve(backs);
        for (size_t c = level.first_chunk; c < level.first_chunk + level.chunks; ++c) {
            level.front->insert(level.front->end(), chunks[c].front.begin(), chunks[c].front.end());
            level.back->insert(level.back->end(), chunks[c].back.begin(), chunks[c].back.end());
            BSPTREE_items().swap(chunks[c].front);
            BSPTREE_items().swap(chunks[c].back);
        }
    }
}

// Builds the pending subtrees on the threads: rounds of chunked splits for
// the large ones, then each one left built whole.
void BSPTREE_build_on_threads(BSPTREE_segments &segments, std::vector<BSPTREE_pending> pending, uint32_t index,
                              unsigned threads, size_t share)
{
    for (int round = 0; round < BSPTREE_MOST_ROUNDS; ++round) {
        std::vector<size_t> large;
        size_t large_items = 0;
        for (size_t i = 0; i < pending.size(); ++i) {
            const size_t n = pending[i].subtree.items->size();
            if (n > share) {
                large.push_back(i);
                large_items += n;
            }
        }
        if (large.empty()) break;
        std::vector<BSPTREE_chunked_level> levels;
        std::vector<size_t> chosen(large.size());
        for (size_t k = 0; k < large.size(); ++k) {
            const BSPTREE_pending &p = pending[large[k]];
            const BSPTREE_items &items = *p.subtree.items;
            const size_t n = items.size();
            // Position p of the list is item n - 1 - p of the joining order;
            // the items go out from the last one down, the splitter left out.
            chosen[k] = n - 1 - index % static_cast<uint32_t>(n);
            const size_t skip = chosen[k];
            BSPTREE_chunked_level level;
            level.item = [&items, n, skip](size_t at) { return items[n - 1 - (at < n - 1 - skip ? at : at + 1)]; };
            level.count = n - 1;
            level.plane = BSPTREE_plane_of(items[skip].content, "BSPTREE_construct");
            level.number = BSPTREE_same_plane(level.plane, p.subtree.parent_plane)
                               ? p.subtree.parent_number
                               : segments.work(0).shared.planes.fetch_add(1, std::memory_order_relaxed);
            level.segment = p.segment;
            levels.push_back(std::move(level));
        }
        BSPTREE_send_levels(segments, levels, std::max<size_t>(1, large_items / (BSPTREE_TASKS_PER_THREAD * threads)),
                            threads);
        // Each split subtree gives way to its two subtrees, front first, so
        // the list stays in the plain construction's order.
        std::vector<BSPTREE_pending> next;
        size_t k = 0;
        for (size_t i = 0; i < pending.size(); ++i) {
            if (k == large.size() || large[k] != i) {
                next.push_back(pending[i]);
                continue;
            }
            const BSPTREE_pending &p = pending[i];
            const BSPTREE_chunked_level &level = levels[k];
            BSPTREE_item splitter = (*p.subtree.items)[chosen[k]];
            delete p.subtree.items;
            BSPTREE *node = FRAME_new_record<BSPTREE>("BSPTREE_construct: insufficient memory!");
            node->splitter = BSPTREE_final_record(segments.work(p.segment), splitter);
            *p.subtree.slot = node;
            const int32_t front = segments.add();
            const int32_t back = segments.add();
            segments.parts(p.segment).push_back(front);
            segments.parts(p.segment).push_back(back);
            next.push_back({{level.front, &node->front, level.plane, level.number}, front});
            next.push_back({{level.back, &node->back, level.plane, level.number}, back});
            ++k;
        }
        pending = std::move(next);
    }

    // The rest, built whole: the largest first, failures in list order.
    std::vector<size_t> order = BSPTREE_in_order(pending.size());
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return pending[a].subtree.items->size() > pending[b].subtree.items->size();
    });
    BSPTREE_run(order, pending.size(), threads,
                [&](size_t i) { BSPTREE_build(segments.work(pending[i].segment), pending[i].subtree, index); });
}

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

// The polygons the mesh listed more than once, built on several threads:
// each of their items got a copy. As on one thread, the first of them to be
// a splitter in the plain construction's order (a node before its front
// subtree, that before its back subtree) takes the polygon's own record
// instead, made like a copy, and its copy goes.
void BSPTREE_settle_listed_twice(BSPTREE_shared &shared, BSPTREE *root, BSPTREE_segments &segments,
                                 std::vector<std::pair<uint64_t, POLYGON *>> &finals)
{
    HASH_map<const POLYGON *, POLYGON *> original_of{nullptr}; // of each copy
    for (size_t s = 0; s < segments.count(); ++s) {
        for (const auto &[copy, original] : segments.work(static_cast<int32_t>(s)).listed_twice)
            original_of.file(copy, original);
    }
    if (original_of.size() == 0) return;
    HASH_map<const POLYGON *, POLYGON *> replaced{nullptr}; // copy by its polygon's record
    std::vector<BSPTREE *> stack = {root};
    while (!stack.empty()) {
        BSPTREE *node = stack.back();
        stack.pop_back();
        if (POLYGON **original = original_of.find(node->splitter)) {
            BSPTREE_reuse *reuse = shared.reuse.find(*original);
            if (*reuse != BSPTREE_reuse::kept) {
                *reuse = BSPTREE_reuse::kept;
                POLYGON_make_like_a_copy(*original);
                POLYGON *copy = node->splitter;
                replaced.file(copy, *original);
                node->splitter = *original;
                POLYGON_destroy_unlisted(copy);
            }
        }
        if (node->back != nullptr) stack.push_back(node->back);
        if (node->front != nullptr) stack.push_back(node->front);
    }
    for (auto &[made, polygon] : finals) {
        if (POLYGON **original = replaced.find(polygon)) polygon = *original;
    }
}

// The polygons put at the head of the mesh's list, order[0] first, as
// adding them from the last one would leave it: the nodes of each chunk are
// made and joined on a thread, the chunks then joined in order.
void BSPTREE_list_on_threads(MESH *mesh, const std::vector<POLYGON *> &order, unsigned threads)
{
    if (order.empty()) return;
    const uint32_t orientation =
        mesh->polygons != nullptr
            ? static_cast<const POLYGON *>(mesh->polygons->entry)->flags & POLYGON_FLAG_ORIENTATION
            : order.back()->flags & POLYGON_FLAG_ORIENTATION;
    const size_t count = order.size();
    const size_t chunks = static_cast<size_t>(threads) * 4;
    std::vector<DLLIST *> firsts(chunks, nullptr), lasts(chunks, nullptr);
    BSPTREE_run(BSPTREE_in_order(chunks), chunks, threads, [&](size_t chunk) {
        DLLIST *previous = nullptr;
        // From the chunk's end, as the one-thread walk goes, so that the
        // first failure it would meet is met first here too.
        for (size_t i = count * (chunk + 1) / chunks; i-- > count * chunk / chunks;) {
            POLYGON *polygon = order[i];
            if ((polygon->flags & POLYGON_FLAG_ORIENTATION) != orientation)
                MESH_report_fatal_error("MESH_add_polygon: must have same orientation.");
            DLLIST *node = FRAME_new_record<DLLIST>("DLLIST_add_entry: insufficient memory!");
            node->entry = polygon;
            node->next = previous;
            if (previous != nullptr)
                previous->prev = node;
            else
                lasts[chunk] = node;
            previous = node;
            polygon->references += 1;
        }
        firsts[chunk] = previous;
    });
    DLLIST *head = mesh->polygons;
    for (size_t chunk = chunks; chunk-- > 0;) {
        if (firsts[chunk] == nullptr) continue;
        lasts[chunk]->next = head;
        if (head != nullptr) head->prev = lasts[chunk];
        head = firsts[chunk];
    }
    mesh->polygons = head;
}

// Sorts the final records by their counts, which are all different: the
// counts are shared out in ranges, one range a task.
void BSPTREE_sort_on_threads(std::vector<std::pair<uint64_t, POLYGON *>> &finals, unsigned threads)
{
    if (finals.empty()) return;
    uint64_t most = 0;
    for (const auto &final : finals) most = std::max(most, final.first);
    const size_t ranges = static_cast<size_t>(threads) * 4;
    const uint64_t width = most / ranges + 1;
    std::vector<std::vector<std::pair<uint64_t, POLYGON *>>> in_range(ranges);
    for (const auto &final : finals) in_range[static_cast<size_t>(final.first / width)].push_back(final);
    BSPTREE_run(BSPTREE_in_order(ranges), ranges, threads,
                [&](size_t r) { std::sort(in_range[r].begin(), in_range[r].end()); });
    size_t at = 0;
    for (auto &range : in_range) {
        std::copy(range.begin(), range.end(), finals.begin() + static_cast<std::ptrdiff_t>(at));
        at += range.size();
        std::vector<std::pair<uint64_t, POLYGON *>>().swap(range);
    }
}

// The sorted final records join their materials' lists, one material a
// task, each in the order of the records.
void BSPTREE_list_materials_on_threads(const std::vector<std::pair<uint64_t, POLYGON *>> &finals, unsigned threads)
{
    std::vector<MATERIAL *> materials;
    std::vector<std::vector<POLYGON *>> listed;
    size_t last = 0;
    for (const auto &[made, polygon] : finals) {
        MATERIAL *material = polygon->material;
        if (material == nullptr) continue;
        if (last >= materials.size() || materials[last] != material) {
            last = static_cast<size_t>(std::find(materials.begin(), materials.end(), material) - materials.begin());
            if (last == materials.size()) {
                materials.push_back(material);
                listed.emplace_back();
            }
        }
        listed[last].push_back(polygon);
    }
    BSPTREE_run(BSPTREE_in_order(materials.size()), materials.size(), threads, [&](size_t m) {
        for (POLYGON *polygon : listed[m]) MATERIAL_add_polygon(materials[m], polygon);
    });
}

} // namespace

BSPTREE *BSPTREE_construct(MESH *mesh, uint32_t index, double tolerance)
{
    return BSPTREE_construct_on_threads(mesh, index, tolerance, 0, BSPTREE_LEAST_ITEMS_PER_THREAD);
}

BSPTREE *BSPTREE_construct_on_threads(MESH *mesh, uint32_t index, double tolerance, unsigned threads,
                                      size_t least_items)
{
    int32_t count = DLLIST_length(mesh->polygons);
    if (count == 0) return nullptr;
    // Pieces of two orientations would meet in one mesh, which the plain
    // construction refuses at that moment.
    if (!MESH_has_one_orientation(mesh)) return BSPTREE_construct_plainly(mesh, index, tolerance);
    if (threads == 0) threads = FRAME_task_threads(static_cast<size_t>(count), least_items);

    BSPTREE_shared shared;
    shared.tolerance = tolerance;
    BSPTREE_segments segments(shared);
    segments.add(); // 0: the root's level
    BSPTREE_work &work = segments.work(0);
    auto *root_splitter = static_cast<POLYGON *>(
        DLLIST_retrieve_nth_entry(mesh->polygons, static_cast<int32_t>(index % static_cast<uint32_t>(count))));
    BSPTREE_plane root_plane = BSPTREE_plane_of(root_splitter, "BSPTREE_construct");
    uint32_t root_number = shared.planes.fetch_add(1, std::memory_order_relaxed);

    // The root level walks the mesh itself: each polygon but the splitter is
    // sent on and let go of, in list order (which cuts its links). On one
    // thread in one walk; on several, the polygons are let go of first, then
    // sent on in chunks.
    BSPTREE_items *front = nullptr;
    BSPTREE_items *back = nullptr;
    std::vector<POLYGON *> released;
    auto let_go = [&](DLLIST *node) {
        auto *polygon = static_cast<POLYGON *>(node->entry);
        bool held_once = polygon->references == 1;
        MESH_remove_polygon_node(mesh, node);
        if (polygon->references == 0) {
            released.push_back(polygon);
            if (held_once) {
                BSPTREE_reuse &reuse = shared.reuse.file(polygon, BSPTREE_reuse::reusable);
                if (reuse == BSPTREE_reuse::held_on) reuse = BSPTREE_reuse::reusable_listed_twice;
            }
        } else {
            shared.reuse.file(polygon, BSPTREE_reuse::held_on);
        }
    };
    if (threads <= 1) {
        front = new BSPTREE_items;
        back = new BSPTREE_items;
        MESH_read_ahead ahead(mesh->polygons);
        for (DLLIST *node = mesh->polygons; node != nullptr;) {
            ahead.step();
            DLLIST *following = node->next;
            auto *polygon = static_cast<POLYGON *>(node->entry);
            if (polygon != root_splitter) {
                BSPTREE_send(work, {polygon, 0, BSPTREE_NO_PLANE, false, true}, root_plane, root_number, *front, *back);
                let_go(node);
            }
            node = following;
        }
    } else {
        shared.settle_listed_twice = true;
        // Let go of first, so that the polygons several items share are
        // known before the chunks meet them.
        std::vector<POLYGON *> polygons;
        polygons.reserve(static_cast<size_t>(count));
        MESH_read_ahead ahead(mesh->polygons);
        for (DLLIST *node = mesh->polygons; node != nullptr;) {
            ahead.step();
            DLLIST *following = node->next;
            if (node->entry != root_splitter) {
                polygons.push_back(static_cast<POLYGON *>(node->entry));
                let_go(node);
            }
            node = following;
        }
        std::vector<BSPTREE_chunked_level> levels(1);
        BSPTREE_chunked_level &level = levels[0];
        level.item = [&polygons](size_t at) { return BSPTREE_item{polygons[at], 0, BSPTREE_NO_PLANE, false, true}; };
        level.count = polygons.size();
        level.plane = root_plane;
        level.number = root_number;
        level.segment = 0;
        BSPTREE_send_levels(segments, levels,
                            std::max<size_t>(1, polygons.size() / (BSPTREE_TASKS_PER_THREAD * threads)), threads);
        front = level.front;
        back = level.back;
    }
    BSPTREE *root = FRAME_new_record<BSPTREE>("BSPTREE_construct: insufficient memory!");
    root->splitter = root_splitter;

    std::vector<std::pair<uint64_t, POLYGON *>> finals;
    if (threads <= 1) {
        BSPTREE_build(work, {front, &root->front, root_plane, root_number}, index);
        BSPTREE_build(work, {back, &root->back, root_plane, root_number}, index);
        finals = std::move(work.finals);
    } else {
        const int32_t front_segment = segments.add();
        const int32_t back_segment = segments.add();
        segments.parts(0).push_back(front_segment);
        segments.parts(0).push_back(back_segment);
        const size_t share =
            std::max(least_items, (front->size() + back->size()) / (BSPTREE_TASKS_PER_THREAD * threads));
        BSPTREE_build_on_threads(segments,
                                 {{{front, &root->front, root_plane, root_number}, front_segment},
                                  {{back, &root->back, root_plane, root_number}, back_segment}},
                                 index, threads, share);
        segments.plain_finals(finals);
        BSPTREE_settle_listed_twice(shared, root, segments, finals);
    }

    // The polygons the mesh let go of leave their material's list; those that
    // do not stand in for their copies are destroyed.
    POLYGON_release_from_materials(released);
    for (POLYGON *polygon : released) {
        const BSPTREE_reuse *reuse = shared.reuse.find(polygon);
        if (reuse != nullptr && *reuse == BSPTREE_reuse::kept) continue;
        polygon->material = nullptr;
        POLYGON_destroy(polygon);
    }
    // The mesh's list: the subtrees' lists ahead of the root splitter.
    // Each material lists the final records newest copy first.
    std::vector<POLYGON *> order;
    BSPTREE_final_order(root, order);
    if (threads <= 1) {
        for (auto it = order.rbegin(); it != order.rend(); ++it) MESH_add_polygon(mesh, *it);
        std::sort(finals.begin(), finals.end());
        for (const auto &[made, polygon] : finals) {
            if (polygon->material != nullptr) MATERIAL_add_polygon(polygon->material, polygon);
        }
    } else {
        BSPTREE_list_on_threads(mesh, order, threads);
        BSPTREE_sort_on_threads(finals, threads);
        BSPTREE_list_materials_on_threads(finals, threads);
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
