// Convex consolidation: groups of linked polygons are replaced by the convex
// polygons their outlines make.
//
// An outline runs along the unlinked edges of a group in ring order and
// crosses every link it meets into the neighbour. Written as a recursion,
// each crossing is one nested call that stays open until the outline closes
// or fails, so one outline through a long strip of polygons would nest as
// deep as the strip is long. The tracing keeps one record per polygon
// entered on a heap stack instead; when the outline ends, the records are
// finished from the last polygon entered back to the first, which is the
// order in which the nested calls would return. The output's corners, the
// marks, the removed links and the results are those of the recursion.
//
// A pass over a mesh first traces every outline without making a record:
// each closed outline is kept as the list of input vertices it copies. The
// groups of inputs that no link joins are traced side by side on helper
// threads, each group's inputs in list order, which gives what one walk
// over the whole list gives. The calling thread then prints the outlines'
// lines in list order and verifies the pass; only a verified pass makes its
// polygons, batch by batch as the inputs they copy from are released, so
// that inputs and outputs are never held in full at once. A pass that fails
// its verification has made nothing to discard.
#include "base/base.h"
#include "base/parallel.h"
#include "base/record_pool.h"
#include "base/work_stack.h"
#include "base/open_hash.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "conditioning/conditioning.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// Passes beyond this count that still miss polygons end the process.
constexpr int32_t LAST_PASS = 5;

// How many inputs ahead the clean-up's walks over all inputs ask for the
// records they will read.
constexpr size_t INPUTS_AHEAD = 24;

// One polygon the outline has entered.
struct CONSOLIDATE_level {
    POLYGON *polygon;     // the polygon entered
    VERTEX *crossed_from; // the vertex whose link led into it; null for the first polygon
    VERTEX *last;         // its vertex appended last; meaningful when appended > 0
    int32_t appended;     // copies of its vertices appended to the output
};

using CONSOLIDATE_levels = FRAME_work_stack<CONSOLIDATE_level>;

// One consolidation of a mesh, from the call to its return. A verification
// that finds missed polygons starts two more passes of the same run, one
// over the missed polygons and one over all inputs again.
struct CONSOLIDATE_run {
    CONSOLIDATE_run(double tolerance, int32_t corner_rule_in)
        : sine(VECTOR_angle_tolerance_sine(tolerance)), corner_rule(corner_rule_in)
    {
    }
    CONSOLIDATE_run(const CONSOLIDATE_run &) = delete;
    CONSOLIDATE_run &operator=(const CONSOLIDATE_run &) = delete;

    // Takes the consumed marks off every polygon an outline of the run has marked.
    void clear_marks()
    {
        for (POLYGON *polygon : marked) polygon->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
        marked.clear();
    }

    // The sine of the angle (in degrees) by which a corner may miss a
    // straight line and still count as straight.
    const double sine;
    const int32_t corner_rule; // CORNER_RULE_*
    // Passes started since the last successful verification; the odd ones verify.
    int32_t passes = 0;
    // The polygons that outlines of the run have marked as consumed. An
    // outline follows links into polygons of other meshes too, which are no
    // inputs of the run; their marks go whenever the inputs' marks go, so
    // that no polygon keeps one after the run and is skipped for good by a
    // later consolidation of its own mesh.
    std::vector<POLYGON *> marked;
};

// A corner that may not be part of an output: reflex, or straight when the
// corner rule says straight corners block.
bool corner_blocks(POLYGON *polygon, VERTEX *previous, VERTEX *vertex, double sine, int32_t corner_rule)
{
    int32_t orientation = static_cast<int32_t>(polygon->flags & POLYGON_FLAG_ORIENTATION);
    int32_t corner = VECTOR_classify_angle_by_sine(&previous->position, &vertex->position, &vertex->next->position,
                                                   &polygon->normal, orientation, sine);
    return corner == CORNER_REFLEX || (corner == CORNER_STRAIGHT && corner_rule == CORNER_RULE_STRAIGHT_BLOCKS);
}

// Detects a run of crossings that comes back to a vertex it has already
// crossed into without appending anything in between. The run depends only
// on the vertex reached, so it would go round for ever. Links made by
// linking whole meshes never do this; links set by hand can. The marked
// vertex moves on at every power of two crossings, so any circle is found
// within a few turns of it.
struct CONSOLIDATE_crossing_run {
    VERTEX *mark = nullptr;
    int64_t steps = 0;
    int64_t span = 1;

    void restart()
    {
        mark = nullptr;
        steps = 0;
        span = 1;
    }
    template <class Fail>
    void cross_into(VERTEX *vertex, const Fail &fail)
    {
        if (vertex == mark) fail("POLYGON_consolidate_convex: adjacency links run in a circle!");
        if (++steps == span) {
            mark = vertex;
            span *= 2;
            steps = 0;
        }
    }
};

// Where the corners of an outline go while it is traced: copies appended
// to a real polygon, or the input vertices themselves listed, for an outline
// whose polygon is made later from those vertices. A vertex's copy takes
// nothing the tracing changes (its visited mark is set only after the copy),
// so copies made later from the list are the copies made at once.
struct CONSOLIDATE_polygon_sink {
    POLYGON *output;
    void append(VERTEX *vertex) { POLYGON_add_vertex(output, VERTEX_duplicate(vertex), output->vertices); }
    void drop_last() { VERTEX_destroy(output->vertices->prev); }
};

struct CONSOLIDATE_corner_sink {
    std::vector<VERTEX *> &corners;
    void append(VERTEX *vertex) { corners.push_back(vertex); }
    void drop_last() { corners.pop_back(); }
};

// The stack of polygons entered on a helper thread, where the frame's
// allocation may not be used.
struct CONSOLIDATE_vector_levels {
    std::vector<CONSOLIDATE_level> items;
    bool empty() const { return items.empty(); }
    CONSOLIDATE_level &top() { return items.back(); }
    void pop() { items.pop_back(); }
    void clear() { items.clear(); }
    void push(const CONSOLIDATE_level &level) { items.push_back(level); }
};

// A fatal error of the tracing: at once through the fatal path, or, on a
// helper thread, thrown to the helper's loop and reported by the calling
// thread once every helper has stopped.
struct CONSOLIDATE_fatal_now {
    [[noreturn]] void operator()(const char *message) const { MESH_report_fatal_error("%s", message); }
};

struct CONSOLIDATE_stop {
    const char *message;
};

struct CONSOLIDATE_fatal_later {
    [[noreturn]] void operator()(const char *message) const { throw CONSOLIDATE_stop{message}; }
};

