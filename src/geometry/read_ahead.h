// Reading a mesh's corners ahead on helper threads.
//
// Walking the polygon list and the rings is a chain of dependent loads from
// record to record. On large meshes helper threads do it ahead of the
// operation: one walks the polygon list and hands out its nodes in chunks,
// the others walk the rings of each chunk's polygons and copy what the
// operation needs of each corner, while the calling thread takes the chunks
// in walk order. The helpers only read the records and write their own
// chunk slots, which are allocated before they start; they allocate nothing,
// and every effect of the operation stays on the calling thread, in walk
// order.
#pragma once

#include "base/base.h"
#include "base/scratch.h"
#include "geometry/walk.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

// Polygons are handed out in chunks of this many; a chunk's slot holds this
// many corners, and the polygons that do not fit are left to the calling
// thread.
constexpr std::size_t READ_AHEAD_POLYGONS = 2048;
constexpr std::size_t READ_AHEAD_CORNERS = 4 * READ_AHEAD_POLYGONS;
// Meshes with fewer corners than this are walked on the calling thread alone.
constexpr std::size_t READ_AHEAD_FEWEST_CORNERS = 8 * READ_AHEAD_CORNERS;
constexpr unsigned READ_AHEAD_MOST_READERS = 3;
constexpr std::size_t READ_AHEAD_SLOTS = 16;

