// The open-addressing table and the scratch arrays behind linking and the
// unique lists: every filed key stays findable as the table grows, keys that
// share a hash are told apart by the hasher, and memory that cannot be had
// ends through the fatal path.
#include "internal.h"
#include "base/open_hash.h"
#include "base/scratch.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define HASH_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HASH_TEST_ASAN 1
#endif
#endif

#if !defined(HASH_TEST_ASAN)
#include <sys/resource.h>
#endif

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
TEST(ScratchDeathTest, MemoryThatCannotBeHadEndsInTheOperationsReport)
{
    EXPECT_FATAL(SCRATCH_allocate(SIZE_MAX / 4, 16, "MESH_link_all_adjacent_polygons"),
                 "MESH_link_all_adjacent_polygons: insufficient memory!");
    EXPECT_FATAL(HASH_table(62, "MESH_build_unique_vertex_list"),
                 "MESH_build_unique_vertex_list: insufficient "
                 "memory!");
}

#if !defined(HASH_TEST_ASAN)
// Leaves the process little more address space than it uses, so that the
// operation's scratch arrays cannot be had. (The sanitizer build reserves
// its shadow memory up front, so it cannot run this.)
void limit_address_space()
{
    unsigned long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 20);
    setrlimit(RLIMIT_AS, &limit);
}

// A grid of triangles large enough that linking and the exact unique list
// need megabytes of scratch memory.
MESH *large_grid()
{
    MESH *mesh = MESH_construct();
    for (int i = 0; i < 300; ++i) {
        for (int j = 0; j < 300; ++j) {
            MESH_add_polygon(mesh, polygon_of({vec(i, j, 0), vec(i + 1, j, 0), vec(i + 1, j + 1, 0)}));
            MESH_add_polygon(mesh, polygon_of({vec(i, j, 0), vec(i + 1, j + 1, 0), vec(i, j + 1, 0)}));
        }
    }
    return mesh;
}

TEST(ScratchDeathTest, LinkingWithoutRoomForItsArraysEndsInItsReport)
{
    MESH *mesh = large_grid();
    EXPECT_EXIT(
        {
            fatal_test_redirect();
            limit_address_space();
            MESH_link_all_adjacent_polygons(mesh, 1e-6);
        },
        ::testing::ExitedWithCode(1), "ERROR: MESH_link_all_adjacent_polygons: insufficient memory!");
    MESH_destroy(mesh);
}
#endif

} // namespace
