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
#include "base/open_hash.h"
#include "base/parallel.h"
#include "base/scratch.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "geometry/read_ahead.h"
#include "conditioning/conditioning.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <new>
#include <utility>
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

bool finite_point(double x, double y, double z)
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

// The plain walk of the whole-mesh operation; find(polygon node, A) returns
// the vertex to link A with, or null. Every vertex counts for the progress
// counter, linked or not.
template <class Find>
void link_each_unlinked_vertex(MESH *mesh, Find find)
{
    FRAME_progress progress;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        POLYGON_for_each_vertex(static_cast<POLYGON *>(node->entry), [&](VERTEX *a) {
            if (a->adjacent == nullptr) VERTEX_link(a, find(node, a));
            progress.step();
        });
    }
}

// ---- spatial hash over the corners ------------------------------------------
//
// The indexed linking reads the mesh once into arrays in walk order (list
// position, then ring position) and links from those: the positions, the
// link state and each corner's place in its ring. Only the links it makes
// are written to the records. A polygon the mesh holds more than once is
// walked again with the same records, so its later occurrences share the
// link state of its first.

// A corner as the walk meets it: a copy of its position, the list position
// of its polygon, and the bucket of its cell (NONE when the position is not
// finite).
struct ADJACENCY_point {
    double x, y, z;
    uint32_t polygon;
    uint32_t bucket;
};

// A candidate B as a bucket holds it: its corner, its polygon's list
// position and its predecessor's corner. Kept small, so that the buckets of
// millions of corners are quickly written; the positions are read from the
// walk's points.
struct ADJACENCY_candidate {
    uint32_t corner;
    uint32_t polygon;
    uint32_t from;
};

constexpr uint32_t NONE = UINT32_MAX;
constexpr const char *OPERATION = "MESH_link_all_adjacent_polygons";

// The corners of the mesh in walk order.
struct ADJACENCY_walk {
    SCRATCH_array<ADJACENCY_point> points{OPERATION};
    SCRATCH_array<VERTEX *> vertices{OPERATION};
    SCRATCH_array<uint32_t> first{OPERATION}; // per list position its first corner, and one past the last
    SCRATCH_array<uint32_t> state{OPERATION}; // per corner the corner whose link state it shares
    SCRATCH_array<uint8_t> linked{OPERATION}; // per corner whose state it keeps: its edge is linked
    double largest = 0.0;                     // the largest magnitude of a finite coordinate

    // The corner before and after corner i of the polygon at list position p.
    uint32_t before(uint32_t i, uint32_t p) const { return i == first[p] ? first[p + 1] - 1 : i - 1; }
    uint32_t after(uint32_t i, uint32_t p) const { return i + 1 == first[p + 1] ? first[p] : i + 1; }
    bool is_linked(uint32_t i) const { return linked[state[i]] != 0; }
};

// The polygons held more than once, each with the first corner of its first
// occurrence, filed under their record's address by their place here.
struct ADJACENCY_repeated {
    std::vector<std::pair<POLYGON *, uint32_t>> met;
    bool equal(POLYGON *polygon, int32_t value) const { return met[static_cast<std::size_t>(value)].first == polygon; }
};

uint32_t polygon_hash(POLYGON *polygon)
{
    return HASH_mix(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(polygon)));
}

// Fills the walk arrays polygon by polygon, in walk order.
class ADJACENCY_reader {
public:
    explicit ADJACENCY_reader(ADJACENCY_walk &walk) : walk_(walk) {}

    // Starts the next polygon of the walk; false when the mesh has too many
    // corners or polygons to number.
    bool start(POLYGON *polygon)
    {
        if (walk_.points.size() >= UINT32_MAX / 2 || position_ >= UINT32_MAX / 2) return false;
        ++position_;
        begin_ = static_cast<uint32_t>(walk_.points.size());
        walk_.first.push_back(begin_);
        shared_ = NONE;
        if (polygon->references > 1 && polygon->vertices != nullptr) {
            uint32_t hash = polygon_hash(polygon);
            HASH_slot &slot = table_.probe(polygon, hash, repeated_);
            if (slot.value == HASH_FREE) {
                table_.fill(slot, hash, static_cast<int32_t>(repeated_.met.size()));
                repeated_.met.emplace_back(polygon, begin_);
            } else {
                shared_ = repeated_.met[static_cast<std::size_t>(slot.value)].second;
            }
        }
        return true;
    }

