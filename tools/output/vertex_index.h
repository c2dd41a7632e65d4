// Numbering distinct vertices as the indexed formats store them: each
// distinct tuple of N floats (a position, a texture coordinate, a normal, or
// them together) gets the next number the first time it is seen. An
// open-addressing table of the tuples' numbers over one flat array of their
// values, so that a scene of millions of corners costs no allocation per
// vertex.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace output {

template <size_t N>
class VertexIndex {
public:
    using Key = std::array<float, N>;

    // The key's number, numbering it when it is new. Keys are compared by
    // their bits: callers give 0 for -0 and no NaN.
    uint32_t add(const Key &key)
    {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const size_t mask = slots_.size() - 1;
        for (size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
            uint32_t held = slots_[slot];
            if (held == 0) {
                slots_[slot] = static_cast<uint32_t>(++count_);
                values_.insert(values_.end(), key.begin(), key.end());
                return static_cast<uint32_t>(count_ - 1);
            }
            if (std::memcmp(&values_[(held - 1) * N], key.data(), sizeof(Key)) == 0) return held - 1;
        }
    }

    size_t size() const { return count_; }
    // The numbered tuples' values, N floats each, in number order.
    const std::vector<float> &values() const { return values_; }
    // Room for about `expected` keys before the table grows.
    void reserve(size_t expected)
    {
        values_.reserve(expected * N);
        while (slots_.size() < expected * 2) grow();
    }

private:
    static size_t hash(const Key &key)
    {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (float value : key) {
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            h = (h ^ bits) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        }
        return static_cast<size_t>(h ^ (h >> 32));
    }

    void grow()
    {
        std::vector<uint32_t> old(slots_.empty() ? 0 : slots_.size() * 2, 0);
        if (old.empty()) old.assign(64, 0);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (uint32_t held : old) {
            if (held == 0) continue;
            Key key;
            std::memcpy(key.data(), &values_[(held - 1) * N], sizeof(Key));
            size_t slot = hash(key) & mask;
            while (slots_[slot] != 0) slot = (slot + 1) & mask;
            slots_[slot] = held;
        }
    }

    std::vector<uint32_t> slots_;
    std::vector<float> values_;
    size_t count_ = 0;
};

} // namespace output