// Finishes the polygons entered, the last one first: a closed outline marks
// every polygon it took vertices from as consumed; every result clears the
// visited marks of the vertices taken, and a result other than closed takes
// their corners off the end of the output again. Newly marked polygons are
// listed in marked, when given.
template <class Levels, class Sink>
void finish_levels(Levels &levels, Sink &output, int32_t result, std::vector<POLYGON *> *marked)
{
    while (!levels.empty()) {
        CONSOLIDATE_level level = levels.top();
        levels.pop();
        if (result == TRACE_CLOSED && level.appended > 0) {
            bool newly = (level.polygon->flags & POLYGON_FLAG_CONSUMED) == 0;
            if (marked != nullptr && newly) marked->push_back(level.polygon);
            level.polygon->flags |= POLYGON_FLAG_CONSUMED;
        }
        VERTEX *taken = level.last;
        for (int32_t i = 0; i < level.appended; ++i) {
            taken->attributes &= ~static_cast<uint32_t>(VERTEX_ATTR_VISITED);
            taken = taken->prev;
            if (result != TRACE_CLOSED) output.drop_last();
        }
    }
}

// Traces the outline that continues from previous to vertex in polygon,
// appending its corners to output; sine is that of the angle tolerance. A
// crossing over a link whose corner blocks removes the link from both
// vertices that held it, so that every blocked tracing removes at least one
// link even where the links were not set in mirrored pairs. Polygons marked
// consumed are listed in marked, when given. The tracing reads and writes
// only the polygons that links join to the first one, directly or through
// others.
template <class Levels, class Sink, class Fail>
int32_t trace_outline(Levels &levels, POLYGON *polygon, VERTEX *previous, VERTEX *vertex, Sink &output, double sine,
                      int32_t corner_rule, std::vector<POLYGON *> *marked, const Fail &fail)
{
    levels.clear();
    CONSOLIDATE_crossing_run run;
    VERTEX *crossed_from = nullptr;
    int32_t result = 0;
    while (result == 0) {
        if ((polygon->flags & POLYGON_FLAG_CONSUMED) != 0) {
            result = TRACE_CONSUMED;
            break;
        }
        levels.push({polygon, crossed_from, nullptr, 0});
        CONSOLIDATE_level &level = levels.top();
        for (;;) {
            if (previous != nullptr) {
                if (corner_blocks(polygon, previous, vertex, sine, corner_rule)) {
                    // Both edges of the corner belong to this polygon.
                    if (previous == vertex->prev) fail("POLYGON_consolidate_convex: concavity in input poly!");
                    VERTEX_unlink(vertex->prev);
                    VERTEX_unlink(level.crossed_from);
                    result = TRACE_BLOCKED;
                    break;
                }
                if (vertex->adjacent != nullptr) {
                    // The outline goes on in the neighbour, at its vertex at
                    // the same position; this vertex is not taken.
                    crossed_from = vertex;
                    vertex = vertex->adjacent;
                    polygon = vertex->polygon;
                    run.cross_into(vertex, fail);
                    break;
                }
                if ((vertex->attributes & VERTEX_ATTR_VISITED) != 0) {
                    result = TRACE_CLOSED;
                    break;
                }
            }
            // Appending ahead of the first vertex puts the copy at the end of the ring.
            output.append(vertex);
            level.appended += 1;
            level.last = vertex;
            vertex->attributes |= VERTEX_ATTR_VISITED;
            previous = vertex;
            vertex = vertex->next;
            run.restart();
        }
    }
    finish_levels(levels, output, result, marked);
    return result;
}

// The first vertex of the ring whose edge is not linked, or null.
VERTEX *first_unlinked_vertex(POLYGON *polygon)
{
    VERTEX *found = nullptr;
    POLYGON_for_each_vertex(polygon, [&found](VERTEX *vertex) {
        if (found == nullptr && vertex->adjacent == nullptr) found = vertex;
    });
    return found;
}

// The distinct input polygons of a verified run and what becomes of them.
// While it exists, each input's index field holds the input's slot here, so
// that a link's target is found without a search; the old values come back
// when it goes. What the clean-up reads of each input's record more than once
// is copied here on the first read, so that the later steps walk these arrays
// in order instead of the records.
struct CONSOLIDATE_inputs {
    std::vector<POLYGON *> polygons; // in first-listed order
    std::vector<int32_t> saved_index;
    std::vector<int32_t> listed;     // times the input list holds each
    std::vector<int32_t> references; // meshes that hold each
    std::vector<bool> consumed;      // taken by an outline of the run
    std::vector<bool> kept;          // goes back into the mesh
    std::vector<bool> released;      // destroyed: no mesh holds it any more

    CONSOLIDATE_inputs() = default;
    CONSOLIDATE_inputs(const CONSOLIDATE_inputs &) = delete;
    CONSOLIDATE_inputs &operator=(const CONSOLIDATE_inputs &) = delete;
    ~CONSOLIDATE_inputs() { restore(); }

    // The slot of an input, or -1 for a polygon that is not one.
    int32_t find(const POLYGON *polygon) const
    {
        if (polygon == nullptr) return -1;
        int32_t slot = polygon->index;
        if (slot < 0 || static_cast<size_t>(slot) >= polygons.size() || polygons[static_cast<size_t>(slot)] != polygon)
            return -1;
        return slot;
    }
    // Gives an input its slot; returns the slot.
    int32_t enter(POLYGON *polygon)
    {
        int32_t slot = find(polygon);
        if (slot >= 0) {
            listed[static_cast<size_t>(slot)] += 1;
            return slot;
        }
        slot = static_cast<int32_t>(polygons.size());
        polygons.push_back(polygon);
        saved_index.push_back(polygon->index);
        listed.push_back(1);
        references.push_back(polygon->references);
        consumed.push_back((polygon->flags & POLYGON_FLAG_CONSUMED) != 0);
        polygon->index = slot;
        return slot;
    }
    // Puts the index fields back, while the polygons still exist. Scratch
    // memory that ran out inside enter() leaves saved_index one short.
    void restore()
    {
        size_t count = polygons.size() < saved_index.size() ? polygons.size() : saved_index.size();
        for (size_t i = 0; i < count; ++i) {
            if (i + INPUTS_AHEAD < count) MESH_read_soon(polygons[i + INPUTS_AHEAD], MESH_POLYGON_HEAD);
            polygons[i]->index = saved_index[i];
        }
        polygons.clear();
    }
};

