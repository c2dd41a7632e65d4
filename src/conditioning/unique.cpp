// Polygon normals of a whole mesh, and the indexed lists that give each group
// of equal corners or normals one shared, numbered entry: unique vertices,
// unique normals and the averaged normal of each unique vertex.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "conditioning/conditioning.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// ---- finding the newest matching representative -----------------------------
//
// A corner joins the most recently created representative that agrees with it
// in every compared field: |E - V| <= tolerance, so NaN never agrees and a
// negative tolerance agrees with nothing. Searching every representative from
// the newest down is quadratic. Instead each representative is filed in a
// hash table under its compared fields: under their exact values when the
// tolerance is 0, otherwise under the cells of a grid at least four
// tolerances wide, so any representative that can agree lies in one of at
// most two cells per field. A bucket chains its representatives newest first
// and every candidate is confirmed with the same comparison, so the result is
// always the newest agreeing representative, as the search from the list head
// finds it. Tolerances too large for a grid fall back to that search, over the
// representatives that can agree with anything at all.

// The values a corner offers for comparison, in field order x, y, z, u, v,
// and the match-field bit of each.
constexpr int UNIQUE_FIELD_COUNT = 5;
constexpr int32_t UNIQUE_FIELD_BITS[UNIQUE_FIELD_COUNT] = {VERTEX_FIELD_X, VERTEX_FIELD_Y, VERTEX_FIELD_Z,
                                                           VERTEX_FIELD_U, VERTEX_FIELD_V};
using UNIQUE_probe = double[UNIQUE_FIELD_COUNT];

// How an index files its representatives.
enum class UNIQUE_filing {
    exact,  // tolerance 0 or no compared field: one bucket per value set
    grid,   // finite positive tolerance: one bucket per grid cell
    scan,   // a tolerance too large for a grid: one chain of all representatives
    never   // a negative or NaN tolerance: nothing agrees, nothing is filed
};

// Grid cells are at least this many tolerances wide.
constexpr double UNIQUE_CELL_TOLERANCES = 8.0;
// Cells are at least this fraction of the largest magnitude of their field,
// so scaled coordinates stay below 2^40 and rounding moves them by less than
// 2^-11 of a cell.
constexpr double UNIQUE_CELL_SPAN = 1.0 / 1099511627776.0;  // 2^-40
// Cells are never narrower than this, so their inverse stays finite.
constexpr double UNIQUE_CELL_FLOOR = 9.332636185032189e-302;  // 2^-1000
// Scaled coordinates are shifted by half a cell, so values on a lattice of
// the cell width (whole numbers, say) fall inside cells, not on their borders.
constexpr double UNIQUE_CELL_SHIFT = 0.5;
// A corner within tolerance of a representative lies within an eighth of a
// cell of it, plus rounding; this reach covers both, so the cells of all
// possible matches lie within the reach on either side of the corner.
constexpr double UNIQUE_CELL_REACH = 0.125 + 0.0078125;

constexpr int32_t UNIQUE_NONE = -1;
// A table starts with 2^10 buckets and doubles when half of them are used.
constexpr int UNIQUE_FIRST_TABLE_BITS = 10;

// One filed representative.
struct UNIQUE_representative {
    int32_t created;  // its group number when created: newer representatives have higher ones
    int32_t older;    // next older representative of the same bucket or scan chain
    int32_t *group;   // the index field where it keeps its group number
};

// The newest agreeing representative found so far.
struct UNIQUE_match {
    int32_t created = UNIQUE_NONE;
    int32_t *group = nullptr;
};

// A bucket is known by a 32-bit tag drawn from the hash of its key; the
// tag's leading bits are also its home slot, so a table can double without
// hashing its keys again.
struct UNIQUE_bucket {
    uint32_t tag;  // hash of the bucket's key
    int32_t head;  // newest representative filed here; UNIQUE_NONE when free
};

