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
#include "internal.h"
#include "conditioning/unique_index.h"

#include "conditioning/scratch.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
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

// The key of one coordinate: its bit pattern, with -0.0 read as 0.0 since
// the two agree at tolerance 0.
uint64_t exact_key(double value)
{
    if (value == 0.0) value = 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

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
    int field[3] = {};                                   // position coordinate of each compared field
    HASH_table slots{UNIQUE_EXACT_FIRST_BITS, OPERATION}; // the group of each filed key
    std::vector<HASH_slot> recent;                       // groups met last, at tag & recent mask
    std::vector<uint64_t> keys;                          // Dims key words per group, in group order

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
        corner.key[d] = exact_key(value);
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

// ---- reading ahead on helper threads -----------------------------------------
//
// Walking the list and the rings is a chain of dependent loads from record to
// record, so on large meshes helper threads do it ahead of the settling: one
// walks the polygon list and hands out its nodes in chunks, the others walk
// the rings of each chunk's polygons and read their corners' keys, while this
// thread settles the corners in walk order. The helpers only read the
// records and write their own chunk slots, which are allocated before they
// start; the settling, and with it every effect and every byte of progress,
// stays on this thread and in walk order.

// Polygons are handed out in chunks of this many; a chunk's slot holds this
// many corners, and the polygons that do not fit are walked by the settling
// thread itself.
constexpr size_t UNIQUE_CHUNK_POLYGONS = 2048;
constexpr size_t UNIQUE_CHUNK_CORNERS = 4 * UNIQUE_CHUNK_POLYGONS;
// Meshes with fewer corners than this are walked on this thread alone.
constexpr size_t UNIQUE_THREADED_CORNERS = 8 * UNIQUE_CHUNK_CORNERS;
constexpr unsigned UNIQUE_MOST_READERS = 3;
// Chunk slots in all.
constexpr size_t UNIQUE_SLOTS = 16;
constexpr size_t UNIQUE_LAST = SIZE_MAX;

template <int Dims>
struct UNIQUE_chunk_slot {
    std::atomic<size_t> listed{0}; // the number of the chunk whose nodes it holds, plus one
    std::atomic<size_t> ready{0};  // the number of the chunk whose corners it holds, plus one
    size_t polygons = 0;           // nodes listed
    size_t count = 0;              // corners read
    size_t walked = 0;             // polygons whose corners were read
    DLLIST *nodes[UNIQUE_CHUNK_POLYGONS] = {};
    UNIQUE_exact_corner<Dims> *corners = nullptr;
};

template <int Dims>
class UNIQUE_read_ahead {
  public:
    UNIQUE_read_ahead(DLLIST *polygons, const int *fields, unsigned readers)
        : first_(polygons), fields_(fields), slots_(new UNIQUE_chunk_slot<Dims>[UNIQUE_SLOTS]),
          corners_(static_cast<UNIQUE_exact_corner<Dims> *>(
              SCRATCH_allocate(UNIQUE_SLOTS * UNIQUE_CHUNK_CORNERS, sizeof(UNIQUE_exact_corner<Dims>), OPERATION)))
    {
        for (size_t s = 0; s < UNIQUE_SLOTS; ++s) slots_[s].corners = corners_.get() + s * UNIQUE_CHUNK_CORNERS;
        // Without the list walker nothing is read ahead; a reader that cannot
        // be started leaves its share to the others.
        try {
            threads_.emplace_back([this] { list(); });
            for (unsigned r = 0; r < readers; ++r) threads_.emplace_back([this] { read(); });
        } catch (const std::system_error &) {
            if (threads_.size() < 2) stop();
        }
    }

    ~UNIQUE_read_ahead() { stop(); }

    bool running() const { return threads_.size() >= 2; }

    // Waits for chunk k; null once the list has no chunk k.
    UNIQUE_chunk_slot<Dims> *wait(size_t k)
    {
        UNIQUE_chunk_slot<Dims> &slot = slots_[k % UNIQUE_SLOTS];
        while (slot.ready.load(std::memory_order_acquire) != k + 1) {
            if (k >= chunks_.load(std::memory_order_acquire)) return nullptr;
            std::this_thread::yield();
        }
        return &slot;
    }

    // Gives chunk k's slot back for the chunk UNIQUE_SLOTS later.
    void release(size_t k) { settled_.store(k + 1, std::memory_order_release); }

  private:
    void stop()
    {
        stop_.store(true);
        for (std::thread &thread : threads_) thread.join();
        threads_.clear();
    }

    // Waits until chunk k may use its slot; false when told to stop.
    bool wait_for_slot(size_t k)
    {
        while (k >= settled_.load(std::memory_order_acquire) + UNIQUE_SLOTS) {
            if (stop_.load()) return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The list walker: fills each chunk's slot with its polygons' nodes.
    void list()
    {
        DLLIST *node = first_;
        size_t k = 0;
        for (; node != nullptr; ++k) {
            if (!wait_for_slot(k)) return;
            UNIQUE_chunk_slot<Dims> &slot = slots_[k % UNIQUE_SLOTS];
            size_t n = 0;
            for (; n < UNIQUE_CHUNK_POLYGONS && node != nullptr; node = node->next) slot.nodes[n++] = node;
            slot.polygons = n;
            slot.listed.store(k + 1, std::memory_order_release);
        }
        chunks_.store(k, std::memory_order_release);
    }

    // A ring reader: reads the corners of each chunk it takes, stopping
    // before the first polygon whose ring does not fit.
    void read()
    {
        for (;;) {
            size_t k = next_.fetch_add(1);
            UNIQUE_chunk_slot<Dims> &slot = slots_[k % UNIQUE_SLOTS];
            while (slot.listed.load(std::memory_order_acquire) != k + 1) {
                if (stop_.load() || k >= chunks_.load(std::memory_order_acquire)) return;
                std::this_thread::yield();
            }
            size_t count = 0;
            size_t p = 0;
            for (; p < slot.polygons; ++p) {
                size_t start = count;
                bool fits = true;
                POLYGON_for_each_vertex(static_cast<POLYGON *>(slot.nodes[p]->entry), [&](VERTEX *vertex) {
                    if (!fits) return;
                    if (count == UNIQUE_CHUNK_CORNERS) {
                        fits = false;
                        return;
                    }
                    UNIQUE_exact_corner<Dims> &corner = slot.corners[count++];
                    corner.vertex = vertex;
                    exact_read(fields_, corner);
                });
                if (!fits) {
                    count = start;
                    break;
                }
            }
            slot.count = count;
            slot.walked = p;
            slot.ready.store(k + 1, std::memory_order_release);
        }
    }

    DLLIST *first_;
    const int *fields_;
    std::unique_ptr<UNIQUE_chunk_slot<Dims>[]> slots_;
    std::unique_ptr<UNIQUE_exact_corner<Dims>[], SCRATCH_release> corners_;
    std::atomic<size_t> next_{0};
    std::atomic<size_t> settled_{0};
    std::atomic<size_t> chunks_{UNIQUE_LAST};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The number of ring readers for a mesh of at least this many corners.
unsigned unique_readers(MESH *mesh)
{
    unsigned cores = std::thread::hardware_concurrency();
    if (cores <= 2) return cores <= 1 ? 0 : 1;
    // Small meshes are not worth the threads: count their corners up to the limit.
    size_t corners = 0;
    for (DLLIST *node = mesh->polygons; node != nullptr && corners < UNIQUE_THREADED_CORNERS; node = node->next) {
        POLYGON_for_each_vertex(static_cast<POLYGON *>(node->entry), [&](VERTEX *) { ++corners; });
    }
    if (corners < UNIQUE_THREADED_CORNERS) return 0;
    return cores - 2 < UNIQUE_MOST_READERS ? cores - 2 : UNIQUE_MOST_READERS;
}

// The list: corners are settled in walk order, on large meshes while helper
// threads read the corners ahead. A filed representative meets only itself
// when its polygon is walked again, so its own number never changes and a
// group's number is the one it was created with, even in meshes that hold a
// polygon twice.
template <int Dims>
DLLIST *exact_vertex_list(MESH *mesh, int32_t position_fields)
{
    UNIQUE_exact_builder<Dims> builder(position_fields);
    unsigned readers = unique_readers(mesh);
    if (readers == 0) {
        builder.settle_walk(mesh->polygons, nullptr);
        return builder.list();
    }
    UNIQUE_read_ahead<Dims> ahead(mesh->polygons, builder.fields(), readers);
    if (!ahead.running()) {
        builder.settle_walk(mesh->polygons, nullptr);
        return builder.list();
    }
    for (size_t k = 0;; ++k) {
        UNIQUE_chunk_slot<Dims> *slot = ahead.wait(k);
        if (slot == nullptr) break;
        builder.settle(slot->corners, slot->count);
        if (slot->walked < slot->polygons) {
            builder.settle_walk(slot->nodes[slot->walked], slot->nodes[slot->polygons - 1]->next);
        }
        ahead.release(k);
    }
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
