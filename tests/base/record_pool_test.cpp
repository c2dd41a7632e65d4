// The record pools and the memory contract around them: every block zero,
// released memory reused, empty slabs given back, MEM_free finding a
// block's kind by its address, and the blocks a host may release with
// free() coming from the C heap. The pool itself is tested in every build;
// whether records reach it depends on the build (plain heap under
// AddressSanitizer and with POLYMESH_PLAIN_HEAP).
#include "internal.h"
#include "base/record_pool.h"
#include "support/builders.h"
#include "fixtures/chunk_builder.h"
#include "support/child_run.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool all_zero(const void *block, size_t bytes)
{
    const unsigned char *p = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < bytes; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Records of this many bytes fill this many slabs.
size_t records_for_slabs(size_t bytes, size_t slabs)
{
    return slabs * (MEM_pool_slab_bytes() / bytes) + 1;
}

const size_t POOL_SIZES[] = {8, 24, 32, 100, 152, 184, MEM_POOL_LARGEST};

TEST(RecordPool, BlocksAreZeroWhenNewAndWhenReused)
{
    for (size_t bytes : POOL_SIZES) {
        // Enough to reach a second slab, so the reused spare slab is used too.
        const size_t count = records_for_slabs(bytes, 2);
        std::vector<void *> blocks;
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < count; ++i) {
                void *block = MEM_pool_alloc(bytes);
                ASSERT_NE(block, nullptr) << bytes;
                ASSERT_TRUE(all_zero(block, bytes)) << bytes << " bytes, round " << round << ", block " << i;
                std::memset(block, 0xA5, bytes);
                blocks.push_back(block);
            }
            // Released out of order, so the released lists are mixed.
            for (size_t i = 0; i < blocks.size(); i += 2) EXPECT_TRUE(MEM_pool_free(blocks[i]));
            for (size_t i = 1; i < blocks.size(); i += 2) EXPECT_TRUE(MEM_pool_free(blocks[i]));
            blocks.clear();
        }
    }
}

TEST(RecordPool, BlocksDoNotOverlapAndKeepTheirBytes)
{
    std::vector<unsigned char *> blocks;
    for (int i = 0; i < 5000; ++i) {
        size_t bytes = POOL_SIZES[i % 7];
        auto *block = static_cast<unsigned char *>(MEM_pool_alloc(bytes));
        ASSERT_NE(block, nullptr);
        std::memset(block, i & 0xFF, bytes);
        blocks.push_back(block);
    }
    for (int i = 0; i < 5000; ++i) {
        size_t bytes = POOL_SIZES[i % 7];
        for (size_t b = 0; b < bytes; ++b) ASSERT_EQ(blocks[i][b], i & 0xFF) << "block " << i << " byte " << b;
    }
    for (unsigned char *block : blocks) EXPECT_TRUE(MEM_pool_free(block));
}

TEST(RecordPool, ReleasedMemoryIsReusedAndEmptySlabsGoBack)
{
    const size_t bytes = sizeof(VERTEX);
    const size_t count = records_for_slabs(bytes, 4);
    const MEM_pool_usage before = MEM_pool_current_usage();
    std::vector<void *> blocks;
    size_t peak = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (size_t i = 0; i < count; ++i) blocks.push_back(MEM_pool_alloc(bytes));
        const MEM_pool_usage full = MEM_pool_current_usage();
        EXPECT_GE(full.slabs, before.slabs + 4);
        EXPECT_EQ(full.live_records, before.live_records + count);
        // A second cycle maps no more than the first.
        if (cycle == 0) peak = full.slabs;
        EXPECT_EQ(full.slabs, peak) << "cycle " << cycle;
        for (void *block : blocks) MEM_pool_free(block);
        blocks.clear();
        // One empty slab of the class is kept; the others went back.
        const MEM_pool_usage empty = MEM_pool_current_usage();
        EXPECT_LE(empty.slabs, before.slabs + 1) << "cycle " << cycle;
        EXPECT_EQ(empty.bytes, empty.slabs * MEM_pool_slab_bytes());
        EXPECT_EQ(empty.live_records, before.live_records);
    }
}

