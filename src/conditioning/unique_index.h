// The lookups behind the unique vertex and normal lists: an index of
// representatives that finds the newest one agreeing with a corner or normal,
// the batched walk that settles items in walk order, and the exact matching
// of positions at tolerance 0.
#pragma once

#include "base/base.h"
#include "base/open_hash.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "conditioning/conditioning.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
constexpr int UNIQUE_FIELD_COUNT = VERTEX_FIELD_COUNT;
inline constexpr const int32_t (&UNIQUE_FIELD_BITS)[UNIQUE_FIELD_COUNT] = VERTEX_FIELD_BITS;
using UNIQUE_probe = double[UNIQUE_FIELD_COUNT];

constexpr int32_t UNIQUE_NONE = -1;

// How an index files its representatives.
enum class UNIQUE_filing {
    exact, // tolerance 0 or no compared field: one bucket per value set
    grid,  // finite positive tolerance: one bucket per grid cell
    scan,  // a tolerance too large for a grid: one chain of all representatives
    never  // a negative or NaN tolerance: nothing agrees, nothing is filed
};

// One filed representative.
struct UNIQUE_representative {
    int32_t created; // its group number when created: newer representatives have higher ones
    int32_t older;   // next older representative of the same bucket or scan chain
    int32_t *group;  // the index field where it keeps its group number
};

// The newest agreeing representative found so far.
struct UNIQUE_match {
    int32_t created = UNIQUE_NONE;
    int32_t *group = nullptr;
};

// A table starts with 2^10 buckets and doubles when half of them are used.
constexpr int UNIQUE_FIRST_TABLE_BITS = 10;

// The representatives that compare one set of fields. Buckets are known by
// the 32-bit hash of their key alone: keys that share a hash share a chain,
// and the comparison tells them apart.
struct UNIQUE_index {
    int dims = 0;                       // number of compared fields
    int field[UNIQUE_FIELD_COUNT] = {}; // probe position of each compared field
    UNIQUE_filing filing = UNIQUE_filing::exact;
    double tolerance = 0.0;
    double inverse_cell[UNIQUE_FIELD_COUNT] = {}; // grid: cells per unit along each field
    std::vector<double> values;                   // dims values per filed representative
    std::vector<UNIQUE_representative> filed;     // the representatives, oldest first
    HASH_table buckets;                           // newest representative of each bucket (exact, grid)
    int32_t scan_head = UNIQUE_NONE;              // newest representative (scan)

    explicit UNIQUE_index(const char *operation) : buckets(UNIQUE_FIRST_TABLE_BITS, operation) {}
};


// Grid cells are at least this many tolerances wide.
constexpr double UNIQUE_CELL_TOLERANCES = 8.0;
// Cells are at least this fraction of the largest magnitude of their field,
// so scaled coordinates stay below 2^40 and rounding moves them by less than
// 2^-11 of a cell.
constexpr double UNIQUE_CELL_SPAN = 1.0 / 1099511627776.0; // 2^-40
// Cells are never narrower than this, so their inverse stays finite.
constexpr double UNIQUE_CELL_FLOOR = 9.332636185032189e-302; // 2^-1000
// Scaled coordinates are shifted by half a cell, so values on a lattice of
// the cell width (whole numbers, say) fall inside cells, not on their borders.
constexpr double UNIQUE_CELL_SHIFT = 0.5;
// A corner within tolerance of a representative lies within an eighth of a
// cell of it, plus rounding; this reach covers both, so the cells of all
// possible matches lie within the reach on either side of the corner.
constexpr double UNIQUE_CELL_REACH = 0.125 + 0.0078125;

// A table starts with 2^10 buckets and doubles when half of them are used.

// Buckets are told apart by their hash alone.
struct UNIQUE_tag_hasher {
    bool equal(uint32_t, int32_t) const { return true; }
};

// The exact key of one value: its bit pattern, with -0.0 read as 0.0 since
// the two agree at tolerance 0.
inline uint64_t unique_exact_key(double value)
{
    if (value == 0.0) value = 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A value in cells of the index's grid along compared field d.
inline double unique_scaled(const UNIQUE_index &index, int d, double value)
{
    return value * index.inverse_cell[d] + UNIQUE_CELL_SHIFT;
}

inline uint64_t unique_cell(double scaled)
{
    return static_cast<uint64_t>(static_cast<int64_t>(std::floor(scaled)));
}

// The key of a representative's values under the index's filing.
inline void unique_key_of(const UNIQUE_index &index, const double *values, uint64_t *key)
{
    for (int d = 0; d < index.dims; ++d) {
        if (index.filing == UNIQUE_filing::grid) {
            key[d] = unique_cell(unique_scaled(index, d, values[d]));
        } else {
            key[d] = unique_exact_key(values[d]);
        }
    }
}

// The comparison itself, field by field as the list search makes it.
inline bool unique_agrees(const UNIQUE_index &index, int32_t representative, const double *probe)
{
    const double *values = index.values.data() + static_cast<size_t>(representative) * index.dims;
    for (int d = 0; d < index.dims; ++d) {
        if (!(std::fabs(values[d] - probe[index.field[d]]) <= index.tolerance)) return false;
    }
    return true;
}

// Follows one chain from its newest representative down to the first that
// agrees, stopping at representatives no newer than the best found so far.
inline void unique_search_chain(const UNIQUE_index &index, int32_t representative, const double *probe,
                                UNIQUE_match &best)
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

// Calls visit(hash) for the bucket of every key under which a representative
// that agrees with the probe can be filed: the probe's exact values, or the
// grid cells within reach of it. Nothing, when no representative can agree.
template <class Visit>
inline void unique_for_each_bucket(const UNIQUE_index &index, const double *probe, Visit visit)
{
    uint64_t low[UNIQUE_FIELD_COUNT];
    if (index.filing == UNIQUE_filing::exact) {
        for (int d = 0; d < index.dims; ++d) {
            // A value that is not finite agrees with nothing at a finite tolerance.
            double value = probe[index.field[d]];
            if (!std::isfinite(value)) return;
            low[d] = unique_exact_key(value);
        }
        visit(HASH_words(low, index.dims));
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
        visit(HASH_words(key, index.dims));
        if (pick == 0) return;
    }
}

// Whether unique_configure needs the magnitudes for this tolerance.
inline bool unique_needs_magnitudes(double tolerance)
{
    return tolerance > 0.0 && std::isfinite(UNIQUE_CELL_TOLERANCES * tolerance);
}

// Sets up the index for the match fields and tolerance; magnitude holds the
// largest finite magnitude of each field over the items, which bounds the
// grid's cell numbers.
inline void unique_configure(UNIQUE_index &index, int32_t fields, double tolerance, const double *magnitude)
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
}

