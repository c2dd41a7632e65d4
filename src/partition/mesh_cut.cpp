// Cutting a whole mesh by a sequence of planes, one plane after the other,
// with the work following the polygons that actually straddle a plane.
//
// The plain walk cuts every polygon of the mesh by each plane in turn: each
// cut puts a whole copy, or the two pieces, of every polygon at the head of
// the mesh's list (so the list comes out reversed, each polygon replaced by
// its back piece, then its front piece) and at the head of its material's
// list, and destroys the polygons it replaced. A whole copy has exactly the
// contents of the polygon it copies, so this walk keeps, for each polygon of
// the mesh, only the pieces that a plane really changes, tracks how the
// plain walk would have reordered them, and builds the mesh's list and every
// material's list in the end exactly as the plain walk leaves them:
// - the mesh's list is, in the original order (reversed for an odd number of
//   planes), each polygon's pieces in the order the plain walk gives them;
// - a material's list is, ahead of its other entries, the pieces made by the
//   last plane newest first: the mesh's order, except that a pair whose back
//   piece was made first lists its front piece first;
// - every polygon the mesh held is taken out of it in list order (which cuts
//   its adjacency links) and destroyed unless another mesh still holds it,
//   leaving its material's list where the plain walk's search would.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "partition/partition.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// A name field as a copy receives it: at most 31 characters, zeros after.
void clean_name(char (&field)[32])
{
    uint64_t words[4];
    std::memcpy(words, field, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) == 0) return; // empty and clean already
    field[sizeof field - 1] = '\0';
    auto *end = static_cast<char *>(std::memchr(field, '\0', sizeof field));
    std::memset(end, 0, static_cast<size_t>(field + sizeof field - end));
}

// One piece in the order the plain walk would list it; `front_first` marks
// the back piece of a pair made by the last plane whose back piece was made
// first, so that its material lists the front piece ahead of it.
struct listed_piece {
    POLYGON *polygon;
    bool front_first;
};

// The finite bounds of the polygon's vertices on every axis; false when it
// has no vertices or a coordinate is not finite.
bool finite_bounds(POLYGON *polygon, double lo[3], double hi[3])
{
    if (polygon->vertices == nullptr) return false;
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = HUGE_VAL;
        hi[axis] = -HUGE_VAL;
    }
    bool finite = true;
    POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
        const double values[3] = {vertex->position.x, vertex->position.y, vertex->position.z};
        for (int axis = 0; axis < 3; ++axis) {
            if (!std::isfinite(values[axis])) finite = false;
            lo[axis] = std::min(lo[axis], values[axis]);
            hi[axis] = std::max(hi[axis], values[axis]);
        }
    });
    return finite;
}

// Finds, for one piece, the first plane of the sequence from a given place
// on that cuts it. An axis plane at p cuts a piece only when some vertex
// lies more than the tolerance t behind it (so p > lo + t) and some vertex
// in front of it without lying behind it (so p <= hi - |t|); the margin
// covers the rounding of the distances, so no plane that cuts is left out.
// Only the planes in that range of the piece's own bounds are tried, on each
// axis in turn (the axes' planes follow each other in the sequence). Without
// axes, for a tolerance that is not finite and for a piece without finite
// bounds every plane from that place on is tried.
struct plane_finder {
    const std::vector<MESH_cut_plane> &planes;
    const MESH_axis_planes *axes;
    double tolerance;

    bool spans(POLYGON *piece, size_t k) const
    {
        const MESH_cut_plane &plane = planes[k];
        return POLYGON_side_of_plane(piece, plane.a, plane.b, plane.c, plane.d, tolerance) == PLANE_SPANNING;
    }

    // The place of the first plane from `from` on that cuts the piece, or
    // the number of planes when none does.
    size_t next_cut(POLYGON *piece, size_t from) const
    {
        double lo[3], hi[3];
        if (axes == nullptr || !std::isfinite(tolerance) || !finite_bounds(piece, lo, hi)) {
            for (size_t k = from; k < planes.size(); ++k) {
                if (spans(piece, k)) return k;
            }
            return planes.size();
        }
        for (int axis = 0; axis < 3; ++axis) {
            const MESH_axis_planes &along = axes[axis];
            if (along.count == 0 || along.first + along.count <= from) continue;
            const double *values = along.values;
            double extreme = std::max(std::fabs(values[0]), std::fabs(values[along.count - 1]));
            double margin =
                (std::fabs(lo[axis]) + std::fabs(hi[axis]) + std::fabs(tolerance) + extreme) * 1e-9 + DBL_MIN;
            size_t skipped = from > along.first ? from - along.first : 0;
            const double *begin = std::max(
                values + skipped, std::lower_bound(values, values + along.count, lo[axis] + tolerance - margin));
            const double *end =
                std::upper_bound(values, values + along.count, hi[axis] - std::fabs(tolerance) + margin);
            for (const double *value = begin; value < end; ++value) {
                size_t k = along.first + static_cast<size_t>(value - values);
                if (spans(piece, k)) return k;
            }
        }
        return planes.size();
    }
};

