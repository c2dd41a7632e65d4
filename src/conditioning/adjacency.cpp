// Adjacency linking: finds the edges that two polygons of a mesh share, by
// comparing vertex positions within a tolerance, and records each one as a
// pair of vertex links.
//
// The whole-mesh operation links each unlinked vertex A to the first vertex B
// of a later polygon, in list order and then ring order, that passes the
// shared-edge test at that moment. A spatial hash over the candidates'
// positions finds the same B as a walk over every later vertex would, without
// comparing A with vertices far away from it.
#include "internal.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

// The shared-edge test: B's incoming edge is still free, B lies at A's
// position and B.prev at A.next's position, so the two edges run along the
// same segment in opposite directions.
bool shares_edge(VERTEX *a, VERTEX *b, double tolerance)
{
    return b->prev->adjacent == nullptr && VECTOR_compare(&a->position, &b->position, tolerance) == 0 &&
           VECTOR_compare(&a->next->position, &b->prev->position, tolerance) == 0;
}

// The first vertex of the polygon's ring that passes the shared-edge test
// against A, or null.
VERTEX *first_match_in_polygon(POLYGON *polygon, VERTEX *a, double tolerance)
{
    VERTEX *found = nullptr;
    POLYGON_for_each_vertex(polygon, [&](VERTEX *b) {
        if (found == nullptr && shares_edge(a, b, tolerance)) found = b;
    });
    return found;
}

// The first match for A in the polygons of the list from node on.
VERTEX *first_match_from(DLLIST *node, VERTEX *a, double tolerance)
{
    for (; node != nullptr; node = node->next) {
        VERTEX *found = first_match_in_polygon(static_cast<POLYGON *>(node->entry), a, tolerance);
        if (found != nullptr) return found;
    }
    return nullptr;
}