// Reads ahead of a walk over the inputs' rings in slot order: the polygons
// some slots on, then their rings and, for a walk that cuts links, the
// vertices the links lead to and the vertices before those, which cutting a
// link reads; the links of the polygons that walk passes over (kept inputs)
// are not followed. The records ahead are read as they are when the walk
// reaches them minus the distance; the walk may change links of its own
// polygon and earlier ones, never the ring structure ahead.
class CONSOLIDATE_ring_read_ahead {
public:
    // Reads only the rings.
    explicit CONSOLIDATE_ring_read_ahead(const std::vector<POLYGON *> &polygons) : polygons_(polygons) {}
    // Reads the rings and follows the links of the polygons not passed over.
    CONSOLIDATE_ring_read_ahead(const std::vector<POLYGON *> &polygons, const std::vector<bool> &passed_over)
        : polygons_(polygons), passed_over_(&passed_over)
    {
    }

    // Called before the walk visits slot i.
    void step(size_t i) const
    {
        size_t count = polygons_.size();
        if (i + 64 < count) MESH_read_soon(polygons_[i + 64], MESH_POLYGON_HEAD);
        if (i + 48 < count) {
            const VERTEX *first = polygons_[i + 48]->vertices;
            if (first != nullptr) MESH_read_soon(first, MESH_VERTEX_HEAD);
        }
        if (i + 32 < count) {
            const VERTEX *first = polygons_[i + 32]->vertices;
            if (first != nullptr) {
                MESH_read_soon(first->next, MESH_VERTEX_HEAD);
                MESH_read_soon(first->prev, MESH_VERTEX_HEAD);
            }
        }
        if (passed_over_ == nullptr) return;
        if (i + 16 < count && !(*passed_over_)[i + 16]) {
            POLYGON_for_each_vertex(polygons_[i + 16], [](VERTEX *vertex) {
                if (vertex->adjacent != nullptr) MESH_read_soon(vertex->adjacent, MESH_VERTEX_HEAD);
            });
        }
        if (i + 8 < count && !(*passed_over_)[i + 8]) {
            POLYGON_for_each_vertex(polygons_[i + 8], [](VERTEX *vertex) {
                if (vertex->adjacent != nullptr) MESH_read_soon(vertex->adjacent->prev, MESH_VERTEX_HEAD);
            });
        }
    }

private:
    const std::vector<POLYGON *> &polygons_;
    const std::vector<bool> *passed_over_ = nullptr;
};

// The vertices of the untaken inputs, filed by address in the shared
// open-addressing table under their place in `vertices`.
class CONSOLIDATE_vertex_set {
public:
    explicit CONSOLIDATE_vertex_set(size_t most) : table_(bits_for(most), "MESH_consolidate_into_convex_polygons")
    {
        vertices_.reserve(most);
    }
    void insert(const VERTEX *vertex)
    {
        uint32_t hash = hash_of(vertex);
        HASH_slot &slot = table_.probe(vertex, hash, Hasher{vertices_});
        if (slot.value != HASH_FREE) return;
        vertices_.push_back(vertex);
        table_.fill(slot, hash, static_cast<int32_t>(vertices_.size() - 1));
    }
    bool contains(const VERTEX *vertex) const
    {
        return table_.probe(vertex, hash_of(vertex), Hasher{vertices_}).value != HASH_FREE;
    }

private:
    struct Hasher {
        const std::vector<const VERTEX *> &vertices;
        bool equal(const VERTEX *vertex, int32_t value) const { return vertices[static_cast<size_t>(value)] == vertex; }
    };
    static uint32_t hash_of(const VERTEX *vertex)
    {
        return HASH_mix(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(vertex)));
    }
    // Room for most vertices without growing.
    static int bits_for(size_t most)
    {
        int bits = 4;
        while (bits < 31 && (size_t{1} << bits) < 2 * most + 2) ++bits;
        return bits;
    }

    std::vector<const VERTEX *> vertices_;
    HASH_table table_;
};

// Finds the inputs that no output covers: those whose group, the polygons
// joined to them by links in either direction, holds no consumed polygon.
// Such a group has no unlinked edge (otherwise the verification would have
// found a missed polygon), so no outline could start in it. Only untaken
// inputs can be in such a group, and only links that leave or enter an
// untaken input decide which are: the links leaving them are read from their
// rings, and the links entering them are found by comparing every linked
// vertex's neighbour with the vertices of the untaken inputs, which reads no
// neighbour's record.
void find_uncovered(CONSOLIDATE_inputs &inputs)
{
    size_t count = inputs.polygons.size();
    std::vector<int32_t> parent(count);
    for (size_t i = 0; i < count; ++i) parent[i] = static_cast<int32_t>(i);
    auto root = [&parent](int32_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    auto join = [&](size_t i, VERTEX *vertex) {
        int32_t neighbour = inputs.find(vertex->adjacent->polygon);
        if (neighbour >= 0) parent[root(static_cast<int32_t>(i))] = root(neighbour);
    };
    size_t untaken_corners = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!inputs.consumed[i]) POLYGON_for_each_vertex(inputs.polygons[i], [&](VERTEX *) { ++untaken_corners; });
    }
    CONSOLIDATE_vertex_set untaken(untaken_corners);
    for (size_t i = 0; i < count; ++i) {
        if (inputs.consumed[i]) continue;
        POLYGON_for_each_vertex(inputs.polygons[i], [&](VERTEX *vertex) {
            untaken.insert(vertex);
            if (vertex->adjacent != nullptr) join(i, vertex);
        });
    }
    CONSOLIDATE_ring_read_ahead ahead(inputs.polygons);
    for (size_t i = 0; i < count; ++i) {
        ahead.step(i);
        POLYGON_for_each_vertex(inputs.polygons[i], [&](VERTEX *vertex) {
            if (vertex->adjacent != nullptr && untaken.contains(vertex->adjacent)) join(i, vertex);
        });
    }
    std::vector<bool> group_covered(count, false);
    for (size_t i = 0; i < count; ++i) {
        if (inputs.consumed[i]) group_covered[root(static_cast<int32_t>(i))] = true;
    }
    for (size_t i = 0; i < count; ++i) inputs.kept[i] = !group_covered[root(static_cast<int32_t>(i))];
}

