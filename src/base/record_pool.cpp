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
// (page_choice.h). Once a process has mapped a few slabs, helper threads map
// and fill the next ones ahead of need, so the thread making records does
// not wait while the system clears their pages.
// Windows: slabs are 64 KiB blocks from VirtualAlloc, aligned and zeroed by
// the system.
#include "base/record_pool.h"

#include "base/base.h"
#include "base/page_choice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#if !defined(_WIN32)
#include <condition_variable>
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
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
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

// An anonymous mapping of one slab on a slab boundary, or null. New mappings
// usually land right below the last one, which is aligned already; otherwise
// map twice the size and give back what lies outside one aligned slab.
void *map_aligned()
{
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
    return block;
}

// Which kind of pages slabs take. Used by the calling thread alone until
// slabs are prepared ahead, then only under the preparer's lock.
PAGE_choice page_choice;
// False once the system has refused to fill a slab in one call (before
// Linux 5.14): slabs made on the calling thread then take huge pages as
// advice only and get their pages as they are touched.
std::atomic<bool> can_fill_ahead{true};

// Gives a slab its pages now, advised for huge pages first or not, and
// returns the seconds that took; -1 when it was left to be filled as its
// records are written. The system fills a range in one call where it can,
// which spares a page fault per page (about a fifth of the cost of small
// pages), but holds the process's mappings for reading meanwhile, so that a
// thread growing or shrinking the C heap would wait for it: with `chunked`
// the slab is filled FILL_CHUNK bytes a call, which bounds that wait. Where
// the system cannot fill in one call, a chunked slab is touched page by page
// (writing the zero it holds already) and any other is left as it is.
constexpr size_t FILL_CHUNK = size_t(256) << 10;

