// The unique vertex list at tolerance 0 with positions alone compared.
//
// A corner then agrees with a representative exactly when every compared
// coordinate equals the representative's and is finite (an infinity differs
// from itself by NaN). Equal coordinates have equal keys, -0.0 read as 0.0,
// so a key has at most one filed representative, and that one is the newest
// that agrees. A flat table maps the hash of a key to the group whose
// representative has it; the keys themselves sit in one array in group
// order, where the groups a corner meets again are usually still in the
// cache. With no compared field every key is empty and every corner joins
// the first group.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "geometry/read_ahead.h"
#include "model/model.h"
#include "conditioning/conditioning.h"
#include "conditioning/unique_index.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char *OPERATION = "MESH_build_unique_vertex_list";

// The main table starts with 2^12 slots and doubles when half of them are used.
constexpr int UNIQUE_EXACT_FIRST_BITS = 12;
// Most corners repeat a position met shortly before: a small table of the
// groups met last, indexed by the low bits of the hash and overwritten freely,
// answers those from the cache without touching the main table.
constexpr int UNIQUE_RECENT_BITS = 14;
// Corners are read and settled in batches of this many.
constexpr size_t UNIQUE_EXACT_BATCH = 256;

// A corner of the walk with its key, read ahead of its settling.
template <int Dims>
struct UNIQUE_exact_corner {
    VERTEX *vertex;
    bool finite;   // every compared coordinate is finite
    uint32_t tag;  // hash of the key
    int32_t group; // its group when the recent table knew it; else UNIQUE_NONE
    uint64_t key[Dims > 0 ? Dims : 1];
};

template <int Dims>
struct UNIQUE_exact_index {
    int field[3] = {};                                    // position coordinate of each compared field
    HASH_table slots{UNIQUE_EXACT_FIRST_BITS, OPERATION}; // the group of each filed key
    std::vector<HASH_slot> recent;                        // groups met last, at tag & recent mask
    std::vector<uint64_t> keys;                           // Dims key words per group, in group order

    bool has_key(int32_t group, const uint64_t *key) const
    {
        const uint64_t *filed = keys.data() + static_cast<size_t>(group) * Dims;
        bool same = true;
        for (int d = 0; d < Dims; ++d) same = same && filed[d] == key[d];
        return same;
    }

    // The recent table's group for the corner, or UNIQUE_NONE.
    int32_t recent_group(const UNIQUE_exact_corner<Dims> &corner) const
    {
        const HASH_slot &slot = recent[corner.tag & (recent.size() - 1)];
        if (slot.hash == corner.tag && slot.value != HASH_FREE && has_key(slot.value, corner.key)) return slot.value;
        return UNIQUE_NONE;
    }

    // The main table tells keys apart by the keys filed under their group.
    bool equal(const UNIQUE_exact_corner<Dims> &corner, int32_t group) const { return has_key(group, corner.key); }
};

// Reads a corner's key and hash from its record. Reads nothing else, so
// helper threads can do it for corners ahead of the settling.
template <int Dims>
void exact_read(const int *field, UNIQUE_exact_corner<Dims> &corner)
{
    const double *position = &corner.vertex->position.x;
    bool finite = true;
    for (int d = 0; d < Dims; ++d) {
        double value = position[field[d]];
        finite = finite && std::isfinite(value);
        corner.key[d] = unique_exact_key(value);
    }
    corner.finite = finite;
    corner.tag = HASH_words(corner.key, Dims);
}

// Unless the recent table knows the corner's group, requests its home slot
// of the main table. A filed key keeps its group for the whole build, so
// what the recent table says now still holds when the corner is settled.
template <int Dims>
void exact_recall(const UNIQUE_exact_index<Dims> &index, UNIQUE_exact_corner<Dims> &corner)
{
    corner.group = UNIQUE_NONE;
    if (!corner.finite) return;
    corner.group = index.recent_group(corner);
    if (corner.group == UNIQUE_NONE) index.slots.prefetch(corner.tag);
}

// Gives corners their group numbers in walk order: that of the
// representative with their key, or a new group with the corner as
// representative.
template <int Dims>
class UNIQUE_exact_builder {
public:
    explicit UNIQUE_exact_builder(int32_t position_fields)
    {
        int dims = 0;
        for (int f = 0; f < 3; ++f) {
            if ((position_fields & UNIQUE_FIELD_BITS[f]) != 0) index_.field[dims++] = f;
        }
        index_.recent.assign(size_t{1} << UNIQUE_RECENT_BITS, HASH_slot{0, HASH_FREE});
    }

    const int *fields() const { return index_.field; }