TEST(RecordPool, MakingAndReleasingOneRecordInALoopKeepsOneSlab)
{
    const MEM_pool_usage before = MEM_pool_current_usage();
    for (int i = 0; i < 100000; ++i) {
        void *block = MEM_pool_alloc(40);
        ASSERT_NE(block, nullptr);
        MEM_pool_free(block);
        ASSERT_LE(MEM_pool_current_usage().slabs, before.slabs + 1);
    }
}

// Slabs emptied inside a bulk release leave the pools at once, nested
// releases wait for the outermost, and what is made afterwards is zero and
// lies only in slabs the pools hold.
TEST(RecordPool, BulkReleaseGivesEmptiedSlabsBackAtOnce)
{
    const MEM_pool_usage before = MEM_pool_current_usage();
    const size_t count = records_for_slabs(184, 40);
    std::vector<void *> blocks;
    {
        MEM_pool_bulk_release outer;
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < count; ++i) {
                void *block = MEM_pool_alloc(184);
                ASSERT_NE(block, nullptr);
                ASSERT_TRUE(all_zero(block, 184)) << "round " << round << ", block " << i;
                std::memset(block, 0x5A, 184);
                blocks.push_back(block);
            }
            {
                MEM_pool_bulk_release inner;
                for (void *block : blocks) ASSERT_TRUE(MEM_pool_free(block));
            }
            blocks.clear();
            EXPECT_LE(MEM_pool_current_usage().slabs, before.slabs + 1) << "round " << round;
        }
    }
    EXPECT_LE(MEM_pool_current_usage().slabs, before.slabs + 1);
    EXPECT_EQ(MEM_pool_current_usage().live_records, before.live_records);
}

// ---- slabs prepared ahead on helper threads -------------------------------

bool helpers_can_run()
{
    cpu_set_t cores;
    return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1;
}

uintptr_t slab_of(const void *record)
{
    return reinterpret_cast<uintptr_t>(record) & ~(uintptr_t(MEM_pool_slab_bytes()) - 1);
}