// One piece still to be cut by the planes from `from` on.
struct pending_piece {
    POLYGON *polygon;
    size_t from;
    bool front_first;
};

// Appends the pieces the source ends as after the whole sequence of planes,
// in the order the plain walk lists them. Each plane of that walk reverses the
// order and puts a piece it cuts as its back piece, then its front piece:
// the pieces that come from one piece stay together, and the back piece's
// group precedes the front piece's group when an even number of planes
// follows the cut. So each piece is cut only by the planes that cut it, and
// its two groups are laid out in that order, depth first. The source itself
// is never destroyed here; the other pieces that are cut again are.
void cut_source(POLYGON *source, const plane_finder &finder, std::vector<pending_piece> &stack,
                std::vector<listed_piece> &out)
{
    size_t count = finder.planes.size();
    stack.assign(1, {source, 0, false});
    while (!stack.empty()) {
        pending_piece item = stack.back();
        stack.pop_back();
        size_t k = finder.next_cut(item.polygon, item.from);
        if (k == count) {
            out.push_back({item.polygon, item.front_first});
            continue;
        }
        const MESH_cut_plane &plane = finder.planes[k];
        POLYGON *front = nullptr;
        POLYGON *back = nullptr;
        bool back_made_first = false;
        POLYGON_partition_unlisted(item.polygon, plane.a, plane.b, plane.c, plane.d, finder.tolerance, &front, &back,
                                   &back_made_first);
        if (item.polygon != source) POLYGON_destroy_unlisted(item.polygon);
        bool last_plane = k + 1 == count;
        bool pair = front != nullptr && back != nullptr;
        pending_piece back_item{back, k + 1, last_plane && pair && back_made_first};
        pending_piece front_item{front, k + 1, false};
        // Pushed in the reverse of their final order.
        bool back_group_first = (count - 1 - k) % 2 == 0;
        const pending_piece &later = back_group_first ? front_item : back_item;
        const pending_piece &sooner = back_group_first ? back_item : front_item;
        if (later.polygon != nullptr) stack.push_back(later);
        if (sooner.polygon != nullptr) stack.push_back(sooner);
    }
}

// How far ahead the walk that lets go of the nodes asks for them.
constexpr size_t NODES_AHEAD = 16;

// What became of a source its task worked on: nothing yet (held elsewhere
// too, or linked: the walk lets go of it), or, for one without links, that
// the count of holders dropped and it took a copy's fields, or that it was
// cut and destroyed; the mesh then only unhooks its node.
enum class source_state : uint8_t { walked, kept, destroyed };

// What one task of the walk over a mesh's polygons works out for the
// polygons that only this mesh holds: their pieces, source after source, in
// the order the plain walk lists them; the end of each source's pieces
// there (an empty range for a source left to the walk); what became of
// each source; the linked sources left whole and those that were cut.
struct cut_task {
    std::vector<listed_piece> pieces;
    std::vector<uint32_t> ends;
    std::vector<source_state> states;
    std::vector<POLYGON *> kept;
    std::vector<POLYGON *> cut;
};

// Unless the walk over the tasks finished, leaves the mesh as a host can
// release it after a fatal error that ends the call without ending the
// process: a source whose count of holders its task dropped counts the
// mesh again, and the node of one its task destroyed leaves the mesh.
struct holders_kept {
    MESH *mesh;
    const std::vector<DLLIST *> &nodes;
    const std::vector<cut_task> &tasks;
    bool done = false;

