// Adjacency linking: finds the edges that two polygons of a mesh share, by
// comparing vertex positions within a tolerance, and records each one as a
// pair of vertex links.
//
// The whole-mesh operation links each unlinked vertex A to the first vertex B
// of a later polygon, in list order and then ring order, that passes the
// shared-edge test at that moment. A spatial hash over the candidates'
// positions finds the same B as a walk over every later vertex would, without
// comparing A with vertices far away from it.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "conditioning/conditioning.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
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

// One coordinate of the positional comparison, with the same arithmetic.
bool within(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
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

// A corner of the mesh as the walk meets it, at its place in the walk order
// (list position, then ring position): the vertex, the list position of its
// polygon, and copies of its own and its predecessor's positions. The vertex
// is left null for corners that can never be a candidate B: those whose
// position is not finite or whose incoming edge is linked when the walk
// starts.
struct ADJACENCY_corner {
    VERTEX *vertex;
    uint32_t polygon;
    double x, y, z;
    double from_x, from_y, from_z;
};

// A candidate as a bucket holds it. The copy of B.prev's position lets the
// search pass over candidates whose edge leads elsewhere without reading
// their records.
struct ADJACENCY_candidate {
    VERTEX *vertex;
    uint32_t polygon;
    uint32_t order;
    double from_x, from_y, from_z;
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

    // Builds the buckets: each holds its candidates in walk order.
    void build(const std::vector<ADJACENCY_corner> &corners)
    {
        std::size_t slots = 16;
        while (slots < 2 * corners.size()) slots *= 2;
        slots_.assign(slots, EMPTY);
        std::vector<uint32_t> bucket_of(corners.size(), EMPTY);
        std::vector<uint32_t> sizes;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const ADJACENCY_corner &corner = corners[i];
            if (corner.vertex == nullptr) continue;
            ADJACENCY_cell cell = {axis(corner.x).cell, axis(corner.y).cell, axis(corner.z).cell};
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
        for (std::size_t i = 0; i < corners.size(); ++i) {
            if (bucket_of[i] == EMPTY) continue;
            const ADJACENCY_corner &corner = corners[i];
            entries_[fill[bucket_of[i]]++] = {corner.vertex, corner.polygon, static_cast<uint32_t>(i),
                                              corner.from_x, corner.from_y, corner.from_z};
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
    // for good. The copied position of B.prev is tested first with the same
    // comparison as the shared-edge test, which then decides on the records.
    const ADJACENCY_candidate *first_match_in_bucket(uint32_t bucket, VERTEX *a, uint32_t after, double tolerance)
    {
        uint32_t head = head_[bucket];
        uint32_t end = begin_[bucket + 1];
        while (head < end && entries_[head].polygon <= after) ++head;
        head_[bucket] = head;
        const VECTOR &to = a->next->position;
        for (uint32_t i = head; i < end; ++i) {
            const ADJACENCY_candidate &candidate = entries_[i];
            if (!within(to.x, candidate.from_x, tolerance) || !within(to.y, candidate.from_y, tolerance) ||
                !within(to.z, candidate.from_z, tolerance)) {
                continue;
            }
            if (shares_edge(a, candidate.vertex, tolerance)) return &candidate;
            if (i == head_[bucket] && candidate.vertex->prev->adjacent != nullptr) ++head_[bucket];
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
// coordinate are neither candidates nor searched for.
void link_through_index(MESH *mesh, double tolerance, std::vector<ADJACENCY_corner> &corners, double largest)
{
    double side = std::fmax(std::fmax(4.0 * tolerance, std::ldexp(largest, -40)), DBL_MIN);
    ADJACENCY_index index(side, tolerance);
    index.build(corners);
    std::vector<ADJACENCY_corner>().swap(corners);
    link_each_unlinked_vertex(mesh, [&](DLLIST *, uint32_t position, VERTEX *a) -> VERTEX * {
        if (!finite_position(a->position)) return nullptr;
        return index.first_match(a, position, tolerance);
    });
}

} // namespace

int32_t MESH_link_vertex_to_adjacent(MESH *mesh, VERTEX *vertex, double tolerance)
{
    if (mesh == nullptr || vertex == nullptr) {
        MESH_report_fatal_error("MESH_link_vertex_to_adjacent: null input pointer!");
    }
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

    // Every corner in walk order, and the largest finite coordinate.
    std::vector<ADJACENCY_corner> corners;
    double largest = 0.0;
    uint32_t position = 0;
    bool countable = true;
    for (DLLIST *node = mesh->polygons; node != nullptr && countable; node = node->next, ++position) {
        POLYGON_for_each_vertex(static_cast<POLYGON *>(node->entry), [&](VERTEX *vertex) {
            if (corners.size() >= UINT32_MAX - 1 || position == UINT32_MAX) countable = false;
            const VECTOR &at = vertex->position;
            const VECTOR &from = vertex->prev->position;
            bool finite = finite_position(at);
            VERTEX *candidate = finite && vertex->prev->adjacent == nullptr ? vertex : nullptr;
            corners.push_back({candidate, position, at.x, at.y, at.z, from.x, from.y, from.z});
            if (finite) {
                largest = std::fmax(largest, std::fmax(std::fabs(at.x), std::fmax(std::fabs(at.y), std::fabs(at.z))));
            }
        });
    }

    if (!(tolerance >= 0.0)) {
        // A negative or NaN tolerance accepts no difference at all, not even 0.
        link_each_unlinked_vertex(mesh, [](DLLIST *, uint32_t, VERTEX *) -> VERTEX * { return nullptr; });
    } else if (countable && std::isfinite(4.0 * tolerance)) {
        link_through_index(mesh, tolerance, corners, largest);
    } else {
        // Tolerances near the largest double (where infinite coordinates can
        // match too) and meshes too large to number: the plain walk over
        // every later polygon.
        std::vector<ADJACENCY_corner>().swap(corners);
        link_each_unlinked_vertex(mesh, [&](DLLIST *node, uint32_t, VERTEX *a) {
            return first_match_from(node->next, a, tolerance);
        });
    }
    FRAME_leave_operation("MESH_link_all_adjacent_polygons");
}