// Raises best to the newest representative of the index that agrees with the
// probe, if one is newer than best.
inline void unique_search(const UNIQUE_index &index, const double *probe, UNIQUE_match &best)
{
    if (index.filing == UNIQUE_filing::scan) {
        unique_search_chain(index, index.scan_head, probe, best);
        return;
    }
    if (index.filed.empty()) return;
    unique_for_each_bucket(index, probe, [&](uint32_t hash) {
        unique_search_chain(index, index.buckets.probe(hash, hash, UNIQUE_tag_hasher{}).value, probe, best);
    });
}

// Requests the buckets a probe will look at.
inline void unique_prefetch_buckets(const UNIQUE_index &index, const double *probe)
{
    if (index.filed.empty()) return;
    unique_for_each_bucket(index, probe, [&](uint32_t hash) { index.buckets.prefetch(hash); });
}

// Files a new representative with its creation number and the address of its
// group number. One that can agree with nothing is left out.
inline void unique_file(UNIQUE_index &index, const double *probe, int32_t created, int32_t *group)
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
    // A new representative heads its bucket's chain, newest first.
    uint64_t key[UNIQUE_FIELD_COUNT];
    unique_key_of(index, index.values.data() + static_cast<size_t>(representative) * index.dims, key);
    uint32_t hash = HASH_words(key, index.dims);
    HASH_slot &bucket = index.buckets.probe(hash, hash, UNIQUE_tag_hasher{});
    index.filed.back().older = bucket.value;
    if (bucket.value == HASH_FREE) {
        index.buckets.fill(bucket, hash, representative);
    } else {
        bucket.value = representative;
    }
}

// ---- the walk, ahead of the lookups ------------------------------------------
//
// Items (corners or polygon normals) are gathered in batches in walk order:
// the walk requests each item's record as it passes, then every item of the
// batch reads its values and requests its buckets, then the items are settled
// one by one in walk order. Only settling has effects, so the result is that
// of settling each item as the walk reaches it; the memory waits overlap
// instead of adding up.

// One item of the walk.
struct UNIQUE_item {
    const void *record; // what the reader reads the item's values from
    void *entry;        // the list entry when it starts a group
    int32_t *group;     // the field that takes its group number
    bool held_twice;    // its polygon is held more than once
};

// Settles items in walk order against Count indexes and builds the list.
// Read is called as read(record, probe): it fills the probe with the
// record's values and returns the index a new representative is filed in.
template <int Count, class Read>
class UNIQUE_builder {
public:
    UNIQUE_builder(UNIQUE_index *const (&indexes)[Count], Read read) : read_(read)
    {
        for (int k = 0; k < Count; ++k) indexes_[k] = indexes[k];
    }

    void push(const UNIQUE_item &item)
    {
        batch_[size_++] = item;
        if (size_ == BATCH) flush();
    }

    // Settles what is left and returns the list, newest group first.
    DLLIST *finish()
    {
        flush();
        return list_;
    }

private:
    static constexpr std::size_t BATCH = 256;

    void flush()
    {
        for (std::size_t i = 0; i < size_; ++i) {
            UNIQUE_probe probe;
            read_(batch_[i].record, probe);
            for (int k = 0; k < Count; ++k) unique_prefetch_buckets(*indexes_[k], probe);
        }
        for (std::size_t i = 0; i < size_; ++i) settle(batch_[i]);
        size_ = 0;
    }

    // A representative's own number changes only when the walk meets it a
    // second time, which takes a polygon the mesh holds more than once; from
    // the first polygon held more than once on, numbers are read from the
    // representatives themselves, as the list search reads them.
    void settle(const UNIQUE_item &item)
    {
        read_through_ = read_through_ || item.held_twice;
        UNIQUE_probe probe;
        int filing = read_(item.record, probe);
        UNIQUE_match match;
        for (int k = 0; k < Count; ++k) unique_search(*indexes_[k], probe, match);
        if (match.group != nullptr) {
            *item.group = read_through_ ? *match.group : match.created;
        } else {
            *item.group = groups_;
            list_ = DLLIST_add_entry(list_, item.entry);
            unique_file(*indexes_[filing], probe, groups_, item.group);
            ++groups_;
        }
        progress_.step();
    }

    UNIQUE_index *indexes_[Count];
    Read read_;
    UNIQUE_item batch_[BATCH];
    std::size_t size_ = 0;
    DLLIST *list_ = nullptr;
    int32_t groups_ = 0;
    bool read_through_ = false;
    FRAME_progress progress_;
};

// ---- exact matching of positions ---------------------------------------------

// The unique vertex list when positions alone are compared at tolerance 0
// (or nothing is compared at all): the same list and numbers as the index,
// through a flat table of exact keys.
DLLIST *unique_exact_vertex_list(MESH *mesh, int32_t position_fields);