    // Adds a corner of the polygon started last.
    void add(VERTEX *vertex, double x, double y, double z, bool linked)
    {
        auto corner = static_cast<uint32_t>(walk_.points.size());
        walk_.points.push_back({x, y, z, position_ - 1, NONE});
        walk_.vertices.push_back(vertex);
        walk_.state.push_back(shared_ == NONE ? corner : shared_ + (corner - begin_));
        walk_.linked.push_back(linked ? 1 : 0);
        if (finite_point(x, y, z)) {
            walk_.largest = std::fmax(walk_.largest, std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z))));
        }
    }

    // Reads the polygons from node up to stop (null for the end of the list)
    // from their records.
    bool read(DLLIST *node, DLLIST *stop)
    {
        for (; node != stop; node = node->next) {
            auto *polygon = static_cast<POLYGON *>(node->entry);
            if (!start(polygon)) return false;
            POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
                const VECTOR &at = vertex->position;
                add(vertex, at.x, at.y, at.z, vertex->adjacent != nullptr);
            });
        }
        return true;
    }

    void finish() { walk_.first.push_back(static_cast<uint32_t>(walk_.points.size())); }

private:
    ADJACENCY_walk &walk_;
    HASH_table table_{4, OPERATION};
    ADJACENCY_repeated repeated_;
    uint32_t position_ = 0;
    uint32_t begin_ = 0;
    uint32_t shared_ = NONE;
};

// A corner as the helper threads copy it.
struct ADJACENCY_copy {
    VERTEX *vertex;
    double x, y, z;
    bool linked;
};

// Reads the mesh into the walk arrays, on large meshes with helper threads
// walking the list and the rings ahead; false when the mesh has too many
// corners or polygons to number.
bool read_walk(MESH *mesh, ADJACENCY_walk &walk)
{
    ADJACENCY_reader reader(walk);
    unsigned readers = READ_AHEAD_readers(mesh);
    auto copy = [](VERTEX *vertex, ADJACENCY_copy &corner) {
        const VECTOR &at = vertex->position;
        corner = {vertex, at.x, at.y, at.z, vertex->adjacent != nullptr};
    };
    if (readers > 0) {
        READ_AHEAD<ADJACENCY_copy, decltype(copy)> ahead(mesh, readers, copy, OPERATION);
        if (ahead.running()) {
            bool numbered = ahead.take_chunks([&reader](READ_AHEAD_chunk<ADJACENCY_copy> &chunk) {
                const ADJACENCY_copy *corner = chunk.corners;
                for (std::size_t p = 0; p < chunk.walked; ++p) {
                    if (!reader.start(static_cast<POLYGON *>(chunk.nodes[p]->entry))) return false;
                    for (uint32_t c = 0; c < chunk.rings[p]; ++c, ++corner) {
                        reader.add(corner->vertex, corner->x, corner->y, corner->z, corner->linked);
                    }
                }
                return chunk.walked == chunk.polygons ||
                       reader.read(chunk.nodes[chunk.walked], chunk.nodes[chunk.polygons - 1]->next);
            });
            if (!numbered) return false;
            reader.finish();
            return true;
        }
    }
    if (!reader.read(mesh->polygons, nullptr)) return false;
    reader.finish();
    return true;
}

// A candidate a corner's search kept: its corner and its predecessor's.
struct ADJACENCY_match {
    uint32_t corner;
    uint32_t from;
};