double fill_slab(void *slab, bool advise_huge, bool chunked)
{
    auto start = std::chrono::steady_clock::now();
#if defined(MADV_HUGEPAGE)
    if (advise_huge) madvise(slab, SLAB_BYTES, MADV_HUGEPAGE);
#else
    (void)advise_huge;
#endif
    char *bytes = static_cast<char *>(slab);
    size_t filled = 0;
#if defined(MADV_POPULATE_WRITE)
    const size_t piece = chunked ? FILL_CHUNK : SLAB_BYTES;
    while (filled < SLAB_BYTES && can_fill_ahead.load(std::memory_order_relaxed)) {
        if (madvise(bytes + filled, piece, MADV_POPULATE_WRITE) != 0) {
            can_fill_ahead.store(false, std::memory_order_relaxed);
            break;
        }
        filled += piece;
    }
#endif
    if (filled < SLAB_BYTES && chunked) {
        static const long page = sysconf(_SC_PAGESIZE);
        const size_t step = page > 0 ? static_cast<size_t>(page) : size_t(4096);
        volatile char *rest = bytes;
        for (size_t at = filled; at < SLAB_BYTES; at += step) rest[at] = 0;
        filled = SLAB_BYTES;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return filled == SLAB_BYTES ? took.count() : -1.0;
}

// Maps a slab and fills it on the calling thread, with the pages the choice
// says, timing it for the choice. Where the system cannot fill it in one
// call the slab keeps huge-page advice alone.
void *map_slab_here(PAGE_choice &choice)
{
    void *slab = map_aligned();
    if (slab == nullptr) return nullptr;
    if (!can_fill_ahead.load(std::memory_order_relaxed)) {
        fill_slab(slab, true, false);
        return slab;
    }
    const bool huge = choice.next_is_huge();
    const double took = fill_slab(slab, huge, false);
    if (took >= 0.0) {
        choice.record(huge, took, static_cast<double>(SLAB_BYTES));
    } else if (!huge) {
        fill_slab(slab, true, false);
    }
    return slab;
}

void unmap_slab(void *slab)
{
    munmap(slab, SLAB_BYTES);
}

// ---- slabs prepared ahead -------------------------------------------------
//
// The system clears every page it hands out: 0.1 to 2 ms per slab, more
// where a virtual machine's host must first back the memory, while a load
// fills a slab with records in about 0.15 ms. Once the process has mapped
// PREPARE_AFTER slabs, helper threads fill slabs ahead of need and keep them
// in a stock; the calling thread takes the oldest one when a class needs a
// slab. When the stock is empty it fills a slab itself, beside the helpers,
// rather than wait for them.
//
// Slabs are filled a chunk a call (fill_slab): a fill of a whole slab in
// one call would hold the process's mappings for reading throughout, and
// the calling thread would wait for it whenever it grows the C heap. They
// are carved from regions of REGION_SLABS slabs, one region per kind of
// pages, mapped by the helpers, so that the calling thread never changes
// the mappings for a slab.
//
// The stock grows by one slab for every STOCK_GROWTH taken, up to
// STOCK_MOST, so a small program keeps a few spare slabs and a large load
// at most 32 MiB more than it uses (measured: deeper stocks load no
// faster); the unfilled rest of a region costs no memory. The helpers read no record and touch no pool. They run to the
// end of the process and are never destroyed, so that an exit on the fatal path meets no joinable thread. A child
// forked meanwhile keeps the stock and starts helpers of its own once it needs a slab.
struct Preparer {
    static constexpr size_t PREPARE_AFTER = 4;
    static constexpr size_t STOCK_MOST = 16;
    static constexpr size_t STOCK_GROWTH = 64;
    static constexpr size_t REGION_SLABS = 32;
    // Filling pages side by side scales to a few threads, then the system's
    // own locks take over.
    static constexpr unsigned HELPERS_MOST = 3;
    // How long the calling thread waits for a helper's huge slab before it
    // fills one itself: a few times what a huge slab takes while backed.
    static constexpr int SHORT_WAIT_US = 250;

    // Slabs of one kind of pages mapped and not yet handed out to be filled.
    struct Region {
        char *next = nullptr;
        char *end = nullptr;
        bool mapping = false; // a helper is mapping the next region of this kind
    };

    std::mutex mutex;
    std::condition_variable work; // the helpers wait here for room in the stock
    std::condition_variable done; // a slab was stocked or a region mapped
    unsigned idle = 0;            // helpers waiting for work
    bool taker_waits = false;     // the calling thread waits on done
    void *stock[STOCK_MOST] = {};
    size_t head = 0;      // the oldest slab of the stock
    size_t count = 0;     // slabs in the stock
    size_t preparing = 0; // slabs the helpers are filling
    size_t target = 0;    // slabs in the stock and in preparation the helpers aim at
    size_t taken = 0;     // slabs the calling thread has needed since the helpers started
    Region regions[2];    // small pages, huge pages
    unsigned helpers = 0;
    bool refused = false;                    // the system refused a mapping: the helpers stop
    std::thread *threads[HELPERS_MOST] = {}; // never joined or destroyed

    bool wants_more() const { return !refused && count + preparing < target; }

    // A region of REGION_SLABS slabs on a slab boundary, advised for huge
    // pages or not; null when the system refuses it.
    static char *map_region(bool huge)
    {
        const size_t bytes = REGION_SLABS * SLAB_BYTES;
        void *block = map_anonymous(bytes + SLAB_BYTES);
        if (block == nullptr) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(block);
        const uintptr_t aligned = (start + SLAB_BYTES - 1) & SLAB_MASK;
        if (aligned > start) munmap(block, aligned - start);
        const uintptr_t tail = start + bytes + SLAB_BYTES - (aligned + bytes);
        if (tail > 0) munmap(reinterpret_cast<void *>(aligned + bytes), tail);
#if defined(MADV_HUGEPAGE)
        if (huge) madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
#else
        (void)huge;
#endif
        return reinterpret_cast<char *>(aligned);
    }

    // Under the lock: the next slab of the kind of pages, not yet filled.
    // A helper maps a new region when the kind has none (the lock released
    // meanwhile) and waits while another one maps it; the calling thread
    // gets null instead. Null too once the system refused a mapping.
    char *claim(std::unique_lock<std::mutex> &lock, bool huge, bool may_map)
    {
        Region &region = regions[huge ? 1 : 0];
        for (;;) {
            if (region.next != region.end) {
                char *slab = region.next;
                region.next += SLAB_BYTES;
                return slab;
            }
            if (refused || !may_map) return nullptr;
            if (region.mapping) {
                done.wait(lock);
                continue;
            }
            region.mapping = true;
            lock.unlock();
            char *start = map_region(huge);
            lock.lock();
            region.mapping = false;
            if (start == nullptr) {
                refused = true;
            } else {
                region.next = start;
                region.end = start + REGION_SLABS * SLAB_BYTES;
            }
            done.notify_all();
        }
    }

    // Fills a claimed slab outside the lock and records its time.
    void fill(std::unique_lock<std::mutex> &lock, char *slab, bool huge)
    {
        lock.unlock();
        // The region carries the advice already: advising again would
        // change the mappings.
        const double took = fill_slab(slab, false, true);
        lock.lock();
        if (took >= 0.0) page_choice.record(huge, took, static_cast<double>(SLAB_BYTES));
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (!wants_more()) {
                ++idle;
                work.wait(lock, [this] { return wants_more(); });
                --idle;
            }
            ++preparing;
            const bool huge = page_choice.next_is_huge();
            char *slab = claim(lock, huge, true);
            if (slab != nullptr) fill(lock, slab, huge);
            --preparing;
            if (slab != nullptr) {
                stock[(head + count) % STOCK_MOST] = slab;
                ++count;
            }
            if (taker_waits) done.notify_all();
        }
    }

    // Starts helpers up to the number given; false when none runs.
    bool start_helpers(unsigned wanted)
    {
        while (helpers < wanted && helpers < HELPERS_MOST) {
            try {
                threads[helpers] = new std::thread([this] { run(); });
            } catch (...) {
                break;
            }
            ++helpers;
        }
        return helpers > 0;
    }

    // Under the lock: wakes the idle helpers once the stock and the slabs in
    // preparation are down to half the target, so that they refill it in one
    // go instead of being woken for every slab taken.
    void wake_helpers()
    {
        if (idle > 0 && wants_more() && (count == 0 || 2 * (count + preparing) <= target)) work.notify_all();
    }

    // A filled slab for the calling thread: the oldest of the stock, else one
    // it claims and fills itself, else (while a helper maps a region) the
    // first one the helpers finish. Null once the system refused a mapping
    // and nothing is left.
    void *take()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (helpers == 0 && count == 0) return nullptr;
        ++taken;
        target = std::min(STOCK_MOST, std::max<size_t>(helpers + 1, taken / STOCK_GROWTH));
        bool waited = false;
        for (;;) {
            if (count > 0) {
                void *slab = stock[head];
                head = (head + 1) % STOCK_MOST;
                --count;
                wake_helpers();
                return slab;
            }
            // While huge pages come fast a helper is about to finish one:
            // wait a little for it. Otherwise fill a slab here, of small
            // pages unless huge ones come fast: a huge page that must be
            // backed first would hold the calling thread for milliseconds.
            const bool huge_fast = page_choice.last_huge_fast;
            if (preparing > 0 && huge_fast && !waited) {
                waited = true;
                taker_waits = true;
                done.wait_for(lock, std::chrono::microseconds(SHORT_WAIT_US));
                taker_waits = false;
                continue;
            }
            char *slab = claim(lock, false, false);
            if (slab != nullptr) {
                fill(lock, slab, false);
                return slab;
            }
            slab = huge_fast ? claim(lock, true, false) : nullptr;
            if (slab != nullptr) {
                fill(lock, slab, true);
                return slab;
            }
            if ((refused && preparing == 0) || helpers == 0) return nullptr;
            wake_helpers();
            taker_waits = true;
            done.wait(lock);
            taker_waits = false;
        }
    }
};
std::atomic<Preparer *> preparer{nullptr};
// In a forked child: the parent's preparer, left as the fork found it.
Preparer *parents_preparer = nullptr;
size_t slabs_mapped = 0;
bool preparing_failed = false; // no helper could be started

