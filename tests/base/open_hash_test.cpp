// The open-addressing table, the map built on it and the scratch arrays:
// every filed key stays findable as the table grows, keys that share a hash
// are told apart by the hasher, and memory that cannot be had ends through
// the fatal path.
#include "internal.h"
#include "base/open_hash.h"
#include "base/scratch.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// Keys are numbers kept in an array; the hash is either a good one or one of
// only eight values, so that most keys share their hash with others.
struct NumberHasher {
    const std::vector<uint64_t> &keys;
    bool equal(uint64_t key, int32_t value) const { return keys[static_cast<size_t>(value)] == key; }
};

TEST(HashTable, FindsEveryFiledKeyAsItGrows)
{
    for (bool weak : {false, true}) {
        SCOPED_TRACE(weak ? "eight hashes" : "mixed hashes");
        std::mt19937_64 random(11);
        HASH_table table(4, "test");
        std::vector<uint64_t> keys;
        std::map<uint64_t, int32_t> expected;
        auto hash_of = [&](uint64_t key) { return weak ? static_cast<uint32_t>(key % 8) << 29 : HASH_words(&key, 1); };
        for (int i = 0; i < 20000; ++i) {
            uint64_t key = random() % 30000;
            HASH_slot &slot = table.probe(key, hash_of(key), NumberHasher{keys});
            auto known = expected.find(key);
            if (known == expected.end()) {
                ASSERT_EQ(slot.value, HASH_FREE) << "key " << key;
                expected[key] = static_cast<int32_t>(keys.size());
                table.fill(slot, hash_of(key), static_cast<int32_t>(keys.size()));
                keys.push_back(key);
            } else {
                ASSERT_EQ(slot.value, known->second) << "key " << key;
            }
        }
        EXPECT_EQ(table.used(), expected.size());
        for (const auto &[key, value] : expected) {
            EXPECT_EQ(table.probe(key, hash_of(key), NumberHasher{keys}).value, value);
        }
    }
}

// The map against std::map on random keys: a new key takes its initial
// value, a known one keeps what was last written to it, and keys of several
// words (a name field) are told apart by every byte.
TEST(HashMap, AgreesWithAnOrderedMap)
{
    struct Name {
        char text[32];
    };
    std::mt19937 random(5);
    HASH_map<const int *, int> by_address("test");
    HASH_map<Name, int> by_name("test");
    std::map<const int *, int> address_reference;
    std::map<std::string, int> name_reference;
    static int cells[4096];
    EXPECT_EQ(by_address.find(&cells[0]), nullptr);
    for (int step = 0; step < 40000; ++step) {
        const int *address = &cells[random() % 4096];
        // Names that differ only in their last byte, or in none.
        Name name{};
        std::snprintf(name.text, sizeof name.text, "%030d", 0);
        name.text[31] = static_cast<char>('a' + random() % 20);
        std::string text(name.text, sizeof name.text);
        int value = static_cast<int>(random() % 1000);
        if (random() % 2 == 0) {
            const int *found = by_address.find(address);
            auto known = address_reference.find(address);
            ASSERT_EQ(found != nullptr, known != address_reference.end());
            if (found != nullptr) {
                ASSERT_EQ(*found, known->second);
            }
            const int *named = by_name.find(name);
            auto known_name = name_reference.find(text);
            ASSERT_EQ(named != nullptr, known_name != name_reference.end());
            if (named != nullptr) {
                ASSERT_EQ(*named, known_name->second);
            }
        } else if (random() % 2 == 0) {
            ASSERT_EQ(by_address.file(address, value), address_reference.emplace(address, value).first->second);
            ASSERT_EQ(by_name.file(name, value), name_reference.emplace(text, value).first->second);
        } else {
            by_address.file(address) = value;
            address_reference[address] = value;
            by_name.file(name) += value;
            name_reference[text] += value;
        }
    }
    EXPECT_EQ(by_address.size(), address_reference.size());
    EXPECT_EQ(by_name.size(), name_reference.size());
}

// Past a few MiB, where the C heap maps blocks of their own and moves their
// pages when they grow.
TEST(ScratchArray, GrowingKeepsTheItems)
{
    constexpr uint32_t COUNT = 3000000;
    SCRATCH_array<uint32_t> items("test");
    for (uint32_t i = 0; i < COUNT; ++i) items.push_back(i * 3);
    ASSERT_EQ(items.size(), COUNT);
    for (uint32_t i = 0; i < COUNT; ++i) ASSERT_EQ(items[i], i * 3);
    items.assign(5, 7);
    EXPECT_EQ(items.size(), 5u);
    EXPECT_EQ(items[4], 7u);
}

// Requests past the address space are refused before they reach the heap.
// Without an operation of its own the failure is thrown, for the exported
// function's guard to report.
TEST(Scratch, MemoryThatCannotBeHadWithoutAnOperationIsThrown)
{
    EXPECT_THROW(SCRATCH_allocate(SIZE_MAX / 4, 16, nullptr), std::bad_alloc);
    EXPECT_THROW(HASH_table(62, nullptr), std::bad_alloc);
}

TEST(ScratchDeathTest, MemoryThatCannotBeHadEndsInTheOperationsReport)
{
    EXPECT_FATAL(SCRATCH_allocate(SIZE_MAX / 4, 16, "MESH_link_all_adjacent_polygons"),
                 "MESH_link_all_adjacent_polygons: insufficient memory!");
    EXPECT_FATAL(HASH_table(62, "MESH_build_unique_vertex_list"),
                 "MESH_build_unique_vertex_list: insufficient "
                 "memory!");
}

} // namespace