// The representatives that compare one set of fields.
struct UNIQUE_index {
    int dims = 0;                              // number of compared fields
    int field[UNIQUE_FIELD_COUNT] = {};        // probe position of each compared field
    UNIQUE_filing filing = UNIQUE_filing::exact;
    double tolerance = 0.0;
    double inverse_cell[UNIQUE_FIELD_COUNT] = {};  // grid: cells per unit along each field
    std::vector<double> values;                // dims values per filed representative
    std::vector<UNIQUE_representative> filed;  // the representatives, oldest first
    std::vector<UNIQUE_bucket> buckets;        // power-of-two table (exact, grid)
    int home_shift = 0;                        // tag >> home_shift is a bucket's home slot
    size_t used = 0;                           // occupied buckets
    int32_t scan_head = UNIQUE_NONE;           // newest representative (scan)
};

uint64_t unique_mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// The exact key of one value: its bit pattern, with -0.0 read as 0.0 since
// the two agree at tolerance 0.
uint64_t unique_exact_key(double value)
{
    if (value == 0.0) value = 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t unique_hash(const uint64_t *key, int dims)
{
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (int d = 0; d < dims; ++d) h = (h ^ key[d]) * 0x100000001b3ULL + (h >> 29);
    return static_cast<uint32_t>(unique_mix(h) >> 32);
}

// A value in cells of the index's grid along compared field d.
double unique_scaled(const UNIQUE_index &index, int d, double value)
{
    return value * index.inverse_cell[d] + UNIQUE_CELL_SHIFT;
}

uint64_t unique_cell(double scaled)
{
    return static_cast<uint64_t>(static_cast<int64_t>(std::floor(scaled)));
}

// The key of a representative's values under the index's filing.
void unique_key_of(const UNIQUE_index &index, const double *values, uint64_t *key)
{
    for (int d = 0; d < index.dims; ++d) {
        if (index.filing == UNIQUE_filing::grid) {
            key[d] = unique_cell(unique_scaled(index, d, values[d]));
        } else {
            key[d] = unique_exact_key(values[d]);
        }
    }
}

void unique_configure(UNIQUE_index &index, int32_t fields, double tolerance, const double *magnitude)
{
    index.dims = 0;
    for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) {
        if ((fields & UNIQUE_FIELD_BITS[f]) != 0) index.field[index.dims++] = f;
    }
    index.tolerance = tolerance;
    double cell = UNIQUE_CELL_TOLERANCES * tolerance;
    if (index.dims == 0 || tolerance == 0.0) {
        index.filing = UNIQUE_filing::exact;
    } else if (!(tolerance > 0.0)) {
        index.filing = UNIQUE_filing::never;
    } else if (!std::isfinite(cell)) {
        index.filing = UNIQUE_filing::scan;
    } else {
        index.filing = UNIQUE_filing::grid;
        for (int d = 0; d < index.dims; ++d) {
            double width = std::fmax(cell, std::fmax(magnitude[index.field[d]] * UNIQUE_CELL_SPAN, UNIQUE_CELL_FLOOR));
            index.inverse_cell[d] = 1.0 / width;
        }
    }
    if (index.filing == UNIQUE_filing::exact || index.filing == UNIQUE_filing::grid) {
        index.buckets.assign(size_t{1} << UNIQUE_FIRST_TABLE_BITS, UNIQUE_bucket{0, UNIQUE_NONE});
        index.home_shift = 32 - UNIQUE_FIRST_TABLE_BITS;
    }
}

// The comparison itself, field by field as the list search makes it.
bool unique_agrees(const UNIQUE_index &index, int32_t representative, const double *probe)
{
    const double *values = index.values.data() + static_cast<size_t>(representative) * index.dims;
    for (int d = 0; d < index.dims; ++d) {
        if (!(std::fabs(values[d] - probe[index.field[d]]) <= index.tolerance)) return false;
    }
    return true;
}

// The slot of the bucket of the tag, or of the free bucket where it would go.
size_t unique_slot(const UNIQUE_index &index, uint32_t tag)
{
    size_t mask = index.buckets.size() - 1;
    for (size_t slot = tag >> index.home_shift;; slot = (slot + 1) & mask) {
        const UNIQUE_bucket &bucket = index.buckets[slot];
        if (bucket.head == UNIQUE_NONE || bucket.tag == tag) return slot;
    }
}

