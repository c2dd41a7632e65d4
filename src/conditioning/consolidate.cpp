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
#include "base/base.h"
#include "base/record_pool.h"
#include "base/work_stack.h"
#include "base/open_hash.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "conditioning/conditioning.h"

#include <cstdint>
#include <cstring>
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
    CONSOLIDATE_levels levels{"POLYGON_consolidate_convex: insufficient memory!"};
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
    void cross_into(VERTEX *vertex)
    {
        if (vertex == mark) MESH_report_fatal_error("POLYGON_consolidate_convex: adjacency links run in a circle!");
        if (++steps == span) {
            mark = vertex;
            span *= 2;
            steps = 0;
        }
    }
};

// Finishes the polygons entered, the last one first: a closed outline marks
// every polygon it took vertices from as consumed; every result clears the
// visited marks of the vertices taken, and a result other than closed takes
// their copies off the end of the output again. Newly marked polygons are
// listed in marked, when given.
void finish_levels(CONSOLIDATE_levels &levels, POLYGON *output, int32_t result, std::vector<POLYGON *> *marked)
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
            if (result != TRACE_CLOSED) VERTEX_destroy(output->vertices->prev);
        }
    }
}

// Traces the outline that continues from previous to vertex in polygon,
// appending copies of its corners to output; sine is that of the angle
// tolerance. A crossing over a link whose corner blocks removes the link
// from both vertices that held it, so that every blocked tracing removes at
// least one link even where the links were not set in mirrored pairs. Polygons marked consumed are listed in marked,
// when given.
int32_t trace_outline(CONSOLIDATE_levels &levels, POLYGON *polygon, VERTEX *previous, VERTEX *vertex, POLYGON *output,
                      double sine, int32_t corner_rule, std::vector<POLYGON *> *marked)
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
                    if (previous == vertex->prev) {
                        MESH_report_fatal_error("POLYGON_consolidate_convex: concavity in input poly!");
                    }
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
                    run.cross_into(vertex);
                    break;
                }
                if ((vertex->attributes & VERTEX_ATTR_VISITED) != 0) {
                    result = TRACE_CLOSED;
                    break;
                }
            }
            // Appending ahead of the first vertex puts the copy at the end of the ring.
            POLYGON_add_vertex(output, VERTEX_duplicate(vertex), output->vertices);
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

// Releases the inputs of a verified run. Polygons that no output covers go
// back into the mesh unchanged, in their input order; every other input is
// destroyed unless another mesh still holds it. No input keeps its mark.
void clean_up_inputs(CONSOLIDATE_run &run, MESH *mesh, DLLIST *list)
{
    CONSOLIDATE_inputs inputs;
    classify_inputs(inputs, list);
    // The marks have been read; those outside the inputs go now, while every
    // polygon marked is still there.
    run.clear_marks();
    cut_links_of_released(inputs);
    // The index fields go back before any input is released.
    std::vector<POLYGON *> kept;
    for (size_t i = inputs.polygons.size(); i-- > 0;) {
        for (int32_t times = 0; inputs.kept[i] && times < inputs.listed[i]; ++times) kept.push_back(inputs.polygons[i]);
    }
    std::vector<bool> kept_in_list;
    for (DLLIST *node = list; node != nullptr; node = node->next)
        kept_in_list.push_back(inputs.kept[static_cast<size_t>(inputs.find(static_cast<POLYGON *>(node->entry)))]);
    inputs.restore();

    POLYGON_release_cache released;
    MEM_pool_bulk_release bulk;
    FRAME_progress progress;
    size_t position = 0;
    // A polygon is destroyed at its last node, so those ahead still stand.
    MESH_read_ahead releasing(list);
    for (DLLIST *node = list; node != nullptr; node = node->next, ++position) {
        releasing.step();
        auto *polygon = static_cast<POLYGON *>(node->entry);
        polygon->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
        polygon->references -= 1;
        if (!kept_in_list[position]) POLYGON_destroy_cached(released, polygon);
        progress.step();
    }
    DLLIST_destroy(list);
    // Added last to first, so they keep their input order at the head.
    for (POLYGON *polygon : kept) MESH_add_polygon(mesh, polygon);
}

// Whether a polygon has an edge without a link.
bool has_unlinked_edge(POLYGON *polygon)
{
    return first_unlinked_vertex(polygon) != nullptr;
}

