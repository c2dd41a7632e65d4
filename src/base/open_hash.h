// One open-addressing hash table for the library's lookups by key. The keys
// stay with the caller; a slot holds a key's 32-bit hash and
// a number the caller files under it (an index into its own arrays). Each
// use supplies a small hasher that says whether a key is the one filed under
// a number:
//
//     struct Hasher {
//         bool equal(const Key &key, int32_t value) const;
//     };
//
// and computes the key's hash itself, so that it can request the key's home
// slot ahead of the lookup. A key's home slot is the leading bits of its
// hash: the table doubles without hashing a key again, and probing is
// linear from the home slot. HASH_map below files plain keys with a value
// each for callers that keep no arrays of their own.
#pragma once

#include "base/base.h"
#include "base/scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

// One slot of the table: a key's hash and the number filed under it.
struct HASH_slot {
    uint32_t hash;
    int32_t value; // HASH_FREE while the slot is free
};

constexpr int32_t HASH_FREE = -1;

// Requests a cache line ahead of its use, one about to be written when
// FOR_WRITE; a hint only.
template <bool FOR_WRITE = false>
inline void HASH_prefetch(const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address, FOR_WRITE ? 1 : 0);
    // An empty statement the compiler must keep: a function whose only work
    // is a prefetch would otherwise count as pure, and its calls be dropped.
    __asm__ volatile("" : : "r"(address));
#else
    (void)address;
#endif
}

inline void HASH_prefetch_for_write(const void *address)
{
    HASH_prefetch<true>(address);
}

// Mixes the 64 bits of h into well-spread leading bits.
inline uint32_t HASH_mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<uint32_t>(h >> 32);
}

// The hash of a key of `count` 64-bit words.
inline uint32_t HASH_words(const uint64_t *words, int count)
{
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < count; ++i) h = (h ^ words[i]) * 0x100000001b3ULL + (h >> 29);
    return HASH_mix(h);
}

class HASH_table {
public:
    // A table of 2^bits free slots; a failed allocation ends through
    // SCRATCH_exhausted(operation).
    HASH_table(int bits, const char *operation) : operation_(operation) { reset(bits); }

    // Empties the table and gives it 2^bits slots, 1 <= bits <= 31.
    void reset(int bits)
    {
        slots_ = allocate(size_t{1} << bits);
        shift_ = 32 - bits;
        mask_ = (size_t{1} << bits) - 1;
        used_ = 0;
    }

    // The slot where the key with this hash is filed, or the free slot where
    // it belongs. Until the next fill, the reference stays valid.
    template <class Key, class Hasher>
    HASH_slot &probe(const Key &key, uint32_t hash, const Hasher &hasher) const
    {
        for (size_t at = home(hash);; at = (at + 1) & mask_) {
            HASH_slot &slot = slots_[at];
            if (slot.value == HASH_FREE) return slot;
            if (slot.hash == hash && hasher.equal(key, slot.value)) return slot;
        }
    }

    // Files value under the hash in the free slot that probe returned; the
    // table doubles when more than half of it is used, which moves every slot.
    void fill(HASH_slot &slot, uint32_t hash, int32_t value)
    {
        slot = HASH_slot{hash, value};
        if (++used_ * 2 > mask_ + 1) grow();
    }

    // Requests the home slot of a hash ahead of its probe.
    void prefetch(uint32_t hash) const { HASH_prefetch(&slots_[home(hash)]); }

    size_t used() const { return used_; }

private:
    using Slots = std::unique_ptr<HASH_slot[], SCRATCH_release>;

    size_t home(uint32_t hash) const { return hash >> shift_; }

    // A block of count free slots, count a power of two.
    Slots allocate(size_t count) const
    {
        void *block = SCRATCH_allocate(count, sizeof(HASH_slot), operation_);
        // All bits set: every value is HASH_FREE.
        std::memset(block, 0xff, count * sizeof(HASH_slot));
        return Slots(static_cast<HASH_slot *>(block));
    }

    // Doubles the table. Slots move in order of their home, so the new table
    // is written almost in sequence.
    void grow()
    {
        size_t count = mask_ + 1;
        Slots old = allocate(count * 2);
        old.swap(slots_);
        shift_ -= 1;
        mask_ = count * 2 - 1;
        for (size_t i = 0; i < count; ++i) {
            const HASH_slot &slot = old[i];
            if (slot.value == HASH_FREE) continue;
            size_t at = home(slot.hash);
            while (slots_[at].value != HASH_FREE) at = (at + 1) & mask_;
            slots_[at] = slot;
        }
    }

    const char *operation_;
    Slots slots_;
    int shift_ = 0;
    size_t mask_ = 0;
    size_t used_ = 0;
};

// The hash of a plain key's bytes. The key must have no padding, so that
// equal keys have equal bytes.
template <class Key>
uint32_t HASH_of(const Key &key)
{
    static_assert(std::is_trivially_copyable<Key>::value, "hashed keys are plain records");
    constexpr int WORDS = static_cast<int>((sizeof(Key) + 7) / 8);
    uint64_t words[WORDS] = {};
    std::memcpy(words, &key, sizeof(Key));
    return HASH_words(words, WORDS);
}

// Plain keys, each filed once with a value, in the table above; keys and
// values are kept in one scratch array in the order the keys were first
// filed. Keys are compared byte for byte (HASH_of). Nothing is allocated
// before the first key is filed, so an unused map costs nothing. Memory that
// cannot be had ends through SCRATCH_exhausted(operation).
template <class Key, class Value>
class HASH_map {
    static_assert(std::is_trivially_copyable<Value>::value, "filed values are plain records");

public:
    explicit HASH_map(const char *operation) : operation_(operation), entries_(operation) {}

    // The value filed under the key, or null. Valid until the next new key.
    const Value *find(const Key &key) const
    {
        if (!table_) return nullptr;
        int32_t at = table_->probe(key, HASH_of(key), Equal{entries_}).value;
        return at == HASH_FREE ? nullptr : &entries_[static_cast<size_t>(at)].value;
    }
    Value *find(const Key &key) { return const_cast<Value *>(static_cast<const HASH_map &>(*this).find(key)); }

    // The value filed under the key; a new key is filed with `initial`
    // first, a known one keeps its value. Valid until the next new key.
    Value &file(const Key &key, const Value &initial = Value{})
    {
        if (!table_) table_.emplace(4, operation_);
        uint32_t hash = HASH_of(key);
        HASH_slot &slot = table_->probe(key, hash, Equal{entries_});
        if (slot.value != HASH_FREE) return entries_[static_cast<size_t>(slot.value)].value;
        if (entries_.size() >= static_cast<size_t>(INT32_MAX))
            MESH_report_fatal_error("%s: insufficient memory!", operation_);
        int32_t at = static_cast<int32_t>(entries_.size());
        entries_.push_back({key, initial});
        table_->fill(slot, hash, at);
        return entries_.back().value;
    }

    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        Key key;
        Value value;
    };
    struct Equal {
        const SCRATCH_array<Entry> &entries;
        bool equal(const Key &key, int32_t at) const
        {
            return std::memcmp(&entries[static_cast<size_t>(at)].key, &key, sizeof(Key)) == 0;
        }
    };

    const char *operation_;
    std::optional<HASH_table> table_;
    SCRATCH_array<Entry> entries_;
};
