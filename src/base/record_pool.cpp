// The record pools. Each size class (multiples of 8 bytes up to
// MEM_POOL_LARGEST) owns slabs: blocks of MEM_pool_slab_bytes() aligned to
// their own size, so the slab of a record is its address rounded down. A
// slab begins with its header; its records follow. Records are handed out
// from the slab's list of released records first, else from its part never
// used; memory straight from the system is zero already, anything else is
// cleared when handed out. A slab whose records are all released goes back
// to the system, except one per class, kept so that a caller making and
// destroying one record in a loop does not map and unmap a slab each time.
//
// Which addresses are slabs is recorded in a two-level bit map indexed by
// the slab number (address / slab size), so MEM_free tells a pooled record
// from a C heap block in constant time without reading the block itself.
//
// Linux: slabs are 2 MiB anonymous mappings, filled with pages when mapped:
// transparent huge pages, so a load touches one page per 2 MiB instead of
// one per 4 KiB, unless the system is slow to hand them out just now
// (page_choice.h).
// Windows: slabs are 64 KiB blocks from VirtualAlloc, aligned and zeroed by
// the system.
#include "base/record_pool.h"

#include "base/page_choice.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#if !defined(_WIN32)
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POLYMESH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define POLYMESH_ASAN 1
#endif

namespace {

#if defined(_WIN32)
constexpr unsigned SLAB_SHIFT = 16;
#else
constexpr unsigned SLAB_SHIFT = 21;
#endif
constexpr size_t SLAB_BYTES = size_t(1) << SLAB_SHIFT;
constexpr uintptr_t SLAB_MASK = ~(uintptr_t(SLAB_BYTES) - 1);
constexpr size_t GRAIN = 8;
constexpr size_t CLASSES = MEM_POOL_LARGEST / GRAIN;
// Records start one cache line into the slab, after the header.
constexpr size_t RECORDS_OFFSET = 64;

// ---- system blocks ------------------------------------------------------

#if defined(_WIN32)
void *map_slab()
{
    // VirtualAlloc hands out zeroed blocks on 64 KiB boundaries.
    return VirtualAlloc(nullptr, SLAB_BYTES, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_slab(void *slab)
{
    VirtualFree(slab, 0, MEM_RELEASE);
}
#else
void *map_anonymous(size_t bytes)
{
    void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

PAGE_choice page_choice;
// False once the system has refused to fill a slab ahead of use (before
// Linux 5.14): slabs then take huge pages as advice only, filled as touched.
bool can_fill_ahead = true;

// Gives a new slab its pages now, huge or small as page_choice says, and
// times it. Advice only: without huge pages the slab works the same.
void fill_with_pages(void *block)
{
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
    if (can_fill_ahead) {
        bool huge = page_choice.next_is_huge();
        auto start = std::chrono::steady_clock::now();
        if (huge) madvise(block, SLAB_BYTES, MADV_HUGEPAGE);
        if (madvise(block, SLAB_BYTES, MADV_POPULATE_WRITE) == 0) {
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            page_choice.record(huge, took.count(), static_cast<double>(SLAB_BYTES));
            return;
        }
        can_fill_ahead = false;
        if (huge) return;
    }
#endif
#if defined(MADV_HUGEPAGE)
    madvise(block, SLAB_BYTES, MADV_HUGEPAGE);
#endif
}

void *map_slab()
{
    // New mappings usually land right below the last one, which is aligned
    // already; otherwise map twice the size and give back what lies outside
    // one aligned slab.
    void *block = map_anonymous(SLAB_BYTES);
    if (block == nullptr) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    if ((start & ~SLAB_MASK) != 0) {
        munmap(block, SLAB_BYTES);
        block = map_anonymous(2 * SLAB_BYTES);
        if (block == nullptr) return nullptr;
        start = reinterpret_cast<uintptr_t>(block);
        uintptr_t aligned = (start + SLAB_BYTES - 1) & SLAB_MASK;
        if (aligned > start) munmap(block, aligned - start);
        uintptr_t tail = start + 2 * SLAB_BYTES - (aligned + SLAB_BYTES);
        if (tail > 0) munmap(reinterpret_cast<void *>(aligned + SLAB_BYTES), tail);
        block = reinterpret_cast<void *>(aligned);
    }
    fill_with_pages(block);
    return block;
}

void unmap_slab(void *slab)
{
    munmap(slab, SLAB_BYTES);
}
#endif

// ---- which addresses are slabs ------------------------------------------

constexpr unsigned ADDRESS_BITS = sizeof(void *) == 8 ? 48 : 32;
constexpr unsigned INDEX_BITS = ADDRESS_BITS - SLAB_SHIFT;
constexpr unsigned LEAF_BITS = INDEX_BITS < 14 ? INDEX_BITS : 14;
constexpr unsigned TOP_BITS = INDEX_BITS - LEAF_BITS;

struct SlabLeaf {
    uint32_t slabs; // bits set
    uint64_t bits[(size_t(1) << LEAF_BITS) / 64];
};
SlabLeaf *slab_leaves[size_t(1) << TOP_BITS];

bool slab_known(uintptr_t base)
{
    uintptr_t index = base >> SLAB_SHIFT;
    if ((index >> INDEX_BITS) != 0) return false;
    const SlabLeaf *leaf = slab_leaves[index >> LEAF_BITS];
    if (leaf == nullptr) return false;
    uintptr_t bit = index & ((uintptr_t(1) << LEAF_BITS) - 1);
    return ((leaf->bits[bit / 64] >> (bit % 64)) & 1) != 0;
}

// False when the address lies beyond the map or its leaf cannot be made.
bool note_slab(uintptr_t base)
{
    uintptr_t index = base >> SLAB_SHIFT;
    if ((index >> INDEX_BITS) != 0) return false;
    SlabLeaf *&leaf = slab_leaves[index >> LEAF_BITS];
    if (leaf == nullptr) leaf = static_cast<SlabLeaf *>(std::calloc(1, sizeof(SlabLeaf)));
    if (leaf == nullptr) return false;
    uintptr_t bit = index & ((uintptr_t(1) << LEAF_BITS) - 1);
    leaf->bits[bit / 64] |= uint64_t(1) << (bit % 64);
    ++leaf->slabs;
    return true;
}

void forget_slab(uintptr_t base)
{
    uintptr_t index = base >> SLAB_SHIFT;
    SlabLeaf *&leaf = slab_leaves[index >> LEAF_BITS];
    uintptr_t bit = index & ((uintptr_t(1) << LEAF_BITS) - 1);
    leaf->bits[bit / 64] &= ~(uint64_t(1) << (bit % 64));
    if (--leaf->slabs == 0) {
        std::free(leaf);
        leaf = nullptr;
    }
}

// ---- slabs and classes --------------------------------------------------

struct Slab {
    Slab *prev; // neighbours in the class's list of slabs with room
    Slab *next;
    char *released;    // released records, each holding the next one's address
    uint32_t size;     // bytes of each record
    uint32_t capacity; // records the slab holds
    uint32_t used;     // records handed out and not released
    uint32_t touched;  // records [0, touched) have been handed out before
    bool dirty;        // records from touched on held earlier records too
};
static_assert(sizeof(Slab) <= RECORDS_OFFSET, "the slab header fits before the records");

struct SizeClass {
    Slab *with_room; // slabs with a free record, most recently freed into first
    Slab *spare;     // the one empty slab kept, or null
};
SizeClass classes[CLASSES];
MEM_pool_usage usage;

char *records_of(Slab *slab)
{
    return reinterpret_cast<char *>(slab) + RECORDS_OFFSET;
}

void push_room(SizeClass &size_class, Slab *slab)
{
    slab->prev = nullptr;
    slab->next = size_class.with_room;
    if (slab->next != nullptr) slab->next->prev = slab;
    size_class.with_room = slab;
}

void drop_room(SizeClass &size_class, Slab *slab)
{
    if (slab->prev != nullptr) slab->prev->next = slab->next;
    if (slab->next != nullptr) slab->next->prev = slab->prev;
    if (size_class.with_room == slab) size_class.with_room = slab->next;
    slab->prev = slab->next = nullptr;
}

Slab *new_slab(size_t size)
{
    void *block = map_slab();
    if (block == nullptr) return nullptr;
    if (!note_slab(reinterpret_cast<uintptr_t>(block))) {
        unmap_slab(block);
        return nullptr;
    }
    Slab *slab = static_cast<Slab *>(block);
    slab->size = static_cast<uint32_t>(size);
    slab->capacity = static_cast<uint32_t>((SLAB_BYTES - RECORDS_OFFSET) / size);
    ++usage.slabs;
    usage.bytes += SLAB_BYTES;
    return slab;
}

// ---- bulk release --------------------------------------------------------
//
// Unmapping a slab of small pages costs about 0.1 ms (its 512 pages are
// taken out of the page tables and freed one by one), so releasing a mesh of
// a thousand slabs would wait 0.1 to 0.2 s for the system alone. While a bulk
// release is open, emptied slabs leave the pools at once (the slab map and
// the usage figures change on the calling thread) and a helper thread hands
// their memory back meanwhile. The helper only unmaps: it reads no record and
// allocates nothing. A full queue, or a helper that cannot be started, means
// the calling thread unmaps the slab itself.

#if !defined(_WIN32)
// One helper: more of them unmapping side by side measured slower, each
// call interrupting the others' processors and the caller's.
struct Unmapper {
    static constexpr size_t QUEUE = 1024;
    std::mutex mutex;
    std::condition_variable wake;
    void *queue[QUEUE] = {};
    size_t head = 0; // next to unmap
    size_t count = 0;
    bool closing = false;
    // Never destroyed: a process that ends while a release is open (on the
    // fatal path) must not meet a joinable thread in a static destructor.
    std::thread *thread = nullptr;
    bool failed = false; // the helper could not be started in this release

    // Takes what has gathered, sorts it by address and unmaps each run of
    // neighbouring slabs with one call: every call makes the system flush the
    // address translations of the calling thread's processor too.
    void run()
    {
        char *batch[QUEUE];
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return count > 0 || closing; });
            if (count == 0) return;
            size_t taken = 0;
            for (; count > 0; --count, head = (head + 1) % QUEUE) batch[taken++] = static_cast<char *>(queue[head]);
            lock.unlock();
            std::sort(batch, batch + taken);
            for (size_t i = 0; i < taken;) {
                size_t j = i + 1;
                while (j < taken && batch[j] == batch[j - 1] + SLAB_BYTES) ++j;
                munmap(batch[i], (j - i) * SLAB_BYTES);
                i = j;
            }
            lock.lock();
        }
    }

    // False when the caller must unmap the slab itself.
    bool hand_over(void *slab)
    {
        if (thread == nullptr && !failed) {
            try {
                thread = new std::thread([this] { run(); });
            } catch (...) {
                failed = true;
            }
        }
        if (thread == nullptr) return false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (count == QUEUE) return false;
            queue[(head + count) % QUEUE] = slab;
            ++count;
        }
        wake.notify_one();
        return true;
    }