// A pass: traces outlines from the inputs in list order into new polygons
// of the mesh. Returns the number of outputs made.
int32_t trace_pass(CONSOLIDATE_run &run, MESH *mesh, DLLIST *inputs)
{
    int32_t made = 0;
    POLYGON *working = nullptr;
    // The input list itself does not change until the clean-up.
    MESH_read_ahead tracing(inputs);
    for (DLLIST *node = inputs; node != nullptr; node = node->next) {
        tracing.step();
        auto *polygon = static_cast<POLYGON *>(node->entry);
        // A blocked tracing removed a link: the same polygon starts again.
        for (;;) {
            if ((polygon->flags & POLYGON_FLAG_CONSUMED) != 0) break;
            VERTEX *start = first_unlinked_vertex(polygon);
            if (start == nullptr) break;
            if (working == nullptr) working = POLYGON_construct();
            int32_t result =
                trace_outline(run.levels, polygon, nullptr, start, working, run.sine, run.corner_rule, &run.marked);
            if (result == TRACE_CLOSED) {
                POLYGON_copy_attributes(working, polygon);
                working->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
                working->face_number = made;
                made += 1;
                MESH_add_polygon(mesh, working);
                MESH_report_clear_line();
                MESH_report_message("Consolidated %d-sided poly %d in %s", POLYGON_vertex_count(working), made,
                                    working->object_name);
                working = nullptr;
                break;
            }
            if (result == TRACE_CONSUMED) break;
        }
    }
    POLYGON_destroy(working);
    MESH_report_clear_line();
    return made;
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
        if ((polygon->flags & POLYGON_FLAG_CONSUMED) == 0 && has_unlinked_edge(polygon)) {
            missed = DLLIST_add_entry(missed, polygon);
            MESH_report_trace("\nMissed edge in %s poly %d", polygon->object_name, polygon->face_number);
        }
        walked.step();
    }
    return missed;
}

void run_pass(CONSOLIDATE_run &run, MESH *mesh);

// After a failed verification: the outputs of the pass are discarded; the
// missed polygons start outlines first, in a pass of their own that does not
// verify and whose outputs are set aside; then all inputs go through a pass
// that verifies again. The mesh ends with that pass's outputs ahead of the
// set-aside ones.
void retry(CONSOLIDATE_run &run, MESH *mesh, DLLIST *inputs, DLLIST *missed)
{
    if (run.passes >= LAST_PASS) MESH_report_fatal_error("Consolidation still failed after %d passes.", run.passes);
    for (DLLIST *node = inputs; node != nullptr; node = node->next) {
        static_cast<POLYGON *>(node->entry)->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
    }
    // The marks the discarded outputs left on polygons of other meshes go too.
    run.clear_marks();
    POLYGON_release_cache released;
    MEM_pool_bulk_release bulk;
    FRAME_progress discarded;
    while (mesh->polygons != nullptr) {
        POLYGON_destroy_cached(released, MESH_remove_polygon_node(mesh, mesh->polygons));
        discarded.step();
    }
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
// their references). An odd-numbered pass verifies its outputs, then either
// releases the inputs or retries.
void run_pass(CONSOLIDATE_run &run, MESH *mesh)
{
    FRAME_trace_entry("MESH_consolidate_into_convex_polygons");
    MESH_report_clear_line();
    run.passes += 1;
    DLLIST *inputs = mesh->polygons;
    mesh->polygons = nullptr;
    int32_t made = trace_pass(run, mesh, inputs);

    if (run.passes % 2 == 0) {
        // The pass over missed polygons: the pass that retried verifies.
        MESH_report_trace("consolidated %d input polys into %d output polys\n", DLLIST_length(inputs), made);
    } else {
        DLLIST *missed = verify_pass(run, inputs);
        if (missed == nullptr) {
            MESH_report_clear_line();
            MESH_report_trace("consolidated %d input polys into %d output polys\n", DLLIST_length(inputs),
                              DLLIST_length(mesh->polygons));
            MESH_report_message("\rcleaning up...");
            clean_up_inputs(run, mesh, inputs);
            run.passes = 0;
        } else {
            retry(run, mesh, inputs, missed);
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
    return trace_outline(levels, polygon, previous, vertex, output, VECTOR_angle_tolerance_sine(tolerance), corner_rule,
                         nullptr);
}

void MESH_consolidate_into_convex_polygons(MESH *mesh, double tolerance, int32_t corner_rule)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_consolidate_into_convex_polygons: null data pointer!");
    CONSOLIDATE_run run(tolerance, corner_rule);

    run_pass(run, mesh);
}
