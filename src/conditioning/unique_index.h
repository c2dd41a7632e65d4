// The lookups behind the unique vertex and normal lists: an index of
// representatives that finds the newest one agreeing with a corner or normal,
// the batched walk that settles items in walk order, and the exact matching
// of positions at tolerance 0.
#pragma once

#include "internal.h"
#include "conditioning/open_hash.h"

#include <cstddef>
#include <cstdint>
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
constexpr int UNIQUE_FIELD_COUNT = 5;
constexpr int32_t UNIQUE_FIELD_BITS[UNIQUE_FIELD_COUNT] = {VERTEX_FIELD_X, VERTEX_FIELD_Y, VERTEX_FIELD_Z,
                                                           VERTEX_FIELD_U, VERTEX_FIELD_V};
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

    explicit UNIQUE_index(const char *operation);
};

// Sets up the index for the match fields and tolerance; magnitude holds the
// largest finite magnitude of each field over the items, which bounds the
// grid's cell numbers.
void unique_configure(UNIQUE_index &index, int32_t fields, double tolerance, const double *magnitude);
// Whether unique_configure needs the magnitudes for this tolerance.
bool unique_needs_magnitudes(double tolerance);
// Raises best to the newest representative of the index that agrees with the
// probe, if one is newer than best.
void unique_search(const UNIQUE_index &index, const double *probe, UNIQUE_match &best);
// Requests the buckets a probe will look at.
void unique_prefetch_buckets(const UNIQUE_index &index, const double *probe);
// Files a new representative with its creation number and the address of its
// group number. One that can agree with nothing is left out.
void unique_file(UNIQUE_index &index, const double *probe, int32_t created, int32_t *group);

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
    const void *record;  // what the reader reads the item's values from
    void *entry;         // the list entry when it starts a group
    int32_t *group;      // the field that takes its group number
    bool held_twice;     // its polygon is held more than once
    int filing;          // the index a new representative is filed in
    UNIQUE_probe probe;  // its values, once read
};

// Settles items in walk order against up to two indexes and builds the list.
// Read is called as read(item) and fills item.probe and item.filing.
template <class Read>
class UNIQUE_builder {
  public:
    UNIQUE_builder(UNIQUE_index *const *indexes, int count, Read read) : indexes_(indexes), count_(count), read_(read)
    {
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
            read_(batch_[i]);
            for (int k = 0; k < count_; ++k) unique_prefetch_buckets(*indexes_[k], batch_[i].probe);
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
        UNIQUE_match match;
        for (int k = 0; k < count_; ++k) unique_search(*indexes_[k], item.probe, match);
        if (match.group != nullptr) {
            *item.group = read_through_ ? *match.group : match.created;
        } else {
            *item.group = groups_;
            list_ = DLLIST_add_entry(list_, item.entry);
            unique_file(*indexes_[item.filing], item.probe, groups_, item.group);
            ++groups_;
        }
        progress_.step();
    }

    UNIQUE_index *const *indexes_;
    int count_;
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