void classify_inputs(CONSOLIDATE_inputs &inputs, DLLIST *list)
{
    bool any_untaken = false;
    // The polygons some nodes on: their heads and their flags.
    DLLIST *ahead = list;
    for (size_t i = 0; i < INPUTS_AHEAD && ahead != nullptr; ++i) ahead = ahead->next;
    for (DLLIST *node = list; node != nullptr; node = node->next) {
        if (ahead != nullptr) {
            MESH_read_soon(ahead->entry, MESH_POLYGON_HEAD);
            MESH_read_soon(&static_cast<const POLYGON *>(ahead->entry)->flags, sizeof(uint32_t));
            ahead = ahead->next;
        }
        auto *polygon = static_cast<POLYGON *>(node->entry);
        inputs.enter(polygon);
        if ((polygon->flags & POLYGON_FLAG_CONSUMED) == 0) any_untaken = true;
    }
    size_t count = inputs.polygons.size();
    inputs.kept.assign(count, false);
    if (any_untaken) find_uncovered(inputs);
    inputs.released.resize(count);
    for (size_t i = 0; i < count; ++i) inputs.released[i] = !inputs.kept[i] && inputs.references[i] == inputs.listed[i];
}

// Cuts every link that leaves a polygon about to be released or leads into
// one, before any is released. For links set in mirrored pairs this is what
// releasing them does anyway; a link set one way only would otherwise be
// left pointing into a released polygon.
void cut_links_of_released(const CONSOLIDATE_inputs &inputs)
{
    CONSOLIDATE_ring_read_ahead ahead(inputs.polygons, inputs.kept);
    for (size_t i = 0; i < inputs.polygons.size(); ++i) {
        ahead.step(i);
        if (inputs.kept[i]) continue;
        bool released = inputs.released[i];
        POLYGON_for_each_vertex(inputs.polygons[i], [&](VERTEX *vertex) {
            if (vertex->adjacent == nullptr) return;
            if (released) {
                VERTEX_unlink(vertex);
                return;
            }
            int32_t target = inputs.find(vertex->adjacent->polygon);
            if (target >= 0 && inputs.released[static_cast<size_t>(target)]) VERTEX_unlink(vertex);
        });
    }
}

// ---- tracing a pass ---------------------------------------------------------

// An outline traced in a pass: the input it started from, at its place in
// the input list, and the vertices its polygon copies, in ring order.
struct CONSOLIDATE_outline {
    POLYGON *start;
    VERTEX *const *corners;
    int32_t count;
    int32_t position;
};

// Outlines the shares trace, each from the inputs at its list positions.
struct CONSOLIDATE_share {
    std::vector<int32_t> positions; // in list order; every position when `every` is set
    bool every = false;
    std::vector<VERTEX *> corners;
    struct Traced {
        int32_t position;
        int32_t count;
        size_t first; // into corners
    };
    std::vector<Traced> outputs;
    std::vector<POLYGON *> marked;
    // The list position at which a fatal error stopped the share, and its
    // message (null when scratch memory ran out).
    int32_t stopped_at = INT32_MAX;
    const char *stop_message = nullptr;
};

// Inputs below this count are traced on the calling thread alone: finding
// the independent groups would cost more than the threads give back.
constexpr size_t CONSOLIDATE_FEWEST_PARALLEL = 16384;
// Outputs made or inputs released by one task on a helper thread.
constexpr size_t CONSOLIDATE_PART = 4096;
// Inputs released at a time between the outputs made before them.
constexpr size_t CONSOLIDATE_RELEASE_BATCH = 65536;
// Shares per thread, so that groups of different sizes still balance.
constexpr unsigned CONSOLIDATE_SHARES_PER_THREAD = 4;

// Runs work(begin, end) over count items in slices, one task each, on up
// to threads threads including the calling one.
template <class Work>
void for_slices(size_t count, unsigned threads, const Work &work)
{
    size_t slices = threads <= 1 || count < 2 ? 1 : threads;
    FRAME_run_tasks(slices, threads, [&](size_t t, unsigned) { work(count * t / slices, count * (t + 1) / slices); });
}

// Traces outlines from the share's inputs in list order, listing the corners
// of each closed one. Nothing is allocated from the record pools and nothing
// reaches the console, so that shares of polygons no link joins can run on
// helper threads side by side; a fatal error stops the share where it
// happens.
void trace_share(CONSOLIDATE_share &share, const std::vector<POLYGON *> &polygons, double sine, int32_t corner_rule)
{
    CONSOLIDATE_vector_levels levels;
    CONSOLIDATE_corner_sink sink{share.corners};
    CONSOLIDATE_fatal_later fail;
    size_t count = share.every ? polygons.size() : share.positions.size();
    auto position_at = [&share](size_t i) { return share.every ? static_cast<int32_t>(i) : share.positions[i]; };
    size_t i = 0;
    try {
        for (; i < count; ++i) {
            if (i + 16 < count) MESH_read_soon(polygons[static_cast<size_t>(position_at(i + 16))], MESH_POLYGON_HEAD);
            if (i + 8 < count) {
                const VERTEX *first = polygons[static_cast<size_t>(position_at(i + 8))]->vertices;
                if (first != nullptr) MESH_read_soon(first, MESH_VERTEX_HEAD);
            }
            int32_t position = position_at(i);
            POLYGON *polygon = polygons[static_cast<size_t>(position)];
            // A blocked tracing removed a link: the same polygon starts again.
            for (;;) {
                if ((polygon->flags & POLYGON_FLAG_CONSUMED) != 0) break;
                VERTEX *start = first_unlinked_vertex(polygon);
                if (start == nullptr) break;
                size_t first = share.corners.size();
                int32_t result =
                    trace_outline(levels, polygon, nullptr, start, sink, sine, corner_rule, &share.marked, fail);
                if (result == TRACE_CLOSED) {
                    share.outputs.push_back({position, static_cast<int32_t>(share.corners.size() - first), first});
                    break;
                }
                if (result == TRACE_CONSUMED) break;
            }
        }
    } catch (const CONSOLIDATE_stop &stop) {
        share.stopped_at = position_at(i);
        share.stop_message = stop.message;
    } catch (const std::bad_alloc &) {
        share.stopped_at = position_at(i);
        share.stop_message = nullptr;
    }
}