struct ADJACENCY_cell {
    int64_t x, y, z;
    bool operator==(const ADJACENCY_cell &other) const { return x == other.x && y == other.y && z == other.z; }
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

// Cells are filed under their bucket number.
struct ADJACENCY_cell_hasher {
    const SCRATCH_array<ADJACENCY_cell> &cells;
    bool equal(const ADJACENCY_cell &cell, int32_t value) const
    {
        return cells[static_cast<std::size_t>(value)] == cell;
    }
};

uint32_t cell_hash(const ADJACENCY_cell &cell)
{
    const uint64_t words[3] = {static_cast<uint64_t>(cell.x), static_cast<uint64_t>(cell.y),
                               static_cast<uint64_t>(cell.z)};
    return HASH_words(words, 3);
}

// The index's work is split into blocks of corners in walk order, each a
// task of the library's runner; one thread walks them all on small meshes.
constexpr uint32_t BLOCK = 1u << 15;
constexpr size_t CORNERS_PER_THREAD = size_t{1} << 16;
// The candidates a corner's search keeps; a corner with more is searched
// again during the walk itself.
constexpr uint8_t MOST_MATCHES = 8;
constexpr uint8_t SEARCH_AGAIN = UINT8_MAX;

class ADJACENCY_index {
public:
    ADJACENCY_index(ADJACENCY_walk &walk, double side, double tolerance, unsigned threads)
        : walk_(walk), side_(side), reach_(tolerance / side), tolerance_(tolerance), threads_(threads),
          blocks_((walk.points.size() + BLOCK - 1) / BLOCK)
    {
    }

    // Gives every finite corner the bucket of its cell and fills the
    // buckets: each holds, in walk order, the corners that can be a
    // candidate B, those whose incoming edge is free when the walk starts.
    void build()
    {
        auto corners = static_cast<uint32_t>(walk_.points.size());
        uint32_t polygons = static_cast<uint32_t>(walk_.first.size()) - 1;
        // The hashes of the corners' cells, worked out side by side; a
        // corner whose position is not finite has none.
        SCRATCH_array<uint32_t> hashes{OPERATION};
        hashes.resize(corners);
        run_blocks([&](uint32_t begin, uint32_t end, size_t) {
            for (uint32_t i = begin; i < end; ++i) {
                const ADJACENCY_point &point = walk_.points[i];
                if (finite_point(point.x, point.y, point.z)) hashes[i] = cell_hash(cell_of(point));
            }
        });
        // The cells are filed in walk order, their slots requested a little
        // ahead.
        constexpr uint32_t AHEAD = 16;
        SCRATCH_array<uint32_t> sizes{OPERATION};
        // Room for a cell per few corners, as a closed mesh has, so that
        // the table and the arrays seldom grow while they are filled.
        std::size_t expected = corners / 4;
        int bits = 10;
        while (bits < 30 && (std::size_t{1} << bits) < 2 * expected) ++bits;
        cell_table_.reset(bits);
        cells_.reserve(expected);
        sizes.reserve(expected);
        for (uint32_t p = 0; p < polygons; ++p) {
            for (uint32_t i = walk_.first[p]; i < walk_.first[p + 1]; ++i) {
                if (i + AHEAD < corners) cell_table_.prefetch(hashes[i + AHEAD]);
                ADJACENCY_point &point = walk_.points[i];
                if (!finite_point(point.x, point.y, point.z)) continue;
                ADJACENCY_cell cell = cell_of(point);
                uint32_t hash = hashes[i];
                HASH_slot &slot = cell_table_.probe(cell, hash, ADJACENCY_cell_hasher{cells_});
                auto bucket = static_cast<uint32_t>(slot.value);
                if (slot.value == HASH_FREE) {
                    bucket = static_cast<uint32_t>(cells_.size());
                    cells_.push_back(cell);
                    sizes.push_back(0);
                    cell_table_.fill(slot, hash, static_cast<int32_t>(bucket));
                }
                point.bucket = bucket;
                if (!walk_.is_linked(walk_.before(i, p))) ++sizes[bucket];
            }
        }
        begin_.assign(cells_.size() + 1, 0);
        for (std::size_t b = 0; b < cells_.size(); ++b) begin_[b + 1] = begin_[b] + sizes[b];
        head_.resize(cells_.size());
        SCRATCH_array<uint32_t> &fill = sizes;
        for (std::size_t b = 0; b < cells_.size(); ++b) fill[b] = head_[b] = begin_[b];
        entries_.resize(begin_[cells_.size()]);
        touch(entries_);
        for (uint32_t p = 0; p < polygons; ++p) {
            for (uint32_t i = walk_.first[p]; i < walk_.first[p + 1]; ++i) {
                const ADJACENCY_point &point = walk_.points[i];
                uint32_t from = walk_.before(i, p);
                if (point.bucket == NONE || walk_.is_linked(from)) continue;
                entries_[fill[point.bucket]++] = {i, p, from};
            }
        }
    }