// Files an existing representative at the head of its bucket. Keys that share
// a bucket by a hash collision share its chain; the chain stays newest first
// and the comparison tells them apart.
void unique_link(UNIQUE_index &index, int32_t representative)
{
    uint64_t key[UNIQUE_FIELD_COUNT];
    unique_key_of(index, index.values.data() + static_cast<size_t>(representative) * index.dims, key);
    uint32_t tag = unique_hash(key, index.dims);
    UNIQUE_bucket &bucket = index.buckets[unique_slot(index, tag)];
    if (bucket.head == UNIQUE_NONE) {
        bucket.tag = tag;
        ++index.used;
    }
    index.filed[static_cast<size_t>(representative)].older = bucket.head;
    bucket.head = representative;
}

// Doubles the table. Buckets move whole, chains and all, in slot order, so
// the new table is written almost in sequence.
void unique_grow(UNIQUE_index &index)
{
    std::vector<UNIQUE_bucket> old(index.buckets.size() * 2, UNIQUE_bucket{0, UNIQUE_NONE});
    old.swap(index.buckets);
    index.home_shift -= 1;
    size_t mask = index.buckets.size() - 1;
    for (const UNIQUE_bucket &bucket : old) {
        if (bucket.head == UNIQUE_NONE) continue;
        size_t slot = bucket.tag >> index.home_shift;
        while (index.buckets[slot].head != UNIQUE_NONE) slot = (slot + 1) & mask;
        index.buckets[slot] = bucket;
    }
}

// Follows one chain from its newest representative down to the first that
// agrees, stopping at representatives no newer than the best found so far.
void unique_search_chain(const UNIQUE_index &index, int32_t representative, const double *probe, UNIQUE_match &best)
{
    while (representative != UNIQUE_NONE) {
        const UNIQUE_representative &candidate = index.filed[static_cast<size_t>(representative)];
        if (candidate.created <= best.created) return;
        if (unique_agrees(index, representative, probe)) {
            best.created = candidate.created;
            best.group = candidate.group;
            return;
        }
        representative = candidate.older;
    }
}

// Calls visit(tag) for the bucket of every key under which a representative
// that agrees with the probe can be filed: the probe's exact values, or the
// grid cells within reach of it. Nothing, when no representative can agree.
template <class Visit>
void unique_for_each_bucket(const UNIQUE_index &index, const double *probe, Visit visit)
{
    uint64_t low[UNIQUE_FIELD_COUNT];
    if (index.filing == UNIQUE_filing::exact) {
        for (int d = 0; d < index.dims; ++d) {
            // A value that is not finite agrees with nothing at a finite tolerance.
            double value = probe[index.field[d]];
            if (!std::isfinite(value)) return;
            low[d] = unique_exact_key(value);
        }
        visit(unique_hash(low, index.dims));
        return;
    }
    if (index.filing != UNIQUE_filing::grid) return;
    uint64_t high[UNIQUE_FIELD_COUNT];
    unsigned straddled = 0;
    for (int d = 0; d < index.dims; ++d) {
        double value = probe[index.field[d]];
        if (!std::isfinite(value)) return;
        double scaled = unique_scaled(index, d, value);
        low[d] = unique_cell(scaled - UNIQUE_CELL_REACH);
        high[d] = unique_cell(scaled + UNIQUE_CELL_REACH);
        if (low[d] != high[d]) straddled |= 1u << d;
    }
    // Every combination of the lower and upper cell along the fields whose
    // reach crosses a cell border.
    for (unsigned pick = straddled;; pick = (pick - 1) & straddled) {
        uint64_t key[UNIQUE_FIELD_COUNT];
        for (int d = 0; d < index.dims; ++d) key[d] = (pick & (1u << d)) != 0 ? high[d] : low[d];
        visit(unique_hash(key, index.dims));
        if (pick == 0) return;
    }
}

// Raises best to the newest representative of the index that agrees with the
// probe, if one is newer than best.
void unique_search(const UNIQUE_index &index, const double *probe, UNIQUE_match &best)
{
    if (index.filing == UNIQUE_filing::scan) {
        unique_search_chain(index, index.scan_head, probe, best);
        return;
    }
    if (index.filed.empty()) return;
    unique_for_each_bucket(index, probe, [&](uint32_t tag) {
        unique_search_chain(index, index.buckets[unique_slot(index, tag)].head, probe, best);
    });
}