// A fork while helpers run: the parent holds the lock across it, so the
// child gets the stock and the regions in a known state; the child, which
// has no helpers, moves them to a preparer of its own and leaves the old one
// untouched (a region being mapped and slabs being filled meanwhile stay the
// parent's).
void before_fork()
{
    if (Preparer *p = preparer.load()) p->mutex.lock();
}

void after_fork_in_parent()
{
    if (Preparer *p = preparer.load()) p->mutex.unlock();
}

void after_fork_in_child()
{
    Preparer *old = preparer.load();
    if (old == nullptr) return;
    Preparer *fresh = new (std::nothrow) Preparer;
    if (fresh != nullptr) {
        for (size_t i = 0; i < old->count; ++i) fresh->stock[i] = old->stock[(old->head + i) % Preparer::STOCK_MOST];
        fresh->count = old->count;
        fresh->taken = old->taken;
        for (int kind = 0; kind < 2; ++kind) {
            fresh->regions[kind].next = old->regions[kind].next;
            fresh->regions[kind].end = old->regions[kind].end;
        }
    }
    parents_preparer = old;
    preparer.store(fresh);
}

// A new slab: from the stock once helpers prepare slabs, else mapped and
// filled here.
void *map_slab()
{
    ++slabs_mapped;
    Preparer *p = preparer.load();
    if (p == nullptr && !preparing_failed && slabs_mapped > Preparer::PREPARE_AFTER) {
        const unsigned cores = FRAME_usable_cores();
        const unsigned wanted_helpers = std::min(Preparer::HELPERS_MOST, cores > 1 ? cores - 1 : 0);
        if (wanted_helpers > 0) p = new (std::nothrow) Preparer;
        if (p != nullptr) {
            static const bool hooked = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
            if (hooked && p->start_helpers(wanted_helpers)) {
                preparer.store(p);
            } else {
                delete p;
                p = nullptr;
            }
        }
        if (p == nullptr) preparing_failed = true;
    }
    if (p == nullptr) return map_slab_here(page_choice);
    if (p->helpers == 0) {
        // A forked child: its helpers start when it first needs a slab.
        const unsigned cores = FRAME_usable_cores();
        p->start_helpers(std::min(Preparer::HELPERS_MOST, cores > 1 ? cores - 1 : 0));
    }
    void *slab = p->take();
    if (slab != nullptr) return slab;
    // The system refused the helpers a region, or no helper runs: one slab
    // here.
    std::lock_guard<std::mutex> lock(p->mutex);
    return map_slab_here(page_choice);
}
#endif