    // Links the mesh as the walk in order would, A by A: A takes the
    // earliest candidate of a later polygon that passes the shared-edge
    // test at that moment. The searches by position do not depend on the
    // links made, so the blocks run them side by side first, each keeping
    // per corner the candidates that lie right, earliest first; the walk
    // then only takes the first whose incoming edge is still free. The
    // links are written to the records at the end, block by block.
    void link()
    {
        auto corners = static_cast<uint32_t>(walk_.points.size());
        SCRATCH_array<uint8_t> found{OPERATION};
        found.resize(corners);
        SCRATCH_array<uint32_t> link_to{OPERATION};
        link_to.resize(corners);
        std::vector<SCRATCH_array<ADJACENCY_match>> kept;
        kept.reserve(blocks_);
        for (size_t block = 0; block < blocks_; ++block) kept.emplace_back(OPERATION);
        run_blocks([&](uint32_t begin, uint32_t end, size_t block) {
            SCRATCH_array<ADJACENCY_match> &matches = kept[block];
            for (uint32_t a = begin; a < end; ++a) {
                link_to[a] = NONE;
                found[a] = 0;
                const ADJACENCY_point &at = walk_.points[a];
                if (at.bucket == NONE || walk_.is_linked(a)) continue;
                found[a] = search(a, walk_.after(a, at.polygon), matches);
            }
        });
        FRAME_progress progress;
        for (size_t block = 0; block < blocks_; ++block) {
            const SCRATCH_array<ADJACENCY_match> &matches = kept[block];
            // The block's kept candidates follow its corners' order.
            uint32_t next = 0;
            uint32_t end = static_cast<uint32_t>(std::min<std::size_t>(corners, (block + 1) * std::size_t{BLOCK}));
            for (auto a = static_cast<uint32_t>(block * BLOCK); a < end; ++a) {
                uint32_t first = next;
                if (found[a] != SEARCH_AGAIN) next += found[a];
                if (found[a] != 0 && !walk_.is_linked(a)) {
                    uint32_t to = walk_.after(a, walk_.points[a].polygon);
                    uint32_t b = NONE;
                    if (found[a] == SEARCH_AGAIN) {
                        b = first_match(a, to);
                    } else {
                        for (uint32_t m = first; m < next; ++m) {
                            if (!walk_.is_linked(matches[m].from)) {
                                b = matches[m].corner;
                                break;
                            }
                        }
                    }
                    if (b != NONE) {
                        link_to[a] = b;
                        walk_.linked[walk_.state[a]] = 1;
                        uint32_t from = walk_.before(b, walk_.points[b].polygon);
                        if (!walk_.is_linked(from)) {
                            link_to[from] = to;
                            walk_.linked[walk_.state[from]] = 1;
                        }
                    }
                }
                progress.step();
            }
        }
        // Every record is written once at most: a corner's link is set
        // only while its link state is free, and corners that share a
        // record share that state.
        run_blocks([&](uint32_t begin, uint32_t end, size_t) {
            for (uint32_t i = begin; i < end; ++i) {
                if (link_to[i] != NONE) walk_.vertices[i]->adjacent = walk_.vertices[link_to[i]];
            }
        });
    }

private:
    // Runs body(begin, end, block) for each block of corners.
    template <class Body>
    void run_blocks(Body body)
    {
        auto corners = walk_.points.size();
        FRAME_run_tasks(blocks_, threads_, [&](size_t block, unsigned) {
            std::size_t begin = block * BLOCK;
            std::size_t end = std::min<std::size_t>(corners, begin + BLOCK);
            body(static_cast<uint32_t>(begin), static_cast<uint32_t>(end), block);
        });
    }

    // Faults a fresh array's pages in on the worker threads, which the
    // kernel serves side by side, before the walk writes it in its order.
    template <class T>
    void touch(SCRATCH_array<T> &array)
    {
        constexpr std::size_t PAGE = 4096;
        auto *bytes = reinterpret_cast<unsigned char *>(array.data());
        std::size_t size = array.size() * sizeof(T);
        std::size_t pages = (size + PAGE - 1) / PAGE;
        constexpr std::size_t PAGES_PER_TASK = 512;
        FRAME_run_tasks((pages + PAGES_PER_TASK - 1) / PAGES_PER_TASK, threads_, [&](size_t task, unsigned) {
            std::size_t end = std::min(pages, (task + 1) * PAGES_PER_TASK);
            for (std::size_t page = task * PAGES_PER_TASK; page < end; ++page) bytes[page * PAGE] = 0;
        });
    }