// Requests a cache line ahead of its use; a hint only.
inline void unique_prefetch(const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
    // An empty statement the compiler must keep: a function whose only work
    // is a prefetch would otherwise count as pure, and its calls be dropped.
    __asm__ volatile("" : : "r"(address));
#else
    (void)address;
#endif
}

// Requests the home slots of the buckets a probe will look at.
void unique_prefetch_buckets(const UNIQUE_index &index, const double *probe)
{
    if (index.filed.empty()) return;
    unique_for_each_bucket(index, probe,
                           [&](uint32_t tag) { unique_prefetch(&index.buckets[tag >> index.home_shift]); });
}

// Files a new representative with its creation number and the address of its
// group number. One that can agree with nothing is left out.
void unique_file(UNIQUE_index &index, const double *probe, int32_t created, int32_t *group)
{
    if (index.filing == UNIQUE_filing::never) return;
    for (int d = 0; d < index.dims; ++d) {
        double value = probe[index.field[d]];
        bool can_agree = std::isinf(index.tolerance) ? !std::isnan(value) : std::isfinite(value);
        if (!can_agree) return;
    }
    auto representative = static_cast<int32_t>(index.filed.size());
    for (int d = 0; d < index.dims; ++d) index.values.push_back(probe[index.field[d]]);
    index.filed.push_back(UNIQUE_representative{created, UNIQUE_NONE, group});
    if (index.filing == UNIQUE_filing::scan) {
        index.filed.back().older = index.scan_head;
        index.scan_head = representative;
        return;
    }
    unique_link(index, representative);
    if (index.used * 2 > index.buckets.size()) unique_grow(index);
}

// The largest finite magnitude of each field over the mesh's corners, which
// bounds the grid's cell numbers.
void unique_corner_magnitudes(MESH *mesh, double *magnitude)
{
    for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) magnitude[f] = 0.0;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            const double values[UNIQUE_FIELD_COUNT] = {vertex->position.x, vertex->position.y, vertex->position.z,
                                                       vertex->u, vertex->v};
            for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) {
                if (std::isfinite(values[f])) magnitude[f] = std::fmax(magnitude[f], std::fabs(values[f]));
            }
        });
    });
}

void unique_normal_magnitudes(MESH *mesh, double *magnitude)
{
    for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) magnitude[f] = 0.0;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        const double values[3] = {polygon->normal.x, polygon->normal.y, polygon->normal.z};
        for (int f = 0; f < 3; ++f) {
            if (std::isfinite(values[f])) magnitude[f] = std::fmax(magnitude[f], std::fabs(values[f]));
        }
    });
}

bool unique_needs_magnitudes(double tolerance)
{
    return tolerance > 0.0 && std::isfinite(UNIQUE_CELL_TOLERANCES * tolerance);
}

// The group number a match gives. A representative's own number changes only
// when the walk meets it a second time, which takes a polygon the mesh holds
// more than once; from the first polygon held more than once on, numbers are
// read from the representatives themselves, as the list search reads them.
int32_t unique_group_number(const UNIQUE_match &match, bool read_through)
{
    return read_through ? *match.group : match.created;
}

// ---- the walk, ahead of the lookups ------------------------------------------------
//
// Items (corners or polygons) are gathered in batches in walk order: the
// walk requests each item's own memory as it passes, then the bucket of every
// item of the batch is requested, then the items are settled one by one in
// walk order. Only settling has effects, so the result is that of settling
// each item as the walk reaches it; the memory waits overlap instead of
// adding up.
constexpr size_t UNIQUE_BATCH = 256;

template <class Item>
struct UNIQUE_batch {
    Item items[UNIQUE_BATCH];
    size_t count = 0;
};

template <class Item, class Hint, class Settle>
void unique_flush(UNIQUE_batch<Item> &batch, Hint hint, Settle settle)
{
    for (size_t i = 0; i < batch.count; ++i) hint(batch.items[i]);
    for (size_t i = 0; i < batch.count; ++i) settle(batch.items[i]);
    batch.count = 0;
}

template <class Item, class Hint, class Settle>
void unique_push(UNIQUE_batch<Item> &batch, const Item &item, Hint hint, Settle settle)
{
    batch.items[batch.count++] = item;
    if (batch.count == UNIQUE_BATCH) unique_flush(batch, hint, settle);
}

