// The record pools: zero-filled blocks of the small record sizes carved from
// large slabs, so that millions of records cost a few thousand system calls
// and (on Linux) are backed by transparent huge pages where those come
// cheap, the slabs mapped and filled ahead of need on helper threads. Used
// from one thread at a time, or from several while a MEM_pool_shared
// section is open.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the pools serve records in this build; false in a plain-heap
// build (POLYMESH_PLAIN_HEAP, or AddressSanitizer), where every record is a
// C heap block of its own so that overruns and use after release are caught.
bool MEM_pool_serves_records();

// The largest request the pools serve; larger records come from the C heap.
constexpr size_t MEM_POOL_LARGEST = 512;

// A zero-filled block of bytes (1 ... MEM_POOL_LARGEST) from the pools, or
// null when neither a new slab nor the C heap could be had. Works in every
// build: MEM_alloc routes records here only when MEM_pool_serves_records().
void *MEM_pool_alloc(size_t bytes);
// Releases the block when it lies in a slab and returns true; returns false,
// touching nothing, for any other address (a C heap block, null).
bool MEM_pool_free(void *address);

// Opens a bulk release for as long as it exists: slabs whose records are
// all released meanwhile leave the pools at once, and their memory goes back
// to the system on a helper thread, so that releasing a large mesh does not
// wait for the system slab by slab. Bulk releases nest; the outermost one
// waits, when it ends, until every such slab is unmapped.
class MEM_pool_bulk_release {
public:
    MEM_pool_bulk_release();
    ~MEM_pool_bulk_release();
    MEM_pool_bulk_release(const MEM_pool_bulk_release &) = delete;
    MEM_pool_bulk_release &operator=(const MEM_pool_bulk_release &) = delete;

private:
    bool counted_; // false inside a MEM_pool_shared section: slabs are unmapped as they empty
};

// While one exists, several threads may make and release records at once:
// each makes them from the shard MEM_pool_bind_thread gave it (shard 0 until
// then), under that shard's lock, and a released record goes back to its
// own slab's shard. Opened on the thread that uses the pools before the
// other threads start, and closed there after they have stopped. Outside a
// section the pools take no lock at all.
class MEM_pool_shared {
public:
    MEM_pool_shared();
    ~MEM_pool_shared();
    MEM_pool_shared(const MEM_pool_shared &) = delete;
    MEM_pool_shared &operator=(const MEM_pool_shared &) = delete;
};
// The shards of the pools: worker w makes its records from shard
// w % MEM_POOL_SHARDS.
constexpr unsigned MEM_POOL_SHARDS = 64;
// The shard that a record of the pools goes back to when released, so that
// a caller releasing many records on threads can give each thread the
// records of its own shards; false, touching nothing, for any other address.
bool MEM_pool_record_shard(const void *record, unsigned *shard);
// Makes the calling thread's records come from the shard of this worker
// number; worker 0 is the thread that opened the section.
void MEM_pool_bind_thread(unsigned worker);
// Inside a section, records a thread releases into another thread's shard
// wait in a small batch of the thread's own; this hands them back. Every
// thread that released records calls it before the section closes.
void MEM_pool_release_pending();

// Whether large blocks are best asked for in huge pages just now: what the
// pools learnt from timing their own slabs (always true before they have
// mapped one; false on Windows, where slabs take plain pages).
bool MEM_huge_pages_favoured();

// A number for a record of the pools, so that a caller can keep a flat
// index beside records of one size: below MEM_pool_record_numbers(size) and
// unique among the live records of that size (from the record's slab and its
// place there; a number is given again once its record is released). False,
// touching nothing, for any other address: a C heap block, every record of a
// plain-heap build, an address inside a record.
bool MEM_pool_record_number(const void *record, size_t *number);
// The bound of the numbers of records of this size just now; it grows only
// when the pools hold more slabs of that size than ever before.
size_t MEM_pool_record_numbers(size_t bytes);

// Slabs mapped now and bytes they span, for the tests and benchmarks.
struct MEM_pool_usage {
    size_t slabs;
    size_t bytes;
    size_t live_records;
};
MEM_pool_usage MEM_pool_current_usage();
// Bytes of one slab.
size_t MEM_pool_slab_bytes();
// Slabs that helper threads have mapped and filled for the pools and that no
// class has taken yet, for the tests: copies the addresses of at most `most`
// of them, the next one to be taken first, and returns how many there are
// (0 where no helpers prepare slabs).
size_t MEM_pool_prepared_slabs(void **slabs, size_t most);