// ---- which addresses are slabs ------------------------------------------

constexpr unsigned ADDRESS_BITS = sizeof(void *) == 8 ? 48 : 32;
constexpr unsigned INDEX_BITS = ADDRESS_BITS - SLAB_SHIFT;
constexpr unsigned LEAF_BITS = INDEX_BITS < 14 ? INDEX_BITS : 14;
constexpr unsigned TOP_BITS = INDEX_BITS - LEAF_BITS;

// The map is read without a lock by threads freeing records while another
// thread notes or forgets a slab, so its words are atomic (plain loads and
// stores on the usual processors). A leaf, once made, stays: a thread may be
// reading it while the last slab it covered goes.
struct SlabLeaf {
    std::atomic<uint64_t> bits[(size_t(1) << LEAF_BITS) / 64];
};
std::atomic<SlabLeaf *> slab_leaves[size_t(1) << TOP_BITS];

bool slab_known(uintptr_t base)
{
    uintptr_t index = base >> SLAB_SHIFT;
    if ((index >> INDEX_BITS) != 0) return false;
    const SlabLeaf *leaf = slab_leaves[index >> LEAF_BITS].load(std::memory_order_acquire);
    if (leaf == nullptr) return false;
    uintptr_t bit = index & ((uintptr_t(1) << LEAF_BITS) - 1);
    return ((leaf->bits[bit / 64].load(std::memory_order_relaxed) >> (bit % 64)) & 1) != 0;
}

// False when the address lies beyond the map or its leaf cannot be made.
// Called under the slab lock while threads share the pools.
bool note_slab(uintptr_t base)
{
    uintptr_t index = base >> SLAB_SHIFT;
    if ((index >> INDEX_BITS) != 0) return false;
    std::atomic<SlabLeaf *> &slot = slab_leaves[index >> LEAF_BITS];
    SlabLeaf *leaf = slot.load(std::memory_order_relaxed);
    if (leaf == nullptr) {
        // calloc's zero bytes are zero atomics on every platform the library builds for.
        leaf = static_cast<SlabLeaf *>(std::calloc(1, sizeof(SlabLeaf)));
        if (leaf == nullptr) return false;
        slot.store(leaf, std::memory_order_release);
    }
    uintptr_t bit = index & ((uintptr_t(1) << LEAF_BITS) - 1);
    leaf->bits[bit / 64].fetch_or(uint64_t(1) << (bit % 64), std::memory_order_relaxed);
    return true;
}