// Lock-free union-find over list positions: each group's root is its
// lowest position.
class CONSOLIDATE_groups {
public:
    explicit CONSOLIDATE_groups(size_t count) : parent_(new std::atomic<int32_t>[count])
    {
        for (size_t i = 0; i < count; ++i) parent_[i].store(static_cast<int32_t>(i), std::memory_order_relaxed);
    }
    int32_t root(int32_t i) const
    {
        for (;;) {
            int32_t up = parent_[static_cast<size_t>(i)].load(std::memory_order_relaxed);
            if (up == i) return i;
            int32_t above = parent_[static_cast<size_t>(up)].load(std::memory_order_relaxed);
            // Halving the path: a parent only ever moves to a lower position.
            if (above != up)
                parent_[static_cast<size_t>(i)].compare_exchange_weak(up, above, std::memory_order_relaxed);
            i = above;
        }
    }
    void join(int32_t a, int32_t b)
    {
        for (;;) {
            a = root(a);
            b = root(b);
            if (a == b) return;
            if (a < b) std::swap(a, b);
            // The higher root goes under the lower one, unless it has just
            // gained a parent of its own.
            int32_t expected = a;
            if (parent_[static_cast<size_t>(a)].compare_exchange_strong(expected, b, std::memory_order_relaxed)) return;
        }
    }

private:
    std::unique_ptr<std::atomic<int32_t>[]> parent_;
};

// Divides the inputs into shares that no link joins, for tracing on helper
// threads: an outline only crosses links, and a blocked crossing only cuts
// links of the polygons it reached, so what a share traces never touches
// another share's polygons, and each share's inputs in list order give what
// the whole list in order gives them. False, leaving the shares empty, for
// small lists, one usable core, an input listed twice or a link into a
// polygon that is no input; the list is then traced as one share.
bool divide_into_shares(const std::vector<POLYGON *> &polygons, std::vector<CONSOLIDATE_share> &shares)
{
    size_t count = polygons.size();
    unsigned threads = FRAME_usable_cores();
    if (threads <= 1 || count < CONSOLIDATE_FEWEST_PARALLEL || count > static_cast<size_t>(INT32_MAX)) return false;

    // Each input's index field holds its position meanwhile; the scratch
    // memory is had before any field changes.
    std::vector<int32_t> saved(count);
    CONSOLIDATE_groups groups(count);
    std::atomic<bool> listed_twice{false};
    for_slices(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) saved[i] = polygons[i]->index;
    });
    for_slices(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            __atomic_store_n(&polygons[i]->index, static_cast<int32_t>(i), __ATOMIC_RELAXED);
    });
    auto restore = [&] {
        for_slices(count, threads, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) __atomic_store_n(&polygons[i]->index, saved[i], __ATOMIC_RELAXED);
        });
    };
    for_slices(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            if (polygons[i]->index != static_cast<int32_t>(i)) listed_twice.store(true, std::memory_order_relaxed);
    });
    if (listed_twice.load()) {
        restore();
        return false;
    }

    std::atomic<bool> foreign{false};
    for_slices(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (i + 8 < end) MESH_read_soon(polygons[i + 8]->vertices, MESH_VERTEX_HEAD);
            POLYGON_for_each_vertex(polygons[i], [&](VERTEX *vertex) {
                if (vertex->adjacent == nullptr) return;
                const POLYGON *neighbour = vertex->adjacent->polygon;
                int32_t j = neighbour != nullptr ? neighbour->index : -1;
                if (j < 0 || static_cast<size_t>(j) >= count || polygons[static_cast<size_t>(j)] != neighbour) {
                    foreign.store(true, std::memory_order_relaxed);
                    return;
                }
                groups.join(static_cast<int32_t>(i), j);
            });
        }
    });
    restore();
    if (foreign.load()) return false;

    // Whole groups go to shares in the order of their lowest positions,
    // each share taking groups until it holds its part of the inputs.
    std::vector<int32_t> share_of(count);
    for_slices(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) share_of[i] = groups.root(static_cast<int32_t>(i));
    });
    std::vector<int32_t> group_size(count, 0);
    for (size_t i = 0; i < count; ++i) group_size[static_cast<size_t>(share_of[i])] += 1;
    size_t wanted = static_cast<size_t>(threads) * CONSOLIDATE_SHARES_PER_THREAD;
    size_t filled = 0;
    int32_t current = 0;
    for (size_t i = 0; i < count; ++i) {
        if (share_of[i] != static_cast<int32_t>(i)) continue;
        // A group's root comes first among its positions.
        if (filled >= count * static_cast<size_t>(current + 1) / wanted) current += 1;
        filled += static_cast<size_t>(group_size[i]);
        group_size[i] = current;
    }
    shares.resize(static_cast<size_t>(current) + 1);
    for (size_t i = 0; i < count; ++i) {
        int32_t share = group_size[static_cast<size_t>(share_of[i])];
        shares[static_cast<size_t>(share)].positions.push_back(static_cast<int32_t>(i));
    }
    return shares.size() > 1;
}

// The outlines of one pass over the input list, in the order the list gives
// their starts, as tracing each input in list order makes them.
struct CONSOLIDATE_traced_pass {
    // The inputs in list order.
    std::vector<POLYGON *> polygons;
    // Whether the shares are groups that no link joins, each listing its
    // positions; false for one share of the whole list.
    bool shared_out = false;
    std::vector<CONSOLIDATE_share> shares;
    std::vector<CONSOLIDATE_outline> outlines;
    // Where tracing stopped on a fatal error (INT32_MAX: it did not), and
    // the error's message (null: scratch memory ran out).
    int32_t stopped_at = INT32_MAX;
    const char *stop_message = nullptr;

    // Reports the fatal error that stopped the tracing.
    [[noreturn]] void report_stop() const
    {
        if (stop_message == nullptr) throw std::bad_alloc();
        MESH_report_fatal_error("%s", stop_message);
    }
};