// Maps enough slabs that helpers start preparing, and waits until they hold
// at least `wanted` slabs ready; returns them, the next to be taken first.
std::vector<void *> wait_for_prepared(size_t wanted)
{
    std::vector<void *> blocks;
    for (size_t i = 0; i < records_for_slabs(512, 6); ++i) blocks.push_back(MEM_pool_alloc(512));
    for (void *block : blocks) MEM_pool_free(block);
    std::vector<void *> ready(64);
    for (int wait = 0; wait < 1000; ++wait) {
        size_t count = MEM_pool_prepared_slabs(ready.data(), ready.size());
        if (count >= wanted) {
            ready.resize(std::min(count, ready.size()));
            return ready;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Classes take the prepared slabs oldest first, and every record in them
// starts zero, though the slabs were filled with pages on another thread.
TEST(PreparedSlabs, AreTakenOldestFirstAndHandOutZeroRecords)
{
    if (!helpers_can_run()) GTEST_SKIP() << "one usable core: no helpers";
    const std::vector<void *> ready = wait_for_prepared(2);
    ASSERT_GE(ready.size(), 2u) << "the helpers prepared no slabs";

    // A class of its own: its first records may still come from a slab it
    // has, then from the prepared ones in order.
    const size_t bytes = 472;
    std::vector<void *> blocks;
    std::vector<uintptr_t> slabs;
    while (slabs.size() < 4) {
        void *block = MEM_pool_alloc(bytes);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(all_zero(block, bytes)) << "record " << blocks.size();
        std::memset(block, 0xC3, bytes);
        blocks.push_back(block);
        if (slabs.empty() || slabs.back() != slab_of(block)) slabs.push_back(slab_of(block));
    }
    const auto first = std::find(slabs.begin(), slabs.end(), reinterpret_cast<uintptr_t>(ready[0]));
    ASSERT_NE(first, slabs.end()) << "the oldest prepared slab was not taken";
    ASSERT_NE(first + 1, slabs.end());
    EXPECT_EQ(first[1], reinterpret_cast<uintptr_t>(ready[1]));
    for (void *block : blocks) EXPECT_TRUE(MEM_pool_free(block));
}

// A child forked while helpers prepare slabs has no helpers of its own at
// first: it must neither wait for the parent's nor lose the stock.
TEST(PreparedSlabs, AForkedChildMakesRecordsWithoutWaitingForItsParentsHelpers)
{
    if (!helpers_can_run()) GTEST_SKIP() << "one usable core: no helpers";
    ASSERT_GE(wait_for_prepared(1).size(), 1u);
    child_outcome outcome = run_in_child([] {
        alarm(20); // a child waiting for helpers it does not have ends here
        std::vector<void *> blocks;
        for (size_t i = 0; i < records_for_slabs(184, 40); ++i) {
            void *block = MEM_pool_alloc(184);
            if (block == nullptr || !all_zero(block, 184)) return std::string("bad record");
            blocks.push_back(block);
        }
        for (void *block : blocks) MEM_pool_free(block);
        return std::string("made");
    });
    EXPECT_TRUE(outcome.exited) << "signal " << outcome.status;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.result, "made");
}

TEST(RecordPool, RefusesSizesItDoesNotServeAndAddressesItDoesNotOwn)
{
    EXPECT_EQ(MEM_pool_alloc(0), nullptr);
    EXPECT_EQ(MEM_pool_alloc(MEM_POOL_LARGEST + 1), nullptr);
    EXPECT_FALSE(MEM_pool_free(nullptr));
    // A C heap block is left alone, so MEM_free can hand it to free().
    auto *heap = static_cast<unsigned char *>(std::calloc(1, 64));
    heap[0] = 7;
    EXPECT_FALSE(MEM_pool_free(heap));
    EXPECT_EQ(heap[0], 7);
    std::free(heap);
    int on_stack = 0;
    EXPECT_FALSE(MEM_pool_free(&on_stack));
}

// ---- the contract through MEM_alloc and the record constructors ----------

// How many records the pools hold now.
size_t pooled()
{
    return MEM_pool_current_usage().live_records;
}

TEST(MemoryKinds, RecordsComeFromThePoolsOnlyWhereTheBuildHasThem)
{
    const size_t expected = MEM_pool_serves_records() ? 1 : 0;
    struct Case {
        const char *name;
        void *(*make)();
        void (*destroy)(void *);
    };
    const Case cases[] = {
        {"vertex", [] { return static_cast<void *>(vertex_at(1, 2, 3)); },
         [](void *r) { VERTEX_destroy(static_cast<VERTEX *>(r)); }},
        {"polygon", [] { return static_cast<void *>(POLYGON_construct()); },
         [](void *r) { POLYGON_destroy(static_cast<POLYGON *>(r)); }},
        {"mesh", [] { return static_cast<void *>(MESH_construct()); },
         [](void *r) { MESH_destroy(static_cast<MESH *>(r)); }},
        {"vector", [] { return static_cast<void *>(VECTOR_construct(1, 2, 3)); },
         [](void *r) { VECTOR_destroy(static_cast<VECTOR *>(r)); }},
        {"material", [] { return static_cast<void *>(MATERIAL_construct("M")); },
         [](void *r) { MATERIAL_destroy(static_cast<MATERIAL *>(r)); }},
    };
    for (const Case &c : cases) {
        const size_t before = pooled();
        void *record = c.make();
        EXPECT_EQ(pooled(), before + expected) << c.name;
        c.destroy(record);
        EXPECT_EQ(pooled(), before) << c.name;
    }
}

TEST(MemoryKinds, CallersBlocksAndBspNodesComeFromTheCHeap)
{
    const size_t before = pooled();
    // The sizes of pooled records, asked for by a caller.
    std::vector<void *> blocks;
    for (size_t bytes : POOL_SIZES) blocks.push_back(MEM_alloc(1, static_cast<int32_t>(bytes)));
    auto *node = FRAME_new_record<BSPTREE>("test: insufficient memory!");
    EXPECT_EQ(pooled(), before);
    // A host may release each of them with free().
    for (void *block : blocks) std::free(block);
    std::free(node);
}

TEST(MemoryKinds, MemFreeTellsTheKindsApartByAddress)
{
    const size_t before = pooled();
    void *record = MEM_alloc(1, sizeof(VERTEX), MEM_RECORD_BLOCK);
    void *heap = MEM_alloc(1, sizeof(VERTEX));
    void *large = MEM_alloc(1, static_cast<int32_t>(MEM_POOL_LARGEST + 1), MEM_RECORD_BLOCK);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(heap, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(all_zero(large, MEM_POOL_LARGEST + 1));
    EXPECT_EQ(pooled(), before + (MEM_pool_serves_records() ? 1 : 0));
    MEM_free(large);
    MEM_free(heap);
    MEM_free(record);
    MEM_free(nullptr);
    EXPECT_EQ(pooled(), before);
}

TEST(MemoryKinds, ObjectNameBlocksCanBeReleasedWithFree)
{
    using namespace chunk3ds;
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    for (const char *name : {"One", "Two"}) {
        b.begin(OBJECT).str(name).begin(TRIANGLE_MESH);
        point_list(b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        b.end().end();
    }
    b.end().end();
    TempFile file(b);
    char *names[2] = {nullptr, nullptr};
    const size_t before = pooled();
    _3DS_get_mesh_object_names(file.c_str(), names);
    EXPECT_EQ(pooled(), before);
    EXPECT_STREQ(names[0], "One");
    EXPECT_STREQ(names[1], "Two");
    std::free(names[0]);
    std::free(names[1]);
}

// A mesh of many triangles, each of its own three vertices.
MESH *triangle_mesh(int triangles)
{
    MESH *mesh = MESH_construct();
    for (int i = 0; i < triangles; ++i) {
        double x = i;
        MESH_add_polygon(mesh, polygon_of({vec(x, 0, 0), vec(x + 1, 0, 0), vec(x, 1, 0)}));
    }
    return mesh;
}

TEST(MemoryKinds, BuildDestroyBuildDoesNotGrowThePools)
{
    const MEM_pool_usage before = MEM_pool_current_usage();
    MESH *mesh = triangle_mesh(40000);
    const MEM_pool_usage first = MEM_pool_current_usage();
    MESH_destroy(mesh);
    const MEM_pool_usage gone = MEM_pool_current_usage();
    mesh = triangle_mesh(40000);
    const MEM_pool_usage second = MEM_pool_current_usage();
    MESH_destroy(mesh);
    EXPECT_EQ(gone.live_records, before.live_records);
    EXPECT_LE(second.slabs, first.slabs);
    if (MEM_pool_serves_records()) {
        // Polygons, vertices and list nodes: one spare slab each at most.
        EXPECT_GE(first.slabs, before.slabs + 6);
        EXPECT_LE(gone.slabs, before.slabs + 3);
    } else {
        EXPECT_EQ(first.slabs, before.slabs);
    }
}

TEST(MemoryKinds, ReusedRecordsStartZeroFilled)
{
    // Dirty every field, destroy, and make records of the same sizes again.
    std::vector<VERTEX *> vertices;
    for (int i = 0; i < 1000; ++i) {
        VERTEX *vertex = vertex_at(i, i, i);
        std::memset(reinterpret_cast<char *>(vertex) + sizeof(int32_t) * 2, 0x5A, sizeof(VERTEX) - 8);
        vertex->polygon = nullptr;
        vertex->next = vertex->prev = vertex->adjacent = nullptr;
        vertices.push_back(vertex);
    }
    for (VERTEX *vertex : vertices) VERTEX_destroy(vertex);
    for (int i = 0; i < 1000; ++i) {
        POLYGON *polygon = POLYGON_construct();
        VERTEX *vertex = vertex_at(0, 0, 0);
        EXPECT_EQ(vertex->attributes, 0u);
        EXPECT_EQ(vertex->u, 0.0);
        EXPECT_EQ(vertex->adjacent, nullptr);
        EXPECT_EQ(vertex->file_name[0], '\0');
        EXPECT_EQ(vertex->file_index, 0);
        EXPECT_EQ(vertex->reserved, 0);
        EXPECT_EQ(polygon->references, 0);
        EXPECT_EQ(polygon->material, nullptr);
        EXPECT_EQ(polygon->reserved, 0);
        VERTEX_destroy(vertex);
        POLYGON_destroy(polygon);
    }
}

} // namespace