    // Settles corners whose keys are read, a batch at a time: first every
    // corner of the batch is recalled, then they are settled in order.
    void settle(UNIQUE_exact_corner<Dims> *corners, size_t count)
    {
        for (size_t start = 0; start < count; start += UNIQUE_EXACT_BATCH) {
            size_t end = start + UNIQUE_EXACT_BATCH < count ? start + UNIQUE_EXACT_BATCH : count;
            for (size_t i = start; i < end; ++i) {
                exact_recall(index_, corners[i]);
                HASH_prefetch_for_write(&corners[i].vertex->index);
            }
            for (size_t i = start; i < end; ++i) {
                settle_one(corners[i]);
                progress_.step();
            }
        }
    }

    // Settles the corners of the polygons walked from node to stop (null for
    // the end of the list), reading their records here.
    void settle_walk(DLLIST *node, DLLIST *stop)
    {
        UNIQUE_exact_corner<Dims> batch[UNIQUE_EXACT_BATCH];
        size_t count = 0;
        for (; node != stop; node = node->next) {
            POLYGON_for_each_vertex(static_cast<POLYGON *>(node->entry), [&](VERTEX *vertex) {
                HASH_prefetch(&vertex->position.z);
                batch[count++].vertex = vertex;
                if (count == UNIQUE_EXACT_BATCH) {
                    for (size_t i = 0; i < count; ++i) exact_read(index_.field, batch[i]);
                    settle(batch, count);
                    count = 0;
                }
            });
        }
        for (size_t i = 0; i < count; ++i) exact_read(index_.field, batch[i]);
        settle(batch, count);
    }

    DLLIST *list() const { return list_; }

private:
    void settle_one(const UNIQUE_exact_corner<Dims> &corner)
    {
        VERTEX *vertex = corner.vertex;
        HASH_slot &recent = index_.recent[corner.tag & (index_.recent.size() - 1)];
        if (corner.finite) {
            int32_t group = corner.group != UNIQUE_NONE ? corner.group : index_.recent_group(corner);
            HASH_slot *slot = nullptr;
            if (group == UNIQUE_NONE) {
                slot = &index_.slots.probe(corner, corner.tag, index_);
                group = slot->value;
            }
            if (group != UNIQUE_NONE) {
                recent = HASH_slot{corner.tag, group};
                vertex->index = group;
                return;
            }
            index_.slots.fill(*slot, corner.tag, groups_);
            recent = HASH_slot{corner.tag, groups_};
        }
        vertex->index = groups_;
        list_ = DLLIST_add_entry(list_, vertex);
        for (int d = 0; d < Dims; ++d) index_.keys.push_back(corner.key[d]);
        ++groups_;
    }

    UNIQUE_exact_index<Dims> index_;
    DLLIST *list_ = nullptr;
    int32_t groups_ = 0;
    FRAME_progress progress_;
};

// The list: corners are settled in walk order, on large meshes while helper
// threads read the corners ahead. A filed representative meets only itself
// when its polygon is walked again, so its own number never changes and a
// group's number is the one it was created with, even in meshes that hold a
// polygon twice.
template <int Dims>
DLLIST *exact_vertex_list(MESH *mesh, int32_t position_fields)
{
    UNIQUE_exact_builder<Dims> builder(position_fields);
    unsigned readers = READ_AHEAD_readers(mesh);
    if (readers == 0) {
        builder.settle_walk(mesh->polygons, nullptr);
        return builder.list();
    }
    const int *fields = builder.fields();
    auto read = [fields](VERTEX *vertex, UNIQUE_exact_corner<Dims> &corner) {
        corner.vertex = vertex;
        exact_read(fields, corner);
    };
    READ_AHEAD<UNIQUE_exact_corner<Dims>, decltype(read)> ahead(mesh, readers, read, OPERATION);
    if (!ahead.running()) {
        builder.settle_walk(mesh->polygons, nullptr);
        return builder.list();
    }
    ahead.take_chunks([&builder](READ_AHEAD_chunk<UNIQUE_exact_corner<Dims>> &chunk) {
        builder.settle(chunk.corners, chunk.count);
        if (chunk.walked < chunk.polygons) {
            builder.settle_walk(chunk.nodes[chunk.walked], chunk.nodes[chunk.polygons - 1]->next);
        }
        return true;
    });
    return builder.list();
}

} // namespace

DLLIST *unique_exact_vertex_list(MESH *mesh, int32_t position_fields)
{
    int dims = 0;
    for (int f = 0; f < 3; ++f) dims += (position_fields & UNIQUE_FIELD_BITS[f]) != 0 ? 1 : 0;
    switch (dims) {
    case 0:
        return exact_vertex_list<0>(mesh, position_fields);
    case 1:
        return exact_vertex_list<1>(mesh, position_fields);
    case 2:
        return exact_vertex_list<2>(mesh, position_fields);
    default:
        return exact_vertex_list<3>(mesh, position_fields);
    }
}