// ---- exact matching of positions ---------------------------------------------
//
// At tolerance 0, with positions alone compared, a corner agrees with a
// representative exactly when every compared coordinate equals the
// representative's and is finite (an infinity differs from itself by NaN).
// Equal coordinates have equal keys, -0.0 read as 0.0, so a key has at most
// one filed representative, and that one is the newest that agrees. A flat
// table maps the hash of a key to the group whose representative has it;
// the keys themselves sit in one array in group order, where the groups a
// corner meets again are usually still in the cache. With no compared field
// every key is empty and every corner joins the first group.

// One slot of a table: the key's 32-bit hash and the group filed under it.
struct UNIQUE_exact_slot {
    uint32_t tag;
    int32_t group;  // UNIQUE_NONE while the slot is free
};

struct UNIQUE_slot_release {
    void operator()(UNIQUE_exact_slot *slots) const { std::free(slots); }
};
using UNIQUE_slots = std::unique_ptr<UNIQUE_exact_slot[], UNIQUE_slot_release>;

// A table of count free slots, count a power of two. Lookups land all over a
// large table, so where the system offers them it lives in huge pages: one
// page fault and one translation entry per 2 MiB instead of per 4 KiB.
UNIQUE_slots unique_exact_slots(size_t count)
{
    size_t bytes = count * sizeof(UNIQUE_exact_slot);
    void *block = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t HUGE_PAGE = size_t{1} << 21;
    if (bytes >= HUGE_PAGE) {
        // A power of two of at least one huge page is a whole number of them.
        block = std::aligned_alloc(HUGE_PAGE, bytes);
        if (block != nullptr) madvise(block, bytes, MADV_HUGEPAGE);
    }
#endif
    if (block == nullptr) block = std::malloc(bytes);
    if (block == nullptr) MESH_report_fatal_error("MESH_build_unique_vertex_list: insufficient memory!");
    // All bits set: tag 0xffffffff and group UNIQUE_NONE.
    std::memset(block, 0xff, bytes);
    return UNIQUE_slots(static_cast<UNIQUE_exact_slot *>(block));
}

// The main table starts with 2^12 slots and doubles when half of them are used.
constexpr int UNIQUE_EXACT_FIRST_BITS = 12;
// Most corners repeat a position met shortly before: a small table of the
// groups met last, indexed by the low bits of the hash and overwritten freely,
// answers those from the cache without touching the main table.
constexpr int UNIQUE_RECENT_BITS = 14;

template <int Dims>
struct UNIQUE_exact_index {
    int field[3] = {};                              // position coordinate of each compared field
    UNIQUE_slots slots;                             // main table, 2^(32 - home_shift) slots
    int home_shift = 32 - UNIQUE_EXACT_FIRST_BITS;  // tag >> home_shift is a key's home slot
    size_t used = 0;                                // filed groups
    std::vector<UNIQUE_exact_slot> recent;          // groups met last, at tag & recent mask
    std::vector<uint64_t> keys;                     // Dims key words per group, in group order
};

// A corner of the walk with its key, read ahead of its settling.
template <int Dims>
struct UNIQUE_exact_corner {
    VERTEX *vertex;
    bool finite;      // every compared coordinate is finite
    uint32_t tag;     // hash of the key
    int32_t group;    // its group when the recent table knew it; else UNIQUE_NONE
    uint64_t key[Dims > 0 ? Dims : 1];
};

template <int Dims>
bool unique_exact_has_key(const UNIQUE_exact_index<Dims> &index, int32_t group, const uint64_t *key)
{
    const uint64_t *filed = index.keys.data() + static_cast<size_t>(group) * Dims;
    bool same = true;
    for (int d = 0; d < Dims; ++d) same = same && filed[d] == key[d];
    return same;
}

template <int Dims>
void unique_exact_grow(UNIQUE_exact_index<Dims> &index)
{
    size_t count = size_t{1} << (32 - index.home_shift);
    UNIQUE_slots old = unique_exact_slots(count * 2);
    old.swap(index.slots);
    index.home_shift -= 1;
    size_t mask = count * 2 - 1;
    for (size_t i = 0; i < count; ++i) {
        const UNIQUE_exact_slot &slot = old[i];
        if (slot.group == UNIQUE_NONE) continue;
        size_t at = slot.tag >> index.home_shift;
        while (index.slots[at].group != UNIQUE_NONE) at = (at + 1) & mask;
        index.slots[at] = slot;
    }
}