    ADJACENCY_cell cell_of(const ADJACENCY_point &point) const
    {
        return {axis(point.x).cell, axis(point.y).cell, axis(point.z).cell};
    }

    // The bucket of a cell, or NONE when no corner lies in it.
    uint32_t bucket_of(const ADJACENCY_cell &cell) const
    {
        int32_t bucket = cell_table_.probe(cell, cell_hash(cell), ADJACENCY_cell_hasher{cells_}).value;
        return bucket == HASH_FREE ? NONE : static_cast<uint32_t>(bucket);
    }

    // Calls visit(bucket) for the buckets of the cells near corner a: its
    // own first, then the neighbouring ones its tolerance reaches into.
    template <class Visit>
    void for_each_bucket_near(uint32_t a, Visit visit) const
    {
        const ADJACENCY_point &at = walk_.points[a];
        visit(at.bucket);
        ADJACENCY_axis ax = axis(at.x), ay = axis(at.y), az = axis(at.z);
        if (ax.neighbour == ax.cell && ay.neighbour == ay.cell && az.neighbour == az.cell) return;
        const int64_t xs[2] = {ax.cell, ax.neighbour}, ys[2] = {ay.cell, ay.neighbour}, zs[2] = {az.cell, az.neighbour};
        int nx = ax.neighbour == ax.cell ? 1 : 2, ny = ay.neighbour == ay.cell ? 1 : 2,
            nz = az.neighbour == az.cell ? 1 : 2;
        for (int i = 0; i < nx; ++i) {
            for (int j = 0; j < ny; ++j) {
                for (int k = 0; k < nz; ++k) {
                    if (i == 0 && j == 0 && k == 0) continue; // the corner's own cell
                    uint32_t bucket = bucket_of({xs[i], ys[j], zs[k]});
                    if (bucket != NONE) visit(bucket);
                }
            }
        }
    }

    // Whether the candidate lies right for corner a, whose edge runs to
    // corner to: at a's position, its predecessor at to's. The walk's
    // copies of the positions are compared with the same arithmetic as the
    // comparison of records.
    bool lies_right(const ADJACENCY_candidate &candidate, const ADJACENCY_point &at, const ADJACENCY_point &next) const
    {
        const double t = tolerance_;
        const ADJACENCY_point &source = walk_.points[candidate.from];
        if (!within(next.x, source.x, t) || !within(next.y, source.y, t) || !within(next.z, source.z, t)) return false;
        const ADJACENCY_point &b = walk_.points[candidate.corner];
        return within(at.x, b.x, t) && within(at.y, b.y, t) && within(at.z, b.z, t);
    }

    // Appends to matches the candidates of polygons after a's that lie right
    // for corner a, earliest first, and returns their number; SEARCH_AGAIN,
    // with nothing appended, when there are more than MOST_MATCHES.
    uint8_t search(uint32_t a, uint32_t to, SCRATCH_array<ADJACENCY_match> &matches) const
    {
        const ADJACENCY_point &at = walk_.points[a];
        const ADJACENCY_point &next = walk_.points[to];
        std::size_t start = matches.size();
        bool too_many = false;
        for_each_bucket_near(a, [&](uint32_t bucket) {
            if (too_many) return;
            // A bucket is in walk order: the later polygons' candidates
            // are the last of it.
            const ADJACENCY_candidate *last = entries_.data() + begin_[bucket + 1];
            const ADJACENCY_candidate *first =
                std::partition_point(entries_.data() + begin_[bucket], last,
                                     [&](const ADJACENCY_candidate &c) { return c.polygon <= at.polygon; });
            for (const ADJACENCY_candidate *c = first; c != last; ++c) {
                if (!lies_right(*c, at, next)) continue;
                if (matches.size() - start == MOST_MATCHES) {
                    too_many = true;
                    return;
                }
                matches.push_back({c->corner, c->from});
            }
        });
        if (too_many) {
            matches.resize(start);
            return SEARCH_AGAIN;
        }
        // Candidates of different buckets interleave in walk order.
        for (std::size_t m = start + 1; m < matches.size(); ++m) {
            ADJACENCY_match item = matches[m];
            std::size_t n = m;
            for (; n > start && matches[n - 1].corner > item.corner; --n) {
                matches[n] = matches[n - 1];
            }
            matches[n] = item;
        }
        return static_cast<uint8_t>(matches.size() - start);
    }