void forget_slab(uintptr_t base)
{
    uintptr_t index = base >> SLAB_SHIFT;
    SlabLeaf *leaf = slab_leaves[index >> LEAF_BITS].load(std::memory_order_relaxed);
    uintptr_t bit = index & ((uintptr_t(1) << LEAF_BITS) - 1);
    leaf->bits[bit / 64].fetch_and(~(uint64_t(1) << (bit % 64)), std::memory_order_relaxed);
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
    uint32_t serial;   // the slab's number among the slabs of its size
    uint32_t shard;    // the shard whose lists hold the slab
    bool dirty;        // records from touched on held earlier records too
};
static_assert(sizeof(Slab) <= RECORDS_OFFSET, "the slab header fits before the records");

// ---- threads sharing the pools ---------------------------------------------
//
// One thread at a time uses the pools, without locks, except while a
// MEM_pool_shared section is open: then each thread makes records from a
// shard of its own (the lists of slabs with room of every class), under the
// shard's lock, and a record goes back to its own slab's shard whichever
// thread releases it. Mapping and giving back slabs, their numbers and the
// usage figures take one lock for all. Outside a section every shard's
// slabs serve the one thread as before: records from shard 0, releases
// into whichever shard holds the slab.

// A lock held for a few instructions: spins, then yields.
class ShardLock {
public:
    void lock()
    {
        for (unsigned spins = 0; held_.exchange(true, std::memory_order_acquire); ++spins) {
            while (held_.load(std::memory_order_relaxed)) {
                if (++spins > 64) std::this_thread::yield();
            }
        }
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

struct SizeClass {
    Slab *with_room; // slabs with a free record, most recently freed into first
    Slab *spare;     // the one empty slab kept, or null
};

constexpr unsigned SHARDS = MEM_POOL_SHARDS;

struct alignas(64) Shard {
    ShardLock lock;
    SizeClass classes[CLASSES];
    int64_t live_records = 0; // records of its slabs handed out and not released
};
Shard shards[SHARDS];

// Serials of the slabs of one size: [0, serials) have been given out; the
// ones of slabs given back are taken again first, so that serials stay
// below the most slabs of that size held at once.
struct Serials {
    uint32_t serials;
    uint32_t *returned;
    uint32_t returned_count;
    uint32_t returned_capacity;
};
Serials serials_of_size[CLASSES];
MEM_pool_usage usage;

std::atomic<int> shared_sections{0};
std::mutex slab_lock; // taken while threads share the pools
thread_local unsigned thread_shard = 0;

bool pools_shared()
{
    return shared_sections.load(std::memory_order_relaxed) != 0;
}

// Holds the slab lock while threads share the pools.
class SlabGuard {
public:
    SlabGuard() : locked_(pools_shared())
    {
        if (locked_) slab_lock.lock();
    }
    ~SlabGuard()
    {
        if (locked_) slab_lock.unlock();
    }
    SlabGuard(const SlabGuard &) = delete;
    SlabGuard &operator=(const SlabGuard &) = delete;

private:
    bool locked_;
};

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

Slab *new_slab(size_t size, unsigned shard)
{
    SlabGuard guard;
    void *block = map_slab();
    if (block == nullptr) return nullptr;
    if (!note_slab(reinterpret_cast<uintptr_t>(block))) {
        unmap_slab(block);
        return nullptr;
    }
    Slab *slab = static_cast<Slab *>(block);
    slab->size = static_cast<uint32_t>(size);
    slab->capacity = static_cast<uint32_t>((SLAB_BYTES - RECORDS_OFFSET) / size);
    slab->shard = shard;
    Serials &serials = serials_of_size[size / GRAIN - 1];
    slab->serial = serials.returned_count > 0 ? serials.returned[--serials.returned_count] : serials.serials++;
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

// Keeps the slab's serial for the next slab of its size; where there is no
// room to keep it, the serial is simply not given out again.
void return_serial(Slab *slab)
{
    Serials &serials = serials_of_size[slab->size / GRAIN - 1];
    if (serials.returned_count == serials.returned_capacity) {
        const uint32_t capacity = serials.returned_capacity < 64 ? 64 : 2 * serials.returned_capacity;
        void *grown = std::realloc(serials.returned, capacity * sizeof(uint32_t));
        if (grown == nullptr) return;
        serials.returned = static_cast<uint32_t *>(grown);
        serials.returned_capacity = capacity;
    }
    serials.returned[serials.returned_count++] = slab->serial;
}

void release_slab(Slab *slab)
{
    SlabGuard guard;
    return_serial(slab);
    forget_slab(reinterpret_cast<uintptr_t>(slab));
    --usage.slabs;
    usage.bytes -= SLAB_BYTES;
#if !defined(_WIN32)
    if (bulk_depth > 0 && unmapper != nullptr && unmapper->hand_over(slab)) return;
#endif
    unmap_slab(slab);
}

} // namespace

unsigned FRAME_usable_cores()
{
#if defined(__linux__)
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

bool MEM_pool_serves_records()
{
#if defined(POLYMESH_PLAIN_HEAP) || defined(POLYMESH_ASAN)
    return false;
#else
    return true;
#endif
}

MEM_pool_bulk_release::MEM_pool_bulk_release() : counted_(!pools_shared())
{
    // While threads share the pools a release frees slab by slab: the
    // helper's queue belongs to the one thread using the pools.
    if (!counted_) return;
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
    if (!counted_ || --bulk_depth > 0) return;
#if !defined(_WIN32)
    if (unmapper != nullptr) unmapper->finish();
#endif
}

MEM_pool_shared::MEM_pool_shared()
{
    shared_sections.fetch_add(1, std::memory_order_relaxed);
}

MEM_pool_shared::~MEM_pool_shared()
{
    if (shared_sections.fetch_sub(1, std::memory_order_relaxed) != 1) return;
    // The other shards keep no empty slab once one thread uses the pools again.
    for (unsigned s = 1; s < SHARDS; ++s) {
        for (SizeClass &size_class : shards[s].classes) {
            if (Slab *spare = size_class.spare) {
                size_class.spare = nullptr;
                drop_room(size_class, spare);
                release_slab(spare);
            }
        }
    }
}

void MEM_pool_bind_thread(unsigned worker)
{
    thread_shard = worker % SHARDS;
}

bool MEM_huge_pages_favoured()
{
#if defined(_WIN32)
    return false;
#else
    Preparer *p = preparer.load();
    if (p == nullptr) return page_choice.prefers_huge();
    std::lock_guard<std::mutex> lock(p->mutex);
    return page_choice.prefers_huge();
#endif
}

size_t MEM_pool_slab_bytes()
{
    return SLAB_BYTES;
}

size_t MEM_pool_prepared_slabs(void **slabs, size_t most)
{
#if defined(_WIN32)
    (void)slabs;
    (void)most;
    return 0;
#else
    Preparer *p = preparer.load();
    if (p == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->mutex);
    for (size_t i = 0; i < p->count && i < most; ++i) slabs[i] = p->stock[(p->head + i) % Preparer::STOCK_MOST];
    return p->count;
#endif
}

bool MEM_pool_record_number(const void *record, size_t *number)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(record);
    const uintptr_t base = address & SLAB_MASK;
    if (record == nullptr || !slab_known(base)) return false;
    const Slab *slab = reinterpret_cast<const Slab *>(base);
    const uintptr_t offset = address - base;
    if (offset < RECORDS_OFFSET || (offset - RECORDS_OFFSET) % slab->size != 0) return false;
    *number = size_t(slab->serial) * slab->capacity + (offset - RECORDS_OFFSET) / slab->size;
    return true;
}

bool MEM_pool_record_shard(const void *record, unsigned *shard)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(record) & SLAB_MASK;
    if (record == nullptr || !slab_known(base)) return false;
    *shard = reinterpret_cast<const Slab *>(base)->shard;
    return true;
}

size_t MEM_pool_record_numbers(size_t bytes)
{
    if (bytes == 0 || bytes > MEM_POOL_LARGEST) return 0;
    const size_t size = (bytes + GRAIN - 1) / GRAIN * GRAIN;
    SlabGuard guard;
    return size_t(serials_of_size[size / GRAIN - 1].serials) * ((SLAB_BYTES - RECORDS_OFFSET) / size);
}

MEM_pool_usage MEM_pool_current_usage()
{
    SlabGuard guard;
    MEM_pool_usage now = usage;
    int64_t live = 0;
    for (const Shard &shard : shards) live += shard.live_records;
    now.live_records = static_cast<size_t>(live);
    return now;
}

namespace {

void *alloc_in(Shard &shard, unsigned number, size_t bytes)
{
    const size_t size = (bytes + GRAIN - 1) / GRAIN * GRAIN;
    SizeClass &size_class = shard.classes[size / GRAIN - 1];
    Slab *slab = size_class.with_room;
    if (slab == nullptr) {
        slab = new_slab(size, number);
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
    ++shard.live_records;
    return record;
}

void free_in(Shard &shard, Slab *slab, char *record, bool shared)
{
    SizeClass &size_class = shard.classes[slab->size / GRAIN - 1];
    std::memcpy(record, &slab->released, sizeof slab->released);
    slab->released = record;
    if (slab->used-- == slab->capacity) push_room(size_class, slab);
    --shard.live_records;
    if (slab->used == 0) {
        // Shard 0 keeps an empty slab of each class; the others only while
        // threads share the pools.
        if (size_class.spare == nullptr && (shared || &shard == &shards[0])) {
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
}

} // namespace

void *MEM_pool_alloc(size_t bytes)
{
    if (bytes == 0 || bytes > MEM_POOL_LARGEST) return nullptr;
    if (!pools_shared()) return alloc_in(shards[0], 0, bytes);
    const unsigned number = thread_shard;
    Shard &shard = shards[number];
    std::lock_guard<ShardLock> guard(shard.lock);
    return alloc_in(shard, number, bytes);
}

namespace {

// Records a thread releases into other shards while threads share the
// pools, handed back a batch at a time, so that threads releasing one
// another's records take each other's locks once a batch instead of once a
// record.
struct PendingReleases {
    static constexpr size_t MOST = 256;
    char *records[MOST];
    size_t count = 0;
};
thread_local PendingReleases pending_releases;

void release_pending()
{
    PendingReleases &pending = pending_releases;
    std::sort(pending.records, pending.records + pending.count, [](const char *a, const char *b) {
        return reinterpret_cast<const Slab *>(reinterpret_cast<uintptr_t>(a) & SLAB_MASK)->shard <
               reinterpret_cast<const Slab *>(reinterpret_cast<uintptr_t>(b) & SLAB_MASK)->shard;
    });
    for (size_t i = 0; i < pending.count;) {
        // A slab may go back to the system as its last record goes, so
        // its shard is read before each release.
        const uint32_t number =
            reinterpret_cast<const Slab *>(reinterpret_cast<uintptr_t>(pending.records[i]) & SLAB_MASK)->shard;
        Shard &shard = shards[number];
        std::lock_guard<ShardLock> guard(shard.lock);
        for (; i < pending.count; ++i) {
            Slab *slab = reinterpret_cast<Slab *>(reinterpret_cast<uintptr_t>(pending.records[i]) & SLAB_MASK);
            if (slab->shard != number) break;
            free_in(shard, slab, pending.records[i], true);
        }
    }
    pending.count = 0;
}

} // namespace

void MEM_pool_release_pending()
{
    if (pending_releases.count > 0) release_pending();
}

bool MEM_pool_free(void *address)
{
    const uintptr_t base = reinterpret_cast<uintptr_t>(address) & SLAB_MASK;
    if (address == nullptr || !slab_known(base)) return false;
    Slab *slab = reinterpret_cast<Slab *>(base);
    Shard &shard = shards[slab->shard];
    char *record = static_cast<char *>(address);
    if (!pools_shared()) {
        free_in(shard, slab, record, false);
    } else if (slab->shard == thread_shard) {
        std::lock_guard<ShardLock> guard(shard.lock);
        free_in(shard, slab, record, true);
    } else {
        PendingReleases &pending = pending_releases;
        pending.records[pending.count++] = record;
        if (pending.count == PendingReleases::MOST) release_pending();
    }
    return true;
}