// Reads a corner's key and hash; unless the recent table knows its group,
// requests its home slot of the main table. A filed key keeps its group for
// the whole build, so what the recent table says now still holds when the
// corner is settled.
template <int Dims>
void unique_exact_read(const UNIQUE_exact_index<Dims> &index, UNIQUE_exact_corner<Dims> &corner)
{
    const double *position = &corner.vertex->position.x;
    bool finite = true;
    for (int d = 0; d < Dims; ++d) {
        double value = position[index.field[d]];
        finite = finite && std::isfinite(value);
        corner.key[d] = unique_exact_key(value);
    }
    corner.finite = finite;
    corner.tag = unique_hash(corner.key, Dims);
    corner.group = UNIQUE_NONE;
    if (!finite) return;
    const UNIQUE_exact_slot &recent = index.recent[corner.tag & (index.recent.size() - 1)];
    if (recent.tag == corner.tag && recent.group != UNIQUE_NONE &&
        unique_exact_has_key(index, recent.group, corner.key)) {
        corner.group = recent.group;
        return;
    }
    unique_prefetch(&index.slots[corner.tag >> index.home_shift]);
}

// The group of a filed key, or UNIQUE_NONE with at set to the free slot
// where it belongs.
template <int Dims>
int32_t unique_exact_find(const UNIQUE_exact_index<Dims> &index, const UNIQUE_exact_corner<Dims> &corner, size_t &at)
{
    const UNIQUE_exact_slot &recent = index.recent[corner.tag & (index.recent.size() - 1)];
    if (recent.tag == corner.tag && recent.group != UNIQUE_NONE &&
        unique_exact_has_key(index, recent.group, corner.key)) {
        return recent.group;
    }
    size_t mask = (size_t{1} << (32 - index.home_shift)) - 1;
    for (at = corner.tag >> index.home_shift;; at = (at + 1) & mask) {
        const UNIQUE_exact_slot &slot = index.slots[at];
        if (slot.group == UNIQUE_NONE) return UNIQUE_NONE;
        if (slot.tag == corner.tag && unique_exact_has_key(index, slot.group, corner.key)) return slot.group;
    }
}

// Gives the corner its group number: that of the representative with its
// key, or a new group with the corner as representative.
template <int Dims>
void unique_exact_settle(UNIQUE_exact_index<Dims> &index, const UNIQUE_exact_corner<Dims> &corner, int32_t &groups,
                         DLLIST *&list)
{
    VERTEX *vertex = corner.vertex;
    size_t at = 0;
    int32_t group = corner.group;
    if (group == UNIQUE_NONE && corner.finite) group = unique_exact_find(index, corner, at);
    if (group != UNIQUE_NONE) {
        index.recent[corner.tag & (index.recent.size() - 1)] = UNIQUE_exact_slot{corner.tag, group};
        vertex->index = group;
        return;
    }
    vertex->index = groups;
    list = DLLIST_add_entry(list, vertex);
    for (int d = 0; d < Dims; ++d) index.keys.push_back(corner.key[d]);
    if (corner.finite) {
        index.slots[at] = UNIQUE_exact_slot{corner.tag, groups};
        index.recent[corner.tag & (index.recent.size() - 1)] = UNIQUE_exact_slot{corner.tag, groups};
        ++index.used;
        if (index.used * 2 > (size_t{1} << (32 - index.home_shift))) unique_exact_grow(index);
    }
    ++groups;
}

