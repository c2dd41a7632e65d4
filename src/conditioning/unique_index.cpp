// The index of representatives behind the unique lists: filing by exact
// values or by grid cells, and the search for the newest agreeing one.
#include "internal.h"
#include "conditioning/unique_index.h"

#include <cmath>
#include <cstring>

namespace {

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
constexpr int UNIQUE_FIRST_TABLE_BITS = 10;

// Buckets are told apart by their hash alone.
struct UNIQUE_tag_hasher {
    bool equal(uint32_t, int32_t) const { return true; }
};

// The exact key of one value: its bit pattern, with -0.0 read as 0.0 since
// the two agree at tolerance 0.
uint64_t unique_exact_key(double value)
{
    if (value == 0.0) value = 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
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

// The comparison itself, field by field as the list search makes it.
bool unique_agrees(const UNIQUE_index &index, int32_t representative, const double *probe)
{
    const double *values = index.values.data() + static_cast<size_t>(representative) * index.dims;
    for (int d = 0; d < index.dims; ++d) {
        if (!(std::fabs(values[d] - probe[index.field[d]]) <= index.tolerance)) return false;
    }
    return true;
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

// Calls visit(hash) for the bucket of every key under which a representative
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

} // namespace

UNIQUE_index::UNIQUE_index(const char *operation) : buckets(UNIQUE_FIRST_TABLE_BITS, operation) {}

bool unique_needs_magnitudes(double tolerance)
{
    return tolerance > 0.0 && std::isfinite(UNIQUE_CELL_TOLERANCES * tolerance);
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
}

void unique_search(const UNIQUE_index &index, const double *probe, UNIQUE_match &best)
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

void unique_prefetch_buckets(const UNIQUE_index &index, const double *probe)
{
    if (index.filed.empty()) return;
    unique_for_each_bucket(index, probe, [&](uint32_t hash) { index.buckets.prefetch(hash); });
}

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