    // Waits until every slab handed over is unmapped.
    void finish()
    {
        if (thread != nullptr) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                closing = true;
            }
            wake.notify_one();
            thread->join();
            delete thread;
            thread = nullptr;
        }
        closing = false;
        failed = false;
    }
};
Unmapper *unmapper = nullptr;
#endif
int bulk_depth = 0;

void release_slab(Slab *slab)
{
    forget_slab(reinterpret_cast<uintptr_t>(slab));
    --usage.slabs;
    usage.bytes -= SLAB_BYTES;
#if !defined(_WIN32)
    if (bulk_depth > 0 && unmapper != nullptr && unmapper->hand_over(slab)) return;
#endif
    unmap_slab(slab);
}

} // namespace

bool MEM_pool_serves_records()
{
#if defined(POLYMESH_PLAIN_HEAP) || defined(POLYMESH_ASAN)
    return false;
#else
    return true;
#endif
}

MEM_pool_bulk_release::MEM_pool_bulk_release()
{
#if !defined(_WIN32)
    if (bulk_depth == 0 && unmapper == nullptr) {
        // Made once, on the first bulk release, and kept for the next ones;
        // without it slabs are unmapped as they empty.
        unmapper = new (std::nothrow) Unmapper;
    }
#endif
    ++bulk_depth;
}