void trace_inputs(CONSOLIDATE_run &run, DLLIST *inputs, CONSOLIDATE_traced_pass &pass)
{
    std::vector<POLYGON *> &polygons = pass.polygons;
    for (DLLIST *node = inputs; node != nullptr; node = node->next)
        polygons.push_back(static_cast<POLYGON *>(node->entry));
    std::vector<CONSOLIDATE_share> &shares = pass.shares;
    pass.shared_out = divide_into_shares(polygons, shares);
    if (pass.shared_out) {
        FRAME_run_tasks(shares.size(), FRAME_usable_cores(),
                        [&](size_t s, unsigned) { trace_share(shares[s], polygons, run.sine, run.corner_rule); });
    } else {
        shares.clear();
        shares.resize(1);
        shares[0].every = true;
        trace_share(shares[0], polygons, run.sine, run.corner_rule);
    }

    // The outlines merged in list order, up to where the first share in
    // list order stopped.
    for (CONSOLIDATE_share &share : shares) {
        if (share.stopped_at < pass.stopped_at) {
            pass.stopped_at = share.stopped_at;
            pass.stop_message = share.stop_message;
        }
        for (POLYGON *polygon : share.marked) run.marked.push_back(polygon);
        share.marked = std::vector<POLYGON *>();
    }
    size_t total = 0;
    for (const CONSOLIDATE_share &share : shares) total += share.outputs.size();
    pass.outlines.reserve(total);
    std::vector<size_t> taken(shares.size(), 0);
    for (;;) {
        size_t best = shares.size();
        int32_t lowest = pass.stopped_at;
        for (size_t s = 0; s < shares.size(); ++s) {
            if (taken[s] < shares[s].outputs.size() && shares[s].outputs[taken[s]].position < lowest) {
                lowest = shares[s].outputs[taken[s]].position;
                best = s;
            }
        }
        if (best == shares.size()) break;
        // The shares hold positions in list order, so the next outlines of
        // this share come before the next of any other up to its limit.
        int32_t limit = pass.stopped_at;
        for (size_t s = 0; s < shares.size(); ++s) {
            if (s != best && taken[s] < shares[s].outputs.size() && shares[s].outputs[taken[s]].position < limit)
                limit = shares[s].outputs[taken[s]].position;
        }
        const CONSOLIDATE_share &share = shares[best];
        while (taken[best] < share.outputs.size() && share.outputs[taken[best]].position < limit) {
            const CONSOLIDATE_share::Traced &traced = share.outputs[taken[best]++];
            pass.outlines.push_back({polygons[static_cast<size_t>(traced.position)],
                                     share.corners.data() + traced.first, traced.count, traced.position});
        }
    }
}

// The console line of the k-th outline made (from 1), after the check of its
// orientation against the one made before it, which joins the mesh ahead of
// it.
void report_outline(const CONSOLIDATE_traced_pass &pass, size_t k, FRAME_paced_lines &pace)
{
    const CONSOLIDATE_outline &outline = pass.outlines[k];
    if (k > 0 && ((pass.outlines[k - 1].start->flags ^ outline.start->flags) & POLYGON_FLAG_ORIENTATION) != 0)
        MESH_report_fatal_error("MESH_add_polygon: must have same orientation.");
    MESH_report_clear_line();
    FRAME_report_paced_message(pace, "Consolidated %d-sided poly %d in %s", outline.count, static_cast<int>(k + 1),
                               outline.start->object_name);
}

// The k-th outline's polygon with its corners and the start's attributes
// but no material, which would put it into a shared list.
POLYGON *outline_polygon(const CONSOLIDATE_traced_pass &pass, size_t k)
{
    const CONSOLIDATE_outline &outline = pass.outlines[k];
    POLYGON *made = POLYGON_construct();
    for (int32_t c = 0; c < outline.count; ++c) {
        // Appending ahead of the first vertex puts the copy at the end of the ring.
        POLYGON_add_vertex(made, VERTEX_duplicate(outline.corners[c]), made->vertices);
    }
    const POLYGON *start = outline.start;
    made->normal = start->normal;
    made->flags = start->flags & ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
    FRAME_copy_name(made->file_name, start->file_name);
    FRAME_copy_name(made->object_name, start->object_name);
    made->face_number = static_cast<int32_t>(k);
    made->reserved = start->reserved;
    return made;
}

// Makes outlines begin ... end - 1 into polygons, on threads when the pass
// was traced in shares, then gives each its start's material and adds it
// to the mesh in their order on the calling thread: what copying the
// start's attributes and adding the polygon one outline at a time gives.
void make_outlines(const CONSOLIDATE_traced_pass &pass, size_t begin, size_t end, MESH *mesh)
{
    if (end <= begin) return;
    size_t count = end - begin;
    std::vector<POLYGON *> made(count, nullptr);
    unsigned threads = pass.shared_out ? FRAME_task_threads(count, CONSOLIDATE_PART) : 1;
    size_t parts = (count + CONSOLIDATE_PART - 1) / CONSOLIDATE_PART;
    FRAME_run_tasks(parts, threads, [&](size_t part, unsigned) {
        size_t last = (part + 1) * CONSOLIDATE_PART < count ? (part + 1) * CONSOLIDATE_PART : count;
        for (size_t i = part * CONSOLIDATE_PART; i < last; ++i) made[i] = outline_polygon(pass, begin + i);
    });
    for (size_t i = 0; i < count; ++i) {
        POLYGON_assign_material(made[i], pass.outlines[begin + i].start->material);
        MESH_add_polygon(mesh, made[i]);
    }
}

// An input's node of the input list is released: the input loses its mark
// and a reference, and is destroyed when no mesh holds it any more unless
// it goes back into the mesh. A destroyed input is out of its material's
// list already.
void release_input(POLYGON *polygon, bool kept)
{
    polygon->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
    polygon->references -= 1;
    if (!kept && polygon->references == 0) {
        polygon->material = nullptr;
        POLYGON_destroy(polygon);
    }
}

// ---- the clean-up of a verified pass ------------------------------------------

// Takes every input about to be released out of its material's polygon list
// (the first node that holds it, as a search from the head would find it),
// in one walk per material instead of one search per polygon.
void unlist_released(const CONSOLIDATE_inputs &inputs)
{
    std::vector<MATERIAL *> materials;
    std::vector<bool> waiting(inputs.polygons.size(), false);
    for (size_t i = 0; i < inputs.polygons.size(); ++i) {
        MATERIAL *material = inputs.polygons[i]->material;
        if (!inputs.released[i] || material == nullptr) continue;
        waiting[i] = true;
        // Inputs of one material mostly come together; the list is short.
        bool known = false;
        for (size_t m = materials.size(); m-- > 0 && !known;) known = materials[m] == material;
        if (!known) materials.push_back(material);
    }
    for (MATERIAL *material : materials) {
        for (DLLIST *node = material->polygons; node != nullptr;) {
            DLLIST *following = node->next;
            auto *polygon = static_cast<POLYGON *>(node->entry);
            int32_t slot = inputs.find(polygon);
            if (slot >= 0 && waiting[static_cast<size_t>(slot)] && polygon->material == material) {
                waiting[static_cast<size_t>(slot)] = false;
                material->polygons = DLLIST_remove_node(material->polygons, node);
            }
            node = following;
        }
    }
}

// What the release walk needs of a verified pass's inputs: per list
// position the input's slot, per slot whether it goes back into the mesh
// and the outputs to be made before it goes, and the inputs going back in
// the order they are added.
struct CONSOLIDATE_release_plan {
    std::vector<int32_t> slot_in_list; // empty: each position is its own slot
    std::vector<bool> kept;
    std::vector<int32_t> outputs_first;
    std::vector<POLYGON *> kept_in_order;