    // The earliest candidate in walk order, in a polygon after A's, that
    // passes the shared-edge test against corner a, whose edge runs to
    // corner to; NONE when there is none.
    uint32_t first_match(uint32_t a, uint32_t to)
    {
        const ADJACENCY_point &at = walk_.points[a];
        const ADJACENCY_point &next = walk_.points[to];
        uint32_t best = NONE;
        for_each_bucket_near(a, [&](uint32_t bucket) {
            uint32_t found = first_match_in_bucket(bucket, at, next);
            if (found < best) best = found;
        });
        return best;
    }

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

    // Links are only added while the mesh is walked and A's list position
    // only grows, so a candidate of A's polygon or an earlier one, or one
    // whose incoming edge is linked, never matches again: the bucket's head
    // moves past them for good.
    uint32_t first_match_in_bucket(uint32_t bucket, const ADJACENCY_point &at, const ADJACENCY_point &next)
    {
        uint32_t head = head_[bucket];
        uint32_t end = begin_[bucket + 1];
        while (head < end && entries_[head].polygon <= at.polygon) ++head;
        head_[bucket] = head;
        for (uint32_t i = head; i < end; ++i) {
            const ADJACENCY_candidate &candidate = entries_[i];
            bool free = !walk_.is_linked(candidate.from);
            if (free && lies_right(candidate, at, next)) return candidate.corner;
            if (i == head_[bucket] && !free) ++head_[bucket];
        }
        return NONE;
    }

    ADJACENCY_walk &walk_;
    double side_;
    double reach_;
    double tolerance_;
    unsigned threads_;
    std::size_t blocks_;
    HASH_table cell_table_{10, OPERATION};
    SCRATCH_array<ADJACENCY_cell> cells_{OPERATION};
    SCRATCH_array<uint32_t> begin_{OPERATION};
    SCRATCH_array<uint32_t> head_{OPERATION};
    SCRATCH_array<ADJACENCY_candidate> entries_{OPERATION};
};

// Links the mesh through the spatial hash, as VERTEX_link links A with B:
// A's edge takes B, and B's incoming edge takes A's next unless it is
// linked by then. Only finite positions can lie within a finite tolerance of
// anything, so corners with an infinite or NaN coordinate are neither
// candidates nor searched for. Every corner counts for the progress counter.
void link_through_index(ADJACENCY_walk &walk, double tolerance)
{
    double side = std::fmax(std::fmax(4.0 * tolerance, std::ldexp(walk.largest, -40)), DBL_MIN);
    unsigned threads = FRAME_task_threads(walk.points.size(), CORNERS_PER_THREAD);
    ADJACENCY_index index(walk, side, tolerance, threads);
    index.build();
    index.link();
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
    if (!(tolerance >= 0.0)) {
        // A negative or NaN tolerance accepts no difference at all, not even 0.
        link_each_unlinked_vertex(mesh, [](DLLIST *, VERTEX *) -> VERTEX * { return nullptr; });
    } else {
        bool indexed = false;
        try {
            if (std::isfinite(4.0 * tolerance)) {
                ADJACENCY_walk walk;
                indexed = read_walk(mesh, walk);
                if (indexed) link_through_index(walk, tolerance);
            }
        } catch (const std::bad_alloc &) {
            MESH_report_fatal_error("MESH_link_all_adjacent_polygons: insufficient memory!");
        }
        if (!indexed) {
            // Tolerances near the largest double (where infinite coordinates
            // can match too) and meshes too large to number: the plain walk
            // over every later polygon.
            link_each_unlinked_vertex(
                mesh, [&](DLLIST *node, VERTEX *a) { return first_match_from(node->next, a, tolerance); });
        }
    }
    FRAME_leave_operation("MESH_link_all_adjacent_polygons");
}