    ~holders_kept()
    {
        if (done) return;
        for (size_t t = 0; t < tasks.size(); ++t) {
            const std::vector<source_state> &states = tasks[t].states;
            for (size_t k = 0; k < states.size(); ++k) {
                DLLIST *node = nodes[t * MESH_TASK_POLYGONS + k];
                if (states[k] == source_state::kept) static_cast<POLYGON *>(node->entry)->references = 1;
                if (states[k] == source_state::destroyed) mesh->polygons = DLLIST_remove_node(mesh->polygons, node);
            }
        }
    }
};

} // namespace

// True when every polygon of the mesh has the orientation of the first: the plain
// walks' orientation checks then never fire, and the fast walks may be taken.
bool MESH_has_one_orientation(MESH *mesh)
{
    if (mesh->polygons == nullptr) return true;
    uint32_t first = static_cast<POLYGON *>(mesh->polygons->entry)->flags & POLYGON_FLAG_ORIENTATION;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        if ((static_cast<POLYGON *>(node->entry)->flags & POLYGON_FLAG_ORIENTATION) != first) return false;
    }
    return true;
}

// The polygon's pieces carry its material without joining the material's
// list: the polygon is cut with its material field cleared for the moment.
int32_t POLYGON_partition_unlisted(POLYGON *polygon, double a, double b, double c, double d, double tolerance,
                                   POLYGON **front, POLYGON **back, bool *back_made_first)
{
    MATERIAL *material = polygon->material;
    polygon->material = nullptr;
    int32_t result = POLYGON_partition_ordered(polygon, a, b, c, d, tolerance, front, back, back_made_first);
    polygon->material = material;
    if (*front != nullptr) (*front)->material = material;
    if (*back != nullptr) (*back)->material = material;
    return result;
}

// Destroys a piece the walk made and no longer needs (it is in no list).
void POLYGON_destroy_unlisted(POLYGON *piece)
{
    piece->material = nullptr;
    POLYGON_destroy(piece);
}

// A whole copy of the polygon: its attributes and a duplicate of each
// vertex; it carries the material without joining the material's list.
POLYGON *POLYGON_whole_copy(POLYGON *polygon)
{
    POLYGON *copy = POLYGON_construct();
    MATERIAL *material = polygon->material;
    polygon->material = nullptr;
    POLYGON_copy_attributes(copy, polygon);
    polygon->material = material;
    copy->material = material;
    POLYGON_for_each_vertex(
        polygon, [&](VERTEX *vertex) { POLYGON_add_vertex(copy, VERTEX_duplicate(vertex), copy->vertices); });
    return copy;
}

// Gives a polygon that no mesh holds any more, and that stands in for its
// own whole copy, the fields the copy would have: index 0, vertices of index
// 0 without links, texture coordinates and colour only where their flags
// say, names cut as copies cut them. The caller has already unlinked it.
void POLYGON_make_like_a_copy(POLYGON *polygon)
{
    // Written only where they differ, so that a clean record is only read.
    if (polygon->index != 0) polygon->index = 0;
    clean_name(polygon->file_name);
    clean_name(polygon->object_name);
    POLYGON_for_each_vertex(polygon, [](VERTEX *vertex) {
        if (vertex->index != 0) vertex->index = 0;
        if (vertex->adjacent != nullptr) vertex->adjacent = nullptr;
        if ((vertex->attributes & VERTEX_ATTR_UV) == 0 &&
            (vertex->u != 0.0 || vertex->v != 0.0 || std::signbit(vertex->u) || std::signbit(vertex->v))) {
            vertex->u = 0.0;
            vertex->v = 0.0;
        }
        if ((vertex->attributes & VERTEX_ATTR_COLOR) == 0) {
            for (uint8_t &byte : vertex->color) {
                if (byte != 0) byte = 0;
            }
        }
        clean_name(vertex->file_name);
        clean_name(vertex->object_name);
    });
}