    size_t slot(size_t position) const
    {
        return slot_in_list.empty() ? position : static_cast<size_t>(slot_in_list[position]);
    }
};

// The outputs that copy each input: the last of them, plus one.
void plan_outputs_first(const CONSOLIDATE_inputs &inputs, const CONSOLIDATE_traced_pass &pass, unsigned threads,
                        CONSOLIDATE_release_plan &plan)
{
    plan.outputs_first.assign(inputs.polygons.size(), 0);
    int32_t *first = plan.outputs_first.data();
    for_slices(pass.outlines.size(), threads, [&](size_t begin, size_t end) {
        auto note = [&](const POLYGON *polygon, int32_t needed) {
            int32_t slot = inputs.find(polygon);
            if (slot < 0) return;
            int32_t seen = __atomic_load_n(&first[slot], __ATOMIC_RELAXED);
            while (seen < needed && !__atomic_compare_exchange_n(&first[slot], &seen, needed, true, __ATOMIC_RELAXED,
                                                                 __ATOMIC_RELAXED)) {
            }
        };
        for (size_t k = begin; k < end; ++k) {
            const CONSOLIDATE_outline &outline = pass.outlines[k];
            int32_t needed = static_cast<int32_t>(k + 1);
            note(outline.start, needed);
            for (int32_t c = 0; c < outline.count; ++c) note(outline.corners[c]->polygon, needed);
        }
    });
}

// The clean-up's classification of a pass traced in shares: no input is
// listed twice and every link leads to an input, so each input's slot is
// its position, the groups are found on threads, and the links of the
// released inputs are cut share by share (a link never leaves its share).
// Gives what classify_inputs and cut_links_of_released give.
void classify_shared_out(CONSOLIDATE_inputs &inputs, const CONSOLIDATE_traced_pass &pass)
{
    const std::vector<POLYGON *> &polygons = pass.polygons;
    size_t count = polygons.size();
    unsigned threads = FRAME_usable_cores();
    inputs.polygons = polygons;
    inputs.saved_index.resize(count);
    inputs.listed.assign(count, 1);
    inputs.references.resize(count);
    std::vector<char> consumed(count);
    for_slices(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (i + INPUTS_AHEAD < end) MESH_read_soon(polygons[i + INPUTS_AHEAD], MESH_POLYGON_HEAD);
            POLYGON *polygon = polygons[i];
            inputs.saved_index[i] = polygon->index;
            inputs.references[i] = polygon->references;
            consumed[i] = (polygon->flags & POLYGON_FLAG_CONSUMED) != 0 ? 1 : 0;
            polygon->index = static_cast<int32_t>(i);
        }
    });
    // Groups joined by links that leave or enter an untaken input.
    CONSOLIDATE_groups groups(count);
    for_slices(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (i + 8 < end) MESH_read_soon(polygons[i + 8]->vertices, MESH_VERTEX_HEAD);
            POLYGON_for_each_vertex(polygons[i], [&](VERTEX *vertex) {
                if (vertex->adjacent == nullptr) return;
                int32_t j = vertex->adjacent->polygon->index;
                if (consumed[i] == 0 || consumed[static_cast<size_t>(j)] == 0) groups.join(static_cast<int32_t>(i), j);
            });
        }
    });
    std::vector<char> covered(count, 0);
    std::vector<int32_t> root(count);
    for_slices(count, threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) root[i] = groups.root(static_cast<int32_t>(i));
    });
    for (size_t i = 0; i < count; ++i)
        if (consumed[i] != 0) covered[static_cast<size_t>(root[i])] = 1;
    inputs.consumed.resize(count);
    inputs.kept.resize(count);
    inputs.released.resize(count);
    for (size_t i = 0; i < count; ++i) {
        inputs.consumed[i] = consumed[i] != 0;
        inputs.kept[i] = covered[static_cast<size_t>(root[i])] == 0;
        inputs.released[i] = !inputs.kept[i] && inputs.references[i] == 1;
    }
    // The links of the released inputs, share by share in list order.
    FRAME_run_tasks(pass.shares.size(), threads, [&](size_t s, unsigned) {
        for (int32_t position : pass.shares[s].positions) {
            size_t i = static_cast<size_t>(position);
            if (inputs.kept[i]) continue;
            bool released = inputs.released[i];
            POLYGON_for_each_vertex(polygons[i], [&](VERTEX *vertex) {
                if (vertex->adjacent == nullptr) return;
                if (released || inputs.released[static_cast<size_t>(vertex->adjacent->polygon->index)])
                    VERTEX_unlink(vertex);
            });
        }
    });
}

// Releases the inputs of a verified run and makes its outputs. Polygons
// that no output covers go back into the mesh unchanged, in their input
// order; every other input is destroyed unless another mesh still holds it.
// No input keeps its mark. The outputs are made in their order while the
// inputs are released in theirs, each batch of inputs once the outputs that
// copy its vertices or attributes are made, so that outputs and inputs are
// not held in full at once.
void clean_up_inputs(CONSOLIDATE_run &run, MESH *mesh, DLLIST *list, const CONSOLIDATE_traced_pass &pass)
{
    CONSOLIDATE_release_plan plan;
    {
        CONSOLIDATE_inputs inputs;
        if (pass.shared_out) {
            classify_shared_out(inputs, pass);
            run.clear_marks();
        } else {
            classify_inputs(inputs, list);
            // The marks have been read; those outside the inputs go now, while
            // every polygon marked is still there.
            run.clear_marks();
            cut_links_of_released(inputs);
        }
        unlist_released(inputs);
        plan_outputs_first(inputs, pass, pass.shared_out ? FRAME_usable_cores() : 1, plan);
        for (size_t i = inputs.polygons.size(); i-- > 0;) {
            for (int32_t times = 0; inputs.kept[i] && times < inputs.listed[i]; ++times)
                plan.kept_in_order.push_back(inputs.polygons[i]);
        }
        if (!pass.shared_out) {
            for (DLLIST *node = list; node != nullptr; node = node->next)
                plan.slot_in_list.push_back(inputs.find(static_cast<POLYGON *>(node->entry)));
        }
        plan.kept = std::move(inputs.kept);
        // The index fields go back before any input is released.
        if (pass.shared_out) {
            for_slices(inputs.polygons.size(), FRAME_usable_cores(), [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) inputs.polygons[i]->index = inputs.saved_index[i];
            });
            inputs.polygons.clear();
        }
    }
    size_t listed = pass.polygons.size();

    MEM_pool_bulk_release bulk;
    FRAME_progress progress;
    size_t position = 0;
    size_t made = 0;
    // A polygon is destroyed at its last node, so those ahead still stand.
    MESH_read_ahead releasing(list);
    DLLIST *node = list;
    while (position < listed) {
        // The outputs that copy from the next batch of inputs, then the
        // batch: released records of whole slabs go back to the system
        // instead of being filled again by outputs one at a time.
        size_t batch_end = position + CONSOLIDATE_RELEASE_BATCH;
        if (batch_end > listed) batch_end = listed;
        size_t needed = made;
        for (size_t p = position; p < batch_end; ++p) {
            size_t first = static_cast<size_t>(plan.outputs_first[plan.slot(p)]);
            if (first > needed) needed = first;
        }
        make_outlines(pass, made, needed, mesh);
        made = needed;
        for (; position < batch_end; node = node->next, ++position) {
            releasing.step();
            release_input(static_cast<POLYGON *>(node->entry), plan.kept[plan.slot(position)]);
            progress.step();
        }
    }
    make_outlines(pass, made, pass.outlines.size(), mesh);
    DLLIST_destroy(list);
    // Added last to first, so they keep their input order at the head.
    for (POLYGON *polygon : plan.kept_in_order) MESH_add_polygon(mesh, polygon);
}