// One turn of a wait: a few yields first, then short sleeps, so that a
// thread that waits long leaves the core to the others.
inline void READ_AHEAD_pause(unsigned &turns)
{
    if (++turns < 64) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// One chunk as the calling thread takes it: the nodes of its polygons; the
// corners of the first `walked` of them, ring after ring, and the corner
// count of each of those rings.
template <class Corner>
struct READ_AHEAD_chunk {
    std::atomic<std::size_t> listed{0}; // the number of the chunk whose nodes it holds, plus one
    std::atomic<std::size_t> ready{0};  // the number of the chunk whose corners it holds, plus one
    std::size_t polygons = 0;
    std::size_t walked = 0;
    std::size_t count = 0;
    DLLIST *nodes[READ_AHEAD_POLYGONS] = {};
    uint32_t rings[READ_AHEAD_POLYGONS] = {};
    Corner *corners = nullptr;
};

// The cores this process may run on, which may be fewer than the machine has.
inline unsigned READ_AHEAD_usable_cores()
{
#if defined(__linux__)
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<unsigned>(CPU_COUNT(&cores));
#endif
    return std::thread::hardware_concurrency();
}

// The number of ring readers worth starting for the mesh, at most `most`:
// none for small meshes or a process that may run on one core only; the
// cores counted are those the process may run on, less one for the list
// walker and one for the calling thread.
inline unsigned READ_AHEAD_readers(MESH *mesh, unsigned most = READ_AHEAD_MOST_READERS)
{
    unsigned cores = READ_AHEAD_usable_cores();
    if (cores <= 1) return 0;
    std::size_t corners = 0;
    for (DLLIST *node = mesh->polygons; node != nullptr && corners < READ_AHEAD_FEWEST_CORNERS; node = node->next) {
        POLYGON_for_each_vertex(static_cast<POLYGON *>(node->entry), [&](VERTEX *) { ++corners; });
    }
    if (corners < READ_AHEAD_FEWEST_CORNERS) return 0;
    if (cores <= 3) return 1;
    return cores - 2 < most ? cores - 2 : most;
}

// Read is called as read(vertex, corner) on the helpers and must only read.
template <class Corner, class Read>
class READ_AHEAD {
public:
    READ_AHEAD(MESH *mesh, unsigned readers, Read reader, const char *operation)
        : first_(mesh->polygons), read_(reader), chunks_(new READ_AHEAD_chunk<Corner>[READ_AHEAD_SLOTS]),
          corners_(
              static_cast<Corner *>(SCRATCH_allocate(READ_AHEAD_SLOTS * READ_AHEAD_CORNERS, sizeof(Corner), operation)))
    {
        for (std::size_t s = 0; s < READ_AHEAD_SLOTS; ++s) chunks_[s].corners = corners_.get() + s * READ_AHEAD_CORNERS;
        // Without the list walker nothing is read ahead; a reader that cannot
        // be started leaves its share to the others. The room for the threads
        // is made first, so that only starting one can fail.
        threads_.reserve(readers + 1);
        try {
            threads_.emplace_back([this] { list(); });
            for (unsigned r = 0; r < readers; ++r) threads_.emplace_back([this] { read_rings(); });
        } catch (const std::system_error &) {
            if (threads_.size() < 2) stop();
        }
    }

    ~READ_AHEAD() { stop(); }

    READ_AHEAD(const READ_AHEAD &) = delete;
    READ_AHEAD &operator=(const READ_AHEAD &) = delete;

    // Whether the helpers run; when they do not, the caller walks the mesh itself.
    bool running() const { return threads_.size() >= 2; }

    // Waits for chunk k; null once the list has no chunk k.
    READ_AHEAD_chunk<Corner> *wait(std::size_t k)
    {
        // The calling thread only yields: it is the one the others wait for.
        READ_AHEAD_chunk<Corner> &chunk = chunks_[k % READ_AHEAD_SLOTS];
        while (chunk.ready.load(std::memory_order_acquire) != k + 1) {
            if (k >= total_.load(std::memory_order_acquire)) return nullptr;
            std::this_thread::yield();
        }
        return &chunk;
    }

    // Gives chunk k's slot back for the chunk READ_AHEAD_SLOTS later.
    void release(std::size_t k) { taken_.store(k + 1, std::memory_order_release); }

    // Hands the chunks in walk order to take(chunk), giving each slot back
    // after its take; stops after the first take that returns false. True
    // when every chunk was taken.
    template <class Take>
    bool take_chunks(Take take)
    {
        for (std::size_t k = 0;; ++k) {
            READ_AHEAD_chunk<Corner> *chunk = wait(k);
            if (chunk == nullptr) return true;
            bool more = take(*chunk);
            release(k);
            if (!more) return false;
        }
    }

private:
    void stop()
    {
        stop_.store(true);
        for (std::thread &thread : threads_) thread.join();
        threads_.clear();
    }

    // Waits until chunk k may use its slot; false when told to stop.
    bool wait_for_slot(std::size_t k)
    {
        unsigned turns = 0;
        while (k >= taken_.load(std::memory_order_acquire) + READ_AHEAD_SLOTS) {
            if (stop_.load()) return false;
            READ_AHEAD_pause(turns);
        }
        return true;
    }

    // The list walker: fills each chunk's slot with its polygons' nodes.
    void list()
    {
        DLLIST *node = first_;
        std::size_t k = 0;
        for (; node != nullptr; ++k) {
            if (!wait_for_slot(k)) return;
            READ_AHEAD_chunk<Corner> &chunk = chunks_[k % READ_AHEAD_SLOTS];
            std::size_t n = 0;
            for (; n < READ_AHEAD_POLYGONS && node != nullptr; node = node->next) chunk.nodes[n++] = node;
            chunk.polygons = n;
            chunk.listed.store(k + 1, std::memory_order_release);
        }
        total_.store(k, std::memory_order_release);
    }

    // A ring reader: reads the corners of each chunk it takes, stopping
    // before the first polygon whose ring does not fit.
    void read_rings()
    {
        for (;;) {
            std::size_t k = next_.fetch_add(1);
            READ_AHEAD_chunk<Corner> &chunk = chunks_[k % READ_AHEAD_SLOTS];
            unsigned turns = 0;
            while (chunk.listed.load(std::memory_order_acquire) != k + 1) {
                if (stop_.load() || k >= total_.load(std::memory_order_acquire)) return;
                READ_AHEAD_pause(turns);
            }
            std::size_t count = 0;
            std::size_t p = 0;
            for (; p < chunk.polygons; ++p) {
                std::size_t start = count;
                bool fits = true;
                POLYGON_for_each_vertex(static_cast<POLYGON *>(chunk.nodes[p]->entry), [&](VERTEX *vertex) {
                    if (!fits) return;
                    if (count == READ_AHEAD_CORNERS) {
                        fits = false;
                        return;
                    }
                    read_(vertex, chunk.corners[count++]);
                });
                if (!fits) {
                    count = start;
                    break;
                }
                chunk.rings[p] = static_cast<uint32_t>(count - start);
            }
            chunk.count = count;
            chunk.walked = p;
            chunk.ready.store(k + 1, std::memory_order_release);
        }
    }

    DLLIST *first_;
    Read read_;
    std::unique_ptr<READ_AHEAD_chunk<Corner>[]> chunks_;
    std::unique_ptr<Corner[], SCRATCH_release> corners_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> taken_{0};
    std::atomic<std::size_t> total_{SIZE_MAX};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};