// The unique vertex list at tolerance 0 with positions alone compared, in
// batches of corners: the walk requests each corner's coordinates, then the
// batch's keys are read and their slots requested, then the corners are
// settled in walk order. A filed representative meets only itself when its
// polygon is walked again, so its own number never changes and a group's
// number is the one it was created with, even in meshes that hold a polygon
// twice.
template <int Dims>
DLLIST *unique_exact_vertex_list(MESH *mesh, int32_t position_fields)
{
    UNIQUE_exact_index<Dims> index;
    int dims = 0;
    for (int f = 0; f < 3; ++f) {
        if ((position_fields & UNIQUE_FIELD_BITS[f]) != 0) index.field[dims++] = f;
    }
    index.slots = unique_exact_slots(size_t{1} << UNIQUE_EXACT_FIRST_BITS);
    index.recent.assign(size_t{1} << UNIQUE_RECENT_BITS, UNIQUE_exact_slot{0, UNIQUE_NONE});

    DLLIST *list = nullptr;
    int32_t groups = 0;
    FRAME_progress progress;
    UNIQUE_exact_corner<Dims> batch[UNIQUE_BATCH];
    size_t count = 0;
    auto flush = [&]() {
        for (size_t i = 0; i < count; ++i) unique_exact_read(index, batch[i]);
        for (size_t i = 0; i < count; ++i) {
            unique_exact_settle(index, batch[i], groups, list);
            progress.step();
        }
        count = 0;
    };
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            unique_prefetch(&vertex->position.z);
            batch[count].vertex = vertex;
            if (++count == UNIQUE_BATCH) flush();
        });
    });
    flush();
    return list;
}

DLLIST *unique_exact_vertex_list(MESH *mesh, int32_t position_fields)
{
    int dims = 0;
    for (int f = 0; f < 3; ++f) dims += (position_fields & UNIQUE_FIELD_BITS[f]) != 0 ? 1 : 0;
    switch (dims) {
    case 0:
        return unique_exact_vertex_list<0>(mesh, position_fields);
    case 1:
        return unique_exact_vertex_list<1>(mesh, position_fields);
    case 2:
        return unique_exact_vertex_list<2>(mesh, position_fields);
    default:
        return unique_exact_vertex_list<3>(mesh, position_fields);
    }
}

} // namespace

// ---- operations ---------------------------------------------------------------

void MESH_calculate_polygon_normals(MESH *mesh)
{
    // Nothing to calculate without a mesh; the operation reports nothing of its own.
    if (mesh == nullptr) return;
    FRAME_enter_operation("MESH_calculate_polygon_normals", "Calculating polygon normals...");
    MESH_for_each_polygon(mesh, [](POLYGON *polygon) { POLYGON_calculate_normal(polygon); });
    MESH_report_trace("\rout MESH_calculate_polygon_normals\n");
}

DLLIST *MESH_build_unique_vertex_list(MESH *mesh, int32_t match_fields, double tolerance)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_build_unique_vertex_list: input pointer is NULL.");
    MESH_report_clear_line();
    MESH_report_message("Building unique vertex list...");

    // Texture coordinates are compared only against representatives that carry
    // them, so those representatives are kept apart from the others.
    const int32_t position_fields = match_fields & (VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z);
    const int32_t texture_fields = match_fields & (VERTEX_FIELD_U | VERTEX_FIELD_V);
    // Positions alone at tolerance 0 (or nothing compared at all, where any
    // tolerance agrees) are matched by their exact values.
    if (texture_fields == 0 && (tolerance == 0.0 || position_fields == 0)) {
        return unique_exact_vertex_list(mesh, position_fields);
    }
    double magnitude[UNIQUE_FIELD_COUNT] = {};
    if (unique_needs_magnitudes(tolerance)) unique_corner_magnitudes(mesh, magnitude);
    UNIQUE_index untextured;
    UNIQUE_index textured;
    unique_configure(untextured, position_fields, tolerance, magnitude);
    if (texture_fields != 0) unique_configure(textured, position_fields | texture_fields, tolerance, magnitude);

    DLLIST *list = nullptr;
    int32_t groups = 0;
    bool read_through = false;
    FRAME_progress progress;
    struct Corner {
        VERTEX *vertex;
        bool held_twice;  // its polygon is held more than once
    };
    auto hint = [&](const Corner &corner) {
        const VERTEX *vertex = corner.vertex;
        const UNIQUE_probe probe = {vertex->position.x, vertex->position.y, vertex->position.z, vertex->u, vertex->v};
        unique_prefetch_buckets(untextured, probe);
        if (texture_fields != 0) unique_prefetch_buckets(textured, probe);
    };
    auto settle = [&](const Corner &corner) {
        VERTEX *vertex = corner.vertex;
        read_through = read_through || corner.held_twice;
        const UNIQUE_probe probe = {vertex->position.x, vertex->position.y, vertex->position.z, vertex->u, vertex->v};
        UNIQUE_match match;
        unique_search(untextured, probe, match);
        if (texture_fields != 0) unique_search(textured, probe, match);
        if (match.group != nullptr) {
            vertex->index = unique_group_number(match, read_through);
        } else {
            vertex->index = groups;
            list = DLLIST_add_entry(list, vertex);
            bool carries_texture = texture_fields != 0 && (vertex->attributes & VERTEX_ATTR_UV) != 0;
            unique_file(carries_texture ? textured : untextured, probe, groups, &vertex->index);
            ++groups;
        }
        progress.step();
    };
    UNIQUE_batch<Corner> batch;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        bool held_twice = polygon->references > 1;
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            unique_prefetch(&vertex->position.z);
            unique_prefetch(&vertex->v);
            unique_push(batch, Corner{vertex, held_twice}, hint, settle);
        });
    });
    unique_flush(batch, hint, settle);
    return list;
}