// The verification of a pass: the inputs that no outline took although an outline
// could start at one of their edges, newest first; null when none.
DLLIST *verify_pass(const CONSOLIDATE_run &run, DLLIST *inputs)
{
    MESH_report_message("\rverifying consolidation pass %d...", run.passes);
    DLLIST *missed = nullptr;
    FRAME_progress walked;
    MESH_read_ahead verifying(inputs);
    for (DLLIST *node = inputs; node != nullptr; node = node->next) {
        verifying.step();
        auto *polygon = static_cast<POLYGON *>(node->entry);
        // An untaken polygon whose edges are all linked lies inside a
        // neighbour's outline or in a closed group: it is not missed.
        if ((polygon->flags & POLYGON_FLAG_CONSUMED) == 0 && first_unlinked_vertex(polygon) != nullptr) {
            missed = DLLIST_add_entry(missed, polygon);
            MESH_report_trace("\nMissed edge in %s poly %d", polygon->object_name, polygon->face_number);
        }
        walked.step();
    }
    return missed;
}

void run_pass(CONSOLIDATE_run &run, MESH *mesh);

// After a failed verification: the outlines of the pass are dropped unmade;
// the missed polygons start outlines first, in a pass of their own that does
// not verify and whose outputs are set aside; then all inputs go through a
// pass that verifies again. The mesh ends with that pass's outputs ahead of
// the set-aside ones.
void retry(CONSOLIDATE_run &run, MESH *mesh, DLLIST *inputs, DLLIST *missed, size_t dropped)
{
    if (run.passes >= LAST_PASS) MESH_report_fatal_error("Consolidation still failed after %d passes.", run.passes);
    for (DLLIST *node = inputs; node != nullptr; node = node->next) {
        static_cast<POLYGON *>(node->entry)->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
    }
    // The marks the dropped outlines left on polygons of other meshes go too.
    run.clear_marks();
    // The progress counter counts the dropped outputs as if they had been made and destroyed.
    FRAME_progress discarded;
    for (size_t k = 0; k < dropped; ++k) discarded.step();
    mesh->polygons = missed;
    run_pass(run, mesh);
    DLLIST *set_aside = mesh->polygons;
    mesh->polygons = nullptr;
    DLLIST_destroy(missed);
    mesh->polygons = inputs;
    run_pass(run, mesh);
    mesh->polygons = DLLIST_merge_list(mesh->polygons, set_aside);
}

// One pass over the mesh's polygons, which become its inputs (they keep
// their references). An odd-numbered pass verifies its outlines before any
// is made, then either makes them as it releases the inputs or retries.
void run_pass(CONSOLIDATE_run &run, MESH *mesh)
{
    FRAME_trace_entry("MESH_consolidate_into_convex_polygons");
    MESH_report_clear_line();
    run.passes += 1;
    DLLIST *inputs = mesh->polygons;
    mesh->polygons = nullptr;
    CONSOLIDATE_traced_pass pass;
    trace_inputs(run, inputs, pass);
    size_t made = pass.outlines.size();
    FRAME_paced_lines pace;

    if (run.passes % 2 == 0) {
        // The pass over missed polygons: the pass that retried verifies.
        for (size_t k = 0; k < made; ++k) {
            make_outlines(pass, k, k + 1, mesh);
            report_outline(pass, k, pace);
        }
        if (pass.stopped_at != INT32_MAX) pass.report_stop();
        MESH_report_clear_line();
        MESH_report_trace("consolidated %d input polys into %d output polys\n", DLLIST_length(inputs),
                          static_cast<int>(made));
    } else {
        for (size_t k = 0; k < made; ++k) report_outline(pass, k, pace);
        if (pass.stopped_at != INT32_MAX) pass.report_stop();
        MESH_report_clear_line();
        DLLIST *missed = verify_pass(run, inputs);
        if (missed == nullptr) {
            MESH_report_clear_line();
            MESH_report_trace("consolidated %d input polys into %d output polys\n", DLLIST_length(inputs),
                              static_cast<int>(made));
            MESH_report_message("\rcleaning up...");
            clean_up_inputs(run, mesh, inputs, pass);
            run.passes = 0;
        } else {
            pass = CONSOLIDATE_traced_pass();
            retry(run, mesh, inputs, missed, made);
        }
    }

    FRAME_leave_operation("MESH_consolidate_into_convex_polygons");
}

} // namespace

int32_t POLYGON_consolidate_convex(POLYGON *polygon, VERTEX *previous, VERTEX *vertex, POLYGON *output,
                                   double tolerance, int32_t corner_rule)
{
    if (polygon == nullptr || vertex == nullptr || output == nullptr) {
        MESH_report_fatal_error("POLYGON_consolidate_convex: null data pointer!");
    }
    CONSOLIDATE_levels levels("POLYGON_consolidate_convex: insufficient memory!");
    CONSOLIDATE_polygon_sink sink{output};
    return trace_outline(levels, polygon, previous, vertex, sink, VECTOR_angle_tolerance_sine(tolerance), corner_rule,
                         nullptr, CONSOLIDATE_fatal_now());
}

void MESH_consolidate_into_convex_polygons(MESH *mesh, double tolerance, int32_t corner_rule)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_consolidate_into_convex_polygons: null data pointer!");
    CONSOLIDATE_run run(tolerance, corner_rule);

    run_pass(run, mesh);
}
