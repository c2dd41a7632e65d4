// Convex consolidation written plainly, as the reference the library's
// version is compared with: the tracing recurses once per link crossed, the
// mesh operation walks its lists step by step and destroys polygons one by
// one, and the groups that no output covers are found by a plain search.
// Its pass counter is its own.
#pragma once

#include "internal.h"
#include "support/builders.h"

#include <vector>

namespace reference {

// Hands out the counter by reference so that consolidate_mesh can raise it on entry and zero it
// after a verification that misses nothing. Repeated passes of one run therefore share one count.
inline int32_t &pass_counter()
{
    static int32_t counter = 0;
    return counter;
}

// The polygons outlines have marked as consumed during one run, inputs or
// not; their marks go whenever the inputs' marks go.
inline std::vector<POLYGON *> &marked()
{
    // Pointers only, nothing is owned: the list has to be emptied while the polygons in it still
    // exist.
    static std::vector<POLYGON *> polygons;
    return polygons;
}

inline void clear_marked()
{
    for (POLYGON *polygon : marked()) polygon->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
    marked().clear();
}

// One outline from previous to vertex in polygon; crossed_from is the vertex
// whose link led into polygon (null when the tracing starts).
inline int32_t consolidate_convex(POLYGON *polygon, VERTEX *previous, VERTEX *vertex, POLYGON *output, double tolerance,
                                  int32_t corner_rule, VERTEX *crossed_from = nullptr)
{
    // The result codes are 1 for a closed outline, 2 for a blocked corner whose link was cut, and
    // 3 for running into a polygon an earlier outline has taken.
    if ((polygon->flags & POLYGON_FLAG_CONSUMED) != 0) return 3;
    int32_t appended = 0;
    int32_t result = 0;
    for (;;) {
        // The start vertex is appended unchecked because no edge leads into it yet. Its corner is
        // classified when the outline comes back round to it.
        if (previous != nullptr) {
            int32_t corner =
                VECTOR_classify_angle(&previous->position, &vertex->position, &vertex->next->position, &polygon->normal,
                                      static_cast<int32_t>(polygon->flags & POLYGON_FLAG_ORIENTATION), tolerance);
            if (corner == 3 || (corner == 1 && corner_rule == 2)) {
                // Previous differs from vertex->prev just after a crossing. If they are equal,
                // both edges belong to this input, so there is no link to cut and the input itself
                // breaks the corner rule.
                if (previous == vertex->prev) {
                    MESH_report_fatal_error("POLYGON_consolidate_convex: concavity in input poly!");
                }
                // Both sides of the crossed edge are cut, since the link may exist on one side
                // only. The next tracing then follows this edge as boundary instead of meeting the
                // same block again.
                VERTEX_unlink(vertex->prev);
                VERTEX_unlink(crossed_from);
                result = 2;
                break;
            }
            // The twin in the neighbour stands for this corner, so nothing is appended here. With
            // triangles 1-2-3 and 4-5-6 sharing edge 3-1 with 4-5, tracing from 1 appends 1 and 2,
            // crosses from 3 to 5, appends 5 and 6, crosses from 4 back to 1 and closes as 1, 2,
            // 5, 6.
            if (vertex->adjacent != nullptr) {
                result = consolidate_convex(vertex->adjacent->polygon, previous, vertex->adjacent, output, tolerance,
                                            corner_rule, vertex);
                break;
            }
            if ((vertex->attributes & VERTEX_ATTR_VISITED) != 0) {
                result = 1;
                break;
            }
        }
        POLYGON_add_vertex(output, VERTEX_duplicate(vertex), output->vertices);
        appended += 1;
        vertex->attributes |= VERTEX_ATTR_VISITED;
        previous = vertex;
        vertex = vertex->next;
    }
    // Each call marks its own polygon as the recursion unwinds. A polygon that was merely passed
    // through gave no vertex and stays available.
    if (result == 1 && appended > 0) {
        if ((polygon->flags & POLYGON_FLAG_CONSUMED) == 0) marked().push_back(polygon);
        polygon->flags |= POLYGON_FLAG_CONSUMED;
    }
    // The vertices this call appended are consecutive in its ring and end at previous, so walking
    // back clears exactly their marks. Inner calls unwind first, so on failure the output's last
    // vertices are this call's own and the output ends as it began.
    for (int32_t i = 0; i < appended; ++i) {
        previous->attributes &= ~static_cast<uint32_t>(VERTEX_ATTR_VISITED);
        previous = previous->prev;
        if (result != 1) VERTEX_destroy(output->vertices->prev);
    }
    return result;
}

inline VERTEX *first_unlinked(POLYGON *polygon)
{
    // An edge without a link lies on the outline of its group, so tracing can start there. Null
    // means an empty ring or one linked all round.
    VERTEX *vertex = polygon->vertices;
    if (vertex == nullptr) return nullptr;
    do {
        if (vertex->adjacent == nullptr) return vertex;
        vertex = vertex->next;
    } while (vertex != polygon->vertices);
    return nullptr;
}

// For each input, whether its group (polygons joined by links either way)
// holds no consumed polygon: labels spread until nothing changes.
inline std::vector<bool> uncovered(const std::vector<POLYGON *> &inputs)
{
    std::vector<size_t> label(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) label[i] = i;
    auto index_of = [&](const POLYGON *polygon) {
        for (size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i] == polygon) return i;
        return inputs.size();
    };
    // One step lowers just the two labels it compares, so rounds repeat until none changes. With
    // links 1 to 2 and 2 to 0, the first round gives labels 0, 1, 0 and the second 0, 0, 0.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < inputs.size(); ++i) {
            for (VERTEX *vertex : vertices_of(inputs[i])) {
                if (vertex->adjacent == nullptr) continue;
                size_t j = index_of(vertex->adjacent->polygon);
                if (j == inputs.size() || label[i] == label[j]) continue;
                size_t low = label[i] < label[j] ? label[i] : label[j];
                label[i] = label[j] = low;
                changed = true;
            }
        }
    }
    std::vector<bool> out(inputs.size(), true);
    for (size_t i = 0; i < inputs.size(); ++i) {
        if ((inputs[i]->flags & POLYGON_FLAG_CONSUMED) == 0) continue;
        for (size_t j = 0; j < inputs.size(); ++j)
            if (label[j] == label[i]) out[j] = false;
    }
    return out;
}