DLLIST *MESH_build_unique_normal_list(MESH *mesh, double tolerance)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_build_unique_normal_list: input pointer is NULL.");
    MESH_report_clear_line();
    MESH_report_message("Building unique normal list...");

    double magnitude[UNIQUE_FIELD_COUNT] = {};
    if (unique_needs_magnitudes(tolerance)) unique_normal_magnitudes(mesh, magnitude);
    UNIQUE_index normals;
    unique_configure(normals, VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z, tolerance, magnitude);

    DLLIST *list = nullptr;
    int32_t groups = 0;
    bool read_through = false;
    FRAME_progress progress;
    auto hint = [&](POLYGON *polygon) {
        const VECTOR *normal = &polygon->normal;
        const UNIQUE_probe probe = {normal->x, normal->y, normal->z, 0.0, 0.0};
        unique_prefetch_buckets(normals, probe);
    };
    auto settle = [&](POLYGON *polygon) {
        VECTOR *normal = &polygon->normal;
        read_through = read_through || polygon->references > 1;
        const UNIQUE_probe probe = {normal->x, normal->y, normal->z, 0.0, 0.0};
        UNIQUE_match match;
        unique_search(normals, probe, match);
        if (match.group != nullptr) {
            normal->index = unique_group_number(match, read_through);
        } else {
            normal->index = groups;
            list = DLLIST_add_entry(list, normal);
            unique_file(normals, probe, groups, &normal->index);
            ++groups;
        }
        progress.step();
    };
    UNIQUE_batch<POLYGON *> batch;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        unique_prefetch(&polygon->normal.y);
        unique_push(batch, polygon, hint, settle);
    });
    unique_flush(batch, hint, settle);
    return list;
}

DLLIST *MESH_build_unique_vertex_normal_list(MESH *mesh, DLLIST *unique_vertices)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: MESH pointer is NULL.");
    int32_t count = DLLIST_length(unique_vertices);
    if (count == 0) MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: invalid unique_vertex_list pointer.");
    auto *normals = static_cast<VECTOR *>(MEM_alloc(count, static_cast<int32_t>(sizeof(VECTOR))));
    if (normals == nullptr) MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: insufficient memory!");
    for (int32_t i = 0; i < count; ++i) VECTOR_initialize(&normals[i], 0.0, 0.0, 0.0);

    MESH_report_clear_line();
    MESH_report_message("Building unique vertex normal list...");
    FRAME_progress progress;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            if (vertex->index < 0 || vertex->index >= count) {
                MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: invalid unique vertex index!");
            }
            VECTOR *sum = &normals[vertex->index];
            VECTOR_add(sum, &polygon->normal, sum);
            ++sum->count;
            progress.step();
        });
    });

    DLLIST *list = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        VECTOR *normal = &normals[i];
        if (normal->count == 0) MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: unused vertex in list");
        normal->x /= normal->count;
        normal->y /= normal->count;
        normal->z /= normal->count;
        normal->count = 0;
        normal->index = i;
        list = DLLIST_add_entry(list, normal);
    }
    return list;
}