// Takes each polygon out of its material's list: the first node that holds
// it, in one pass over each material's list that stops once the material's
// last one is out. The polygons are known by a mark no other polygon can
// carry: their material field points to a private marker while their index
// field holds their place in the list given (both are restored as each one
// is found), so the pass needs no lookup table.
void POLYGON_release_from_materials(const std::vector<POLYGON *> &polygons, bool distinct)
{
    MATERIAL marker{};
    std::vector<MATERIAL *> materials(polygons.size(), nullptr);
    std::vector<int32_t> indices(polygons.size(), 0);
    // Each material with the number of the polygons to take out of its list,
    // in the order the polygons first name them; few materials, so they are
    // searched from the last one used.
    using material_counts = std::vector<std::pair<MATERIAL *, size_t>>;
    auto mark = [&](size_t first, size_t last, material_counts &counts) {
        for (size_t i = first; i < last; ++i) {
            POLYGON *polygon = polygons[i];
            MATERIAL *material = polygon->material;
            if (material == nullptr) continue;
            materials[i] = material;
            indices[i] = polygon->index;
            polygon->material = &marker;
            polygon->index = static_cast<int32_t>(i);
            auto known =
                std::find_if(counts.rbegin(), counts.rend(), [&](const auto &c) { return c.first == material; });
            if (known != counts.rend()) {
                ++known->second;
            } else {
                counts.push_back({material, 1});
            }
        }
    };
    material_counts counts;
    if (!distinct) {
        mark(0, polygons.size(), counts);
    } else {
        // Distinct polygons are marked in tasks, each counting its own
        // materials; the counts are then joined in task order.
        std::vector<material_counts> task_counts(MESH_task_count(polygons.size()));
        MESH_run_polygon_tasks(
            polygons.size(), [&](size_t t, size_t first, size_t last, unsigned) { mark(first, last, task_counts[t]); });
        for (const material_counts &part : task_counts) {
            for (const auto &entry : part) {
                auto known =
                    std::find_if(counts.rbegin(), counts.rend(), [&](const auto &c) { return c.first == entry.first; });
                if (known != counts.rend()) {
                    known->second += entry.second;
                } else {
                    counts.push_back(entry);
                }
            }
        }
    }
    for (auto &[material, left] : counts) {
        for (DLLIST *node = material->polygons; node != nullptr && left > 0;) {
            DLLIST *following = node->next;
            auto *polygon = static_cast<POLYGON *>(node->entry);
            if (polygon->material == &marker && materials[static_cast<size_t>(polygon->index)] == material) {
                size_t i = static_cast<size_t>(polygon->index);
                polygon->material = material;
                polygon->index = indices[i];
                material->polygons = DLLIST_remove_node(material->polygons, node);
                --left;
            }
            node = following;
        }
    }
    // One not listed where its material says (a broken list) keeps its fields.
    auto restore = [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            if (materials[i] != nullptr && polygons[i]->material == &marker) {
                polygons[i]->material = materials[i];
                polygons[i]->index = indices[i];
            }
        }
    };
    if (!distinct) {
        restore(0, polygons.size());
    } else {
        MESH_run_polygon_tasks(polygons.size(),
                               [&](size_t, size_t first, size_t last, unsigned) { restore(first, last); });
    }
}

// Asks the memory for what the walk over the nodes reaches a few steps
// ahead: the node, its polygon and the polygon's first vertex. The walk
// itself follows pointers and would otherwise wait for each in turn.
void MESH_prefetch_nodes_ahead(const std::vector<DLLIST *> &nodes, size_t at, size_t end)
{
    constexpr size_t NODE_AHEAD = 24, POLYGON_AHEAD = 16, VERTEX_AHEAD = 8;
    if (at + NODE_AHEAD < end) __builtin_prefetch(nodes[at + NODE_AHEAD]);
    if (at + POLYGON_AHEAD < end) __builtin_prefetch(nodes[at + POLYGON_AHEAD]->entry);
    if (at + VERTEX_AHEAD < end) {
        // A ring's vertices are usually made one after the other.
        const char *first =
            reinterpret_cast<const char *>(static_cast<const POLYGON *>(nodes[at + VERTEX_AHEAD]->entry)->vertices);
        if (first != nullptr) {
            for (int line = 0; line < 8; ++line) __builtin_prefetch(first + 64 * line);
        }
    }
}

void MESH_cut_by_planes_plainly(MESH *mesh, const std::vector<MESH_cut_plane> &planes, double tolerance)
{
    POLYGON_release_cache released;
    for (const MESH_cut_plane &plane : planes) {
        for (DLLIST *node = mesh->polygons; node != nullptr;) {
            DLLIST *following = node->next;
            MESH_replace_by_pieces(mesh, node, plane.a, plane.b, plane.c, plane.d, tolerance, mesh, mesh, released);
            node = following;
        }
    }
}