bool finite_position(const VECTOR &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The walk of the whole-mesh operation; find(polygon node, list position,
// A) returns the vertex to link A with, or null. Every vertex counts for the
// progress counter, linked or not.
template <class Find>
void link_each_unlinked_vertex(MESH *mesh, Find find)
{
    FRAME_progress progress;
    uint32_t position = 0;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next, ++position) {
        POLYGON_for_each_vertex(static_cast<POLYGON *>(node->entry), [&](VERTEX *a) {
            if (a->adjacent == nullptr) VERTEX_link(a, find(node, position, a));
            progress.step();
        });
    }
}

// ---- spatial hash over the candidate vertices -----------------------------

// A candidate B: the vertex, the list position of its polygon and its place
// in the walk order (list position, then ring position).
struct ADJACENCY_candidate {
    VERTEX *vertex;
    uint32_t polygon;
    uint32_t order;
};

struct ADJACENCY_cell {
    int64_t x, y, z;
    bool operator==(const ADJACENCY_cell &other) const
    {
        return x == other.x && y == other.y && z == other.z;
    }
};

// Cells are cubes of side 4 * tolerance, so that everything within the
// tolerance of a point lies in the point's own cell or, along each axis, in
// at most one neighbouring cell. The side never drops below 2^-40 of the
// largest coordinate, so that cell numbers stay within +-2^40 whatever the
// tolerance; the cell grid is shifted by a fraction so that round
// coordinates fall inside cells rather than on their borders.
constexpr double CELL_SHIFT = 0.381966;
// Rounding of the cell coordinates is below 2^-12 of a cell; a neighbouring
// cell is searched whenever the tolerance reaches within this margin of it.
constexpr double CELL_MARGIN = 1.0 / 64.0;

struct ADJACENCY_axis {
    int64_t cell;
    int64_t neighbour; // equal to cell when no neighbour needs searching
};

class ADJACENCY_index {
  public:
    ADJACENCY_index(double side, double tolerance) : side_(side), reach_(tolerance / side) {}

    ADJACENCY_cell cell_of(const VECTOR &p) const
    {
        return {axis(p.x).cell, axis(p.y).cell, axis(p.z).cell};
    }

    // Builds the buckets: each holds its candidates in walk order.
    void build(const std::vector<ADJACENCY_candidate> &candidates)
    {
        std::size_t slots = 16;
        while (slots < 2 * candidates.size()) slots *= 2;
        slots_.assign(slots, EMPTY);
        std::vector<uint32_t> bucket_of(candidates.size(), EMPTY);
        std::vector<uint32_t> sizes;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const ADJACENCY_candidate &candidate = candidates[i];
            if (candidate.vertex == nullptr) continue;
            ADJACENCY_cell cell = cell_of(candidate.vertex->position);
            uint32_t &slot = slots_[probe(cell)];
            if (slot == EMPTY) {
                slot = static_cast<uint32_t>(cells_.size());
                cells_.push_back(cell);
                sizes.push_back(0);
            }
            bucket_of[i] = slot;
            ++sizes[slot];
        }
        begin_.assign(cells_.size() + 1, 0);
        for (std::size_t b = 0; b < cells_.size(); ++b) begin_[b + 1] = begin_[b] + sizes[b];
        head_.assign(begin_.begin(), begin_.end() - 1);
        std::vector<uint32_t> fill(head_);
        entries_.resize(begin_.back());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (bucket_of[i] != EMPTY) entries_[fill[bucket_of[i]]++] = candidates[i];
        }
    }

    // The earliest candidate in walk order, in a polygon after list position
    // `after`, that passes the shared-edge test against A.
    VERTEX *first_match(VERTEX *a, uint32_t after, double tolerance)
    {
        ADJACENCY_axis ax = axis(a->position.x), ay = axis(a->position.y), az = axis(a->position.z);
        const int64_t xs[2] = {ax.cell, ax.neighbour}, ys[2] = {ay.cell, ay.neighbour},
                      zs[2] = {az.cell, az.neighbour};
        int nx = ax.neighbour == ax.cell ? 1 : 2, ny = ay.neighbour == ay.cell ? 1 : 2,
            nz = az.neighbour == az.cell ? 1 : 2;
        const ADJACENCY_candidate *best = nullptr;
        for (int i = 0; i < nx; ++i) {
            for (int j = 0; j < ny; ++j) {
                for (int k = 0; k < nz; ++k) {
                    uint32_t bucket = slots_[probe({xs[i], ys[j], zs[k]})];
                    if (bucket == EMPTY) continue;
                    const ADJACENCY_candidate *found = first_match_in_bucket(bucket, a, after, tolerance);
                    if (found != nullptr && (best == nullptr || found->order < best->order)) best = found;
                }
            }
        }
        return best == nullptr ? nullptr : best->vertex;
    }

  private:
    static constexpr uint32_t EMPTY = UINT32_MAX;

    ADJACENCY_axis axis(double coordinate) const
    {
        double scaled = coordinate / side_ + CELL_SHIFT;
        double floor = std::floor(scaled);
        double fraction = scaled - floor;
        int64_t cell = static_cast<int64_t>(floor);
        int64_t neighbour = cell;
        if (fraction < reach_ + CELL_MARGIN) {
            neighbour = cell - 1;
        } else if (fraction > 1.0 - reach_ - CELL_MARGIN) {
            neighbour = cell + 1;
        }
        return {cell, neighbour};
    }

    static uint64_t hash(const ADJACENCY_cell &cell)
    {
        uint64_t h = static_cast<uint64_t>(cell.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(cell.y) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
        h ^= static_cast<uint64_t>(cell.z) * 0x165667B19E3779F9ull + (h >> 31);
        h ^= h >> 32;
        return h;
    }

    // The slot that holds the cell's bucket, or the empty slot where it goes.
    std::size_t probe(const ADJACENCY_cell &cell) const
    {
        std::size_t mask = slots_.size() - 1;
        std::size_t slot = static_cast<std::size_t>(hash(cell)) & mask;
        while (slots_[slot] != EMPTY && !(cells_[slots_[slot]] == cell)) slot = (slot + 1) & mask;
        return slot;
    }

    // Links are only added while the mesh is walked and A's list position
    // only grows, so a candidate of an earlier polygon, or one whose incoming
    // edge is linked, never matches again: the bucket's head moves past them
    // for good.
    const ADJACENCY_candidate *first_match_in_bucket(uint32_t bucket, VERTEX *a, uint32_t after, double tolerance)
    {
        uint32_t head = head_[bucket];
        uint32_t end = begin_[bucket + 1];
        while (head < end && (entries_[head].polygon <= after || entries_[head].vertex->prev->adjacent != nullptr))
            ++head;
        head_[bucket] = head;
        for (uint32_t i = head; i < end; ++i) {
            if (entries_[i].polygon > after && shares_edge(a, entries_[i].vertex, tolerance)) return &entries_[i];
        }
        return nullptr;
    }

    double side_;
    double reach_;
    std::vector<uint32_t> slots_;
    std::vector<ADJACENCY_cell> cells_;
    std::vector<uint32_t> begin_;
    std::vector<uint32_t> head_;
    std::vector<ADJACENCY_candidate> entries_;
};