MEM_pool_bulk_release::~MEM_pool_bulk_release()
{
    if (--bulk_depth > 0) return;
#if !defined(_WIN32)
    if (unmapper != nullptr) unmapper->finish();
#endif
}

bool MEM_huge_pages_favoured()
{
#if defined(_WIN32)
    return false;
#else
    return page_choice.prefers_huge();
#endif
}

size_t MEM_pool_slab_bytes()
{
    return SLAB_BYTES;
}

MEM_pool_usage MEM_pool_current_usage()
{
    return usage;
}

void *MEM_pool_alloc(size_t bytes)
{
    if (bytes == 0 || bytes > MEM_POOL_LARGEST) return nullptr;
    const size_t size = (bytes + GRAIN - 1) / GRAIN * GRAIN;
    SizeClass &size_class = classes[size / GRAIN - 1];
    Slab *slab = size_class.with_room;
    if (slab == nullptr) {
        slab = new_slab(size);
        // Without a new slab the C heap may still have room.
        if (slab == nullptr) return std::calloc(1, bytes);
        push_room(size_class, slab);
    }
    if (slab == size_class.spare) size_class.spare = nullptr;

    char *record = slab->released;
    if (record != nullptr) {
        std::memcpy(&slab->released, record, sizeof slab->released);
        std::memset(record, 0, size);
    } else {
        record = records_of(slab) + size_t(slab->touched) * size;
        ++slab->touched;
        if (slab->dirty) std::memset(record, 0, size);
    }
    if (++slab->used == slab->capacity) drop_room(size_class, slab);
    ++usage.live_records;
    return record;
}

bool MEM_pool_free(void *address)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(address) & SLAB_MASK;
    if (address == nullptr || !slab_known(base)) return false;
    Slab *slab = reinterpret_cast<Slab *>(base);
    SizeClass &size_class = classes[slab->size / GRAIN - 1];
    char *record = static_cast<char *>(address);
    std::memcpy(record, &slab->released, sizeof slab->released);
    slab->released = record;
    if (slab->used-- == slab->capacity) push_room(size_class, slab);
    --usage.live_records;
    if (slab->used == 0) {
        if (size_class.spare == nullptr) {
            // Kept, and handed out from its start again.
            size_class.spare = slab;
            slab->released = nullptr;
            slab->touched = 0;
            slab->dirty = true;
        } else {
            drop_room(size_class, slab);
            release_slab(slab);
        }
    }
    return true;
}