void MESH_cut_by_planes(MESH *mesh, const std::vector<MESH_cut_plane> &planes, const MESH_axis_planes axes[3],
                        double tolerance, const std::vector<DLLIST *> *listed)
{
    if (planes.empty() || mesh->polygons == nullptr) return;
    if (!MESH_has_one_orientation(mesh)) {
        MESH_cut_by_planes_plainly(mesh, planes, tolerance);
        return;
    }
    // Each node of the mesh's list, in order, with the pieces its polygon
    // ends as: pieces[begin[i] .. begin[i + 1]).
    // The caller's nodes are used as they are: a copy would ask for and
    // touch a block as large once more.
    std::vector<DLLIST *> own;
    if (listed == nullptr) {
        for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) own.push_back(node);
    }
    const std::vector<DLLIST *> &nodes = listed != nullptr ? *listed : own;
    std::vector<listed_piece> finals;
    std::vector<size_t> begin;
    std::vector<pending_piece> stack;
    const plane_finder finder{planes, axes, tolerance};
    std::vector<POLYGON *> released;
    std::vector<POLYGON *> doomed;
    // Sized once: growing these in steps would free and ask for large blocks
    // between millions of small ones.
    finals.reserve(nodes.size() + nodes.size() / 4);
    begin.reserve(nodes.size() + 1);
    released.reserve(nodes.size());
    // A polygon that only this mesh holds leaves its material's list before
    // the walk: nothing in between reads that list. The others leave it once
    // the mesh has let go of them.
    std::vector<uint8_t> released_early(nodes.size());
    {
        std::vector<std::vector<POLYGON *>> early(MESH_task_count(nodes.size()));
        MESH_run_polygon_tasks(nodes.size(), [&](size_t t, size_t first, size_t last, unsigned) {
            for (size_t at = first; at < last; ++at) {
                auto *source = static_cast<POLYGON *>(nodes[at]->entry);
                if (source->references != 1) continue;
                early[t].push_back(source);
                released_early[at] = true;
            }
        });
        for (const std::vector<POLYGON *> &part : early) released.insert(released.end(), part.begin(), part.end());
    }
    POLYGON_release_from_materials(released, true);
    released.clear();

    // The polygons that only this mesh holds are cut first, in tasks (on
    // several threads for a large mesh): each such cut reads and makes only
    // records of its own. The others, whose copies depend on how often the
    // mesh still holds them when the walk reaches them, wait for the walk.
    std::vector<cut_task> tasks(MESH_task_count(nodes.size()));
    {
        holders_kept kept_counts{mesh, nodes, tasks};
        MESH_run_polygon_tasks(nodes.size(), [&](size_t t, size_t first, size_t last, unsigned) {
            cut_task &task = tasks[t];
            std::vector<pending_piece> pending;
            task.ends.reserve(last - first);
            task.states.reserve(last - first);
            for (size_t at = first; at < last; ++at) {
                // Only this task's polygons: another task may be destroying its own.
                MESH_prefetch_nodes_ahead(nodes, at, last);
                source_state state = source_state::walked;
                if (released_early[at]) {
                    auto *source = static_cast<POLYGON *>(nodes[at]->entry);
                    size_t made = task.pieces.size();
                    cut_source(source, finder, pending, task.pieces);
                    bool whole = task.pieces.size() == made + 1 && task.pieces[made].polygon == source;
                    // Without links it has nothing to cut when the mesh lets
                    // go of it: its count of holders can drop here already,
                    // and it takes a copy's fields or goes at once (for the
                    // pieces still to come to reuse its memory).
                    bool linked = false;
                    POLYGON_for_each_vertex(source,
                                            [&](VERTEX *vertex) { linked = linked || vertex->adjacent != nullptr; });
                    if (linked) {
                        (whole ? task.kept : task.cut).push_back(source);
                    } else if (whole) {
                        source->references = 0;
                        POLYGON_make_like_a_copy(source);
                        state = source_state::kept;
                    } else {
                        source->references = 0;
                        source->material = nullptr;
                        POLYGON_destroy(source);
                        state = source_state::destroyed;
                    }
                }
                task.states.push_back(state);
                task.ends.push_back(static_cast<uint32_t>(task.pieces.size()));
            }
        });
        kept_counts.done = true;
    }

    for (size_t at = 0; at < nodes.size(); ++at) {
        DLLIST *node = nodes[at];
        size_t first = finals.size();
        begin.push_back(first);
        // Only the nodes: the polygons ahead may be gone already.
        if (at + NODES_AHEAD < nodes.size()) __builtin_prefetch(nodes[at + NODES_AHEAD]);
        if (released_early[at]) {
            // Its pieces, or the polygon itself standing in for its own copy
            // once the mesh has let go of it; the mesh lets go of it (which
            // cuts its links) in list order as the plain walk does.
            cut_task &task = tasks[at / MESH_TASK_POLYGONS];
            size_t local = at % MESH_TASK_POLYGONS;
            size_t from = local == 0 ? 0 : task.ends[local - 1];
            finals.insert(finals.end(), task.pieces.begin() + static_cast<std::ptrdiff_t>(from),
                          task.pieces.begin() + static_cast<std::ptrdiff_t>(task.ends[local]));
            if (task.states[local] != source_state::walked) {
                mesh->polygons = DLLIST_remove_node(mesh->polygons, node);
            } else {
                MESH_remove_polygon_node(mesh, node);
            }
            // The task's pieces are all in place after its last source.
            if (local + 1 == task.ends.size()) std::vector<listed_piece>().swap(task.pieces);
            continue;
        }
        auto *source = static_cast<POLYGON *>(node->entry);
        cut_source(source, finder, stack, finals);
        // Left uncut by every plane, a polygon held elsewhere too (or again
        // by this mesh) gets one copy; one that this node alone holds by now
        // stands in for its own copies once the mesh has let go of it.
        bool from_source = finals.size() == first + 1 && finals[first].polygon == source;
        bool stays = from_source && source->references == 1;
        if (from_source && !stays) finals[first] = {POLYGON_whole_copy(source), false};

        // The mesh lets go of the polygon (which cuts its links), in list
        // order as the plain walk does. One that no mesh holds any more
        // leaves its material's list, and is destroyed unless it stays.
        MESH_remove_polygon_node(mesh, node);
        if (source->references != 0) continue;
        released.push_back(source);
        if (stays) {
            POLYGON_make_like_a_copy(source);
        } else {
            // Its vertices go at once; the record waits for its material's list.
            while (source->vertices != nullptr) VERTEX_destroy(source->vertices);
            doomed.push_back(source);
        }
    }
    begin.push_back(finals.size());

    // Out of the mesh, the linked polygons left whole get the fields of a
    // copy, in tasks again (each touches only its own records), and the
    // linked ones that were cut are destroyed.
    bool any_kept = std::any_of(tasks.begin(), tasks.end(), [](const cut_task &task) { return !task.kept.empty(); });
    if (any_kept) {
        MESH_run_polygon_tasks(nodes.size(), [&](size_t t, size_t, size_t, unsigned) {
            for (POLYGON *source : tasks[t].kept) {
                if (source->references == 0) POLYGON_make_like_a_copy(source);
            }
        });
    }
    for (const cut_task &task : tasks) {
        for (POLYGON *source : task.cut) {
            if (source->references != 0) continue;
            source->material = nullptr;
            POLYGON_destroy(source);
        }
    }
    POLYGON_release_from_materials(released, true);
    for (POLYGON *polygon : doomed) {
        polygon->material = nullptr;
        POLYGON_destroy(polygon);
    }

    // The final order: each source's pieces, the sources in the original
    // order, reversed for an odd number of planes. The lists are built from
    // its tail, so the walk goes through the sources the other way round.
    bool reversed = planes.size() % 2 != 0;
    auto source_from_tail = [&](size_t i) { return reversed ? i : nodes.size() - 1 - i; };
    for (size_t i = 0; i < nodes.size(); ++i) {
        size_t source = source_from_tail(i);
        for (size_t k = begin[source + 1]; k-- > begin[source];) MESH_add_polygon(mesh, finals[k].polygon);
    }

    // The material lists: the same order, but for the pairs whose back piece
    // was made first (the back piece is always followed by its front piece,
    // both pieces of one source).
    for (size_t i = 0; i < nodes.size(); ++i) {
        size_t source = source_from_tail(i);
        for (size_t k = begin[source + 1]; k-- > begin[source];) {
            bool swapped = k > begin[source] && finals[k - 1].front_first;
            POLYGON *first = finals[swapped ? k - 1 : k].polygon;
            if (first->material != nullptr) MATERIAL_add_polygon(first->material, first);
            if (!swapped) continue;
            --k;
            POLYGON *second = finals[k + 1].polygon;
            if (second->material != nullptr) MATERIAL_add_polygon(second->material, second);
        }
    }
}