inline void consolidate_mesh(MESH *mesh, double tolerance, int32_t corner_rule)
{
    MESH_report_clear_line();
    pass_counter() += 1;
    // The inputs are taken off the mesh so that its list collects outputs alone. The old list is
    // kept because a failed verification needs it again.
    DLLIST *input_list = mesh->polygons;
    mesh->polygons = nullptr;
    std::vector<POLYGON *> inputs;
    for (DLLIST *node = input_list; node != nullptr; node = node->next)
        inputs.push_back(static_cast<POLYGON *>(node->entry));

    int32_t made = 0;
    POLYGON *working = nullptr;
    for (POLYGON *polygon : inputs) {
        // Result 2 tries again with one link fewer, which bounds the retries. Result 3 leaves the
        // polygon unconsumed for the verification to find.
        for (;;) {
            if ((polygon->flags & POLYGON_FLAG_CONSUMED) != 0) break;
            VERTEX *start = first_unlinked(polygon);
            if (start == nullptr) break;
            if (working == nullptr) working = POLYGON_construct();
            int32_t result = consolidate_convex(polygon, nullptr, start, working, tolerance, corner_rule);
            if (result == 1) {
                POLYGON_copy_attributes(working, polygon);
                // The tracing has just marked the source polygon, and an output must not carry
                // that mark.
                working->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
                working->face_number = made++;
                MESH_add_polygon(mesh, working);
                MESH_report_clear_line();
                MESH_report_message("Consolidated %d-sided poly %d in %s", POLYGON_vertex_count(working), made,
                                    working->object_name);
                working = nullptr;
                break;
            }
            if (result == 3) break;
        }
    }
    if (working != nullptr) POLYGON_destroy(working);
    MESH_report_clear_line();

    // Odd passes work on the whole input and verify it; even passes handle just the missed
    // polygons and leave their marks in place.
    if (pass_counter() % 2 == 1) {
        MESH_report_message("\rverifying consolidation pass %d...", pass_counter());
        DLLIST *missed = nullptr;
        int walked = 0;
        for (POLYGON *polygon : inputs) {
            if ((polygon->flags & POLYGON_FLAG_CONSUMED) == 0 && first_unlinked(polygon) != nullptr)
                missed = DLLIST_add_entry(missed, polygon);
            if (++walked % 32 == 0) MESH_report_message("%5d\b\b\b\b\b", walked);
        }
        if (missed == nullptr) {
            MESH_report_clear_line();
            MESH_report_message("\rcleaning up...");
            // Coverage is read from the consumed marks, so it must be worked out before they are
            // cleared.
            std::vector<bool> keep = uncovered(inputs);
            clear_marked();
            // Links into or out of polygons about to be released are cut first.
            auto released = [&](const POLYGON *polygon) {
                // A polygon goes when its entries in this list account for all its references:
                // listed twice with two references it is released, with three it stays with its
                // other holder.
                bool listed = false;
                int32_t times = 0;
                for (size_t i = 0; i < inputs.size(); ++i) {
                    if (inputs[i] != polygon) continue;
                    if (keep[i]) return false;
                    listed = true;
                    times += 1;
                }
                return listed && polygon->references == times;
            };
            for (size_t i = 0; i < inputs.size(); ++i) {
                if (keep[i]) continue;
                for (VERTEX *vertex : vertices_of(inputs[i]))
                    if (vertex->adjacent != nullptr && (released(inputs[i]) || released(vertex->adjacent->polygon)))
                        VERTEX_unlink(vertex);
            }
            std::vector<POLYGON *> kept;
            int cleaned = 0;
            for (size_t i = 0; i < inputs.size(); ++i) {
                inputs[i]->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
                // Gives up the reference of this one list entry; a kept input gets it back from
                // MESH_add_polygon below.
                inputs[i]->references -= 1;
                if (keep[i]) {
                    kept.push_back(inputs[i]);
                } else {
                    POLYGON_destroy(inputs[i]);
                }
                if (++cleaned % 32 == 0) MESH_report_message("%5d\b\b\b\b\b", cleaned);
            }
            DLLIST_destroy(input_list);
            // Adding in reverse puts the kept inputs ahead of the outputs in their original order.
            for (size_t i = kept.size(); i-- > 0;) MESH_add_polygon(mesh, kept[i]);
            pass_counter() = 0;
        } else {
            if (pass_counter() >= 5)
                MESH_report_fatal_error("Consolidation still failed after %d passes.", pass_counter());
            for (POLYGON *polygon : inputs) polygon->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
            clear_marked();
            int removed = 0;
            while (mesh->polygons != nullptr) {
                POLYGON_destroy(MESH_remove_polygon(mesh, static_cast<POLYGON *>(mesh->polygons->entry)));
                if (++removed % 32 == 0) MESH_report_message("%5d\b\b\b\b\b", removed);
            }
            // The missed polygons go first, and their marks make the following full pass skip
            // them. Pass 1 thus leads to 2 and 3, a failure there to 4 and 5, and a failure in 5
            // is fatal. The even pass leaves its input list to be destroyed here, while the full
            // pass disposes of input_list itself.
            mesh->polygons = missed;
            consolidate_mesh(mesh, tolerance, corner_rule);
            DLLIST *set_aside = mesh->polygons;
            DLLIST_destroy(missed);
            mesh->polygons = input_list;
            consolidate_mesh(mesh, tolerance, corner_rule);
            mesh->polygons = DLLIST_merge_list(mesh->polygons, set_aside);
        }
    }
    MESH_report_clear_line();
}

} // namespace reference