// Links the mesh through the spatial hash. Only finite positions can lie
// within a finite tolerance of anything, so vertices with an infinite or NaN
// coordinate are neither candidates nor searched for; nor are candidates
// whose incoming edge is linked before the walk starts.
void link_through_index(MESH *mesh, double tolerance, std::vector<ADJACENCY_candidate> &candidates, double largest)
{
    double side = std::fmax(std::fmax(4.0 * tolerance, std::ldexp(largest, -40)), DBL_MIN);
    ADJACENCY_index index(side, tolerance);
    for (ADJACENCY_candidate &candidate : candidates) {
        VERTEX *b = candidate.vertex;
        if (!finite_position(b->position) || b->prev->adjacent != nullptr) candidate.vertex = nullptr;
    }
    index.build(candidates);
    std::vector<ADJACENCY_candidate>().swap(candidates);
    link_each_unlinked_vertex(mesh, [&](DLLIST *, uint32_t position, VERTEX *a) -> VERTEX * {
        if (!finite_position(a->position)) return nullptr;
        return index.first_match(a, position, tolerance);
    });
}

} // namespace

int32_t MESH_link_vertex_to_adjacent(MESH *mesh, VERTEX *vertex, double tolerance)
{
    if (mesh == nullptr || vertex == nullptr) MESH_report_fatal_error("MESH_link_vertex_to_adjacent: null input pointer!");
    // The edge of a vertex runs to its next; a free vertex has no edge.
    if (vertex->next == nullptr) MESH_report_fatal_error("MESH_link_vertex_to_adjacent: vertex is in no ring!");
    VERTEX *found = first_match_from(mesh->polygons, vertex, tolerance);
    if (found == nullptr) return 0;
    VERTEX_link(vertex, found);
    return 1;
}

void MESH_link_all_adjacent_polygons(MESH *mesh, double tolerance)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_link_all_adjacent_polygons: null input pointer!");
    FRAME_enter_operation("MESH_link_all_adjacent_polygons", "Linking all adjacent polygons...");

    // Every vertex in walk order, and the largest finite coordinate.
    std::vector<ADJACENCY_candidate> all;
    double largest = 0.0;
    uint32_t position = 0;
    bool countable = true;
    for (DLLIST *node = mesh->polygons; node != nullptr && countable; node = node->next, ++position) {
        POLYGON_for_each_vertex(static_cast<POLYGON *>(node->entry), [&](VERTEX *vertex) {
            if (all.size() >= UINT32_MAX - 1 || position == UINT32_MAX) countable = false;
            all.push_back({vertex, position, static_cast<uint32_t>(all.size())});
            for (double c : {vertex->position.x, vertex->position.y, vertex->position.z}) {
                if (std::isfinite(c)) largest = std::fmax(largest, std::fabs(c));
            }
        });
    }

    if (!(tolerance >= 0.0)) {
        // A negative or NaN tolerance accepts no difference at all, not even 0.
        link_each_unlinked_vertex(mesh, [](DLLIST *, uint32_t, VERTEX *) -> VERTEX * { return nullptr; });
    } else if (countable && std::isfinite(4.0 * tolerance)) {
        link_through_index(mesh, tolerance, all, largest);
    } else {
        // Tolerances near the largest double (where infinite coordinates can
        // match too) and meshes too large to number: the plain walk over
        // every later polygon.
        std::vector<ADJACENCY_candidate>().swap(all);
        link_each_unlinked_vertex(mesh, [&](DLLIST *node, uint32_t, VERTEX *a) {
            return first_match_from(node->next, a, tolerance);
        });
    }
    FRAME_leave_operation("MESH_link_all_adjacent_polygons");
}
