// The task runner: every task once, the one-thread fallback in task order,
// failures reported on the calling thread (the fatal report of the task
// with the lowest index, whichever failed first), and the record pools
// shared by the workers.
#include "internal.h"
#include "base/parallel.h"
#include "base/record_pool.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(TaskRunner, RunsEveryTaskOnceOnTheWorkersGiven)
{
    for (unsigned threads : {1u, 2u, 4u, 9u}) {
        for (size_t count : {size_t(0), size_t(1), size_t(3), size_t(200)}) {
            std::vector<std::atomic<int>> runs(count);
            std::atomic<unsigned> highest_worker{0};
            FRAME_run_tasks(count, threads, [&](size_t task, unsigned worker) {
                runs[task].fetch_add(1);
                unsigned seen = highest_worker.load();
                while (worker > seen && !highest_worker.compare_exchange_weak(seen, worker)) {
                }
            });
            for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, task " << i;
            EXPECT_LT(highest_worker.load(), std::max(threads, 1u));
        }
    }
}

// One thread, and any run started from inside a task, is the plain loop:
// the calling thread, in task order.
TEST(TaskRunner, FallsBackToTheCallingThreadInOrder)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<size_t> order;
    FRAME_run_tasks(5, 1, [&](size_t task, unsigned worker) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(worker, 0u);
        order.push_back(task);
    });
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));

    std::vector<std::vector<size_t>> inner(4);
    FRAME_run_tasks(4, 4, [&](size_t task, unsigned worker) {
        const std::thread::id outer = std::this_thread::get_id();
        FRAME_run_tasks(3, 4, [&](size_t nested, unsigned nested_worker) {
            EXPECT_EQ(std::this_thread::get_id(), outer);
            EXPECT_EQ(nested_worker, worker);
            inner[task].push_back(nested);
        });
    });
    for (const auto &tasks : inner) EXPECT_EQ(tasks, (std::vector<size_t>{0, 1, 2}));
}

TEST(TaskRunner, ThreadsFollowTheWork)
{
    const unsigned cores = FRAME_usable_cores();
    EXPECT_EQ(FRAME_task_threads(0, 1000), 1u);
    EXPECT_EQ(FRAME_task_threads(999, 1000), 1u);
    EXPECT_EQ(FRAME_task_threads(2000, 1000), std::min(cores, 2u));
    EXPECT_EQ(FRAME_task_threads(size_t(1) << 40, 1), cores);
    EXPECT_EQ(FRAME_task_threads(5, 0), cores);
}

// Tasks fail with their own messages after the delays given (ms); the
// report is that of the lowest failing index, however late it failed.
struct FailureCase {
    const char *name;
    unsigned threads;
    std::vector<std::pair<size_t, int>> failures; // task, delay before failing
    const char *message;
};

void run_failing(const FailureCase &c)
{
    FRAME_run_tasks(8, c.threads, [&](size_t task, unsigned) {
        for (const auto &[failing, delay] : c.failures) {
            if (failing != task) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            MESH_report_fatal_error("BSPTREE_construct: task %d failed", static_cast<int>(task));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::printf("no failure\n");
}

TEST(TaskRunnerDeathTest, ReportsTheLowestFailingTaskOnTheCallingThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FailureCase cases[] = {
        {"one failure", 4, {{5, 0}}, "BSPTREE_construct: task 5 failed"},
        {"the later index fails first", 4, {{5, 0}, {3, 60}}, "BSPTREE_construct: task 3 failed"},
        {"one thread stops at the first", 1, {{2, 0}, {1, 0}}, "BSPTREE_construct: task 1 failed"},
        {"more threads than tasks", 16, {{7, 0}, {0, 30}}, "BSPTREE_construct: task 0 failed"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FATAL(run_failing(c), c.message);
    }
}

// The tasks that ran before the failure have finished, none starts after it,
// and a failure that is not a fatal report reaches the caller as thrown.
TEST(TaskRunner, OtherFailuresAreRethrownAfterTheWorkersStop)
{
    std::atomic<int> finished{0};
    std::atomic<int> started_after{0};
    std::atomic<bool> failed{false};
    EXPECT_THROW(FRAME_run_tasks(1000, 4,
                                 [&](size_t task, unsigned) {
                                     if (failed.load()) started_after.fetch_add(1);
                                     if (task == 10) {
                                         failed.store(true);
                                         throw std::bad_alloc();
                                     }
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     finished.fetch_add(1);
                                 }),
                 std::bad_alloc);
    // Only tasks that had already been handed out when task 10 failed ran:
    // at most one per other worker.
    EXPECT_LE(started_after.load(), 3);
    EXPECT_GE(finished.load(), 10);
    EXPECT_LT(finished.load(), 20);
}

bool all_zero(const void *block, size_t bytes)
{
    const unsigned char *p = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < bytes; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Workers make and release records at once, releasing many that other
// workers made; every record is zero when handed out and no two overlap,
// and once the run is over the pools hold what they held before.
TEST(TaskRunner, WorkersShareTheRecordPools)
{
    constexpr size_t TASKS = 16;
    constexpr size_t PER_TASK = 40000;
    const size_t sizes[] = {24, 48, 152};
    const MEM_pool_usage before = MEM_pool_current_usage();
    std::vector<std::vector<unsigned char *>> made(TASKS);
    std::atomic<int> bad{0};
    FRAME_run_tasks(TASKS, 8, [&](size_t task, unsigned) {
        auto &mine = made[task];
        for (size_t i = 0; i < PER_TASK; ++i) {
            const size_t bytes = sizes[i % 3];
            auto *block = static_cast<unsigned char *>(MEM_alloc(1, static_cast<int32_t>(bytes), MEM_RECORD_BLOCK));
            if (block == nullptr || !all_zero(block, bytes)) bad.fetch_add(1);
            std::memset(block, static_cast<int>(task + 1), bytes);
            mine.push_back(block);
            // Every third one goes again at once, so the released lists are used.
            if (i % 3 == 1) {
                MEM_free(mine.back());
                mine.pop_back();
            }
        }
    });
    EXPECT_EQ(bad.load(), 0);
    std::set<unsigned char *> distinct;
    for (size_t task = 0; task < TASKS; ++task) {
        for (unsigned char *block : made[task]) {
            ASSERT_EQ(block[0], task + 1);
            distinct.insert(block);
        }
    }
    size_t total = 0;
    for (const auto &mine : made) total += mine.size();
    EXPECT_EQ(distinct.size(), total);
    // Released by other workers than made them: task t frees task t + 1's.
    FRAME_run_tasks(TASKS, 8, [&](size_t task, unsigned) {
        for (unsigned char *block : made[(task + 1) % TASKS]) MEM_free(block);
    });
    const MEM_pool_usage after = MEM_pool_current_usage();
    EXPECT_EQ(after.live_records, before.live_records);
    if (MEM_pool_serves_records()) {
        EXPECT_LE(after.slabs, before.slabs + std::size(sizes));
    }
}


// Records made on many workers, and C heap blocks among them, go back
// through the release shard by shard: each shard's records in one task,
// every record once. Each record's shard is the worker that made it.
TEST(ShardRelease, ReleasesRecordsOfEveryShardAndHeapBlocksOnce)
{
    constexpr size_t TASKS = 12;
    constexpr size_t PER_TASK = 5000;
    const MEM_pool_usage before = MEM_pool_current_usage();
    std::vector<std::vector<void *>> made(TASKS);
    std::vector<unsigned> worker_of(TASKS);
    FRAME_run_tasks(TASKS, 6, [&](size_t task, unsigned worker) {
        worker_of[task] = worker;
        for (size_t i = 0; i < PER_TASK; ++i)
            made[task].push_back(MEM_alloc(1, static_cast<int32_t>(24 + 8 * (i % 4)), MEM_RECORD_BLOCK));
        made[task].push_back(std::malloc(MEM_POOL_LARGEST + 1)); // never a pooled record
    });
    for (size_t task = 0; task < TASKS; ++task) {
        unsigned shard = 0;
        ASSERT_FALSE(MEM_pool_record_shard(made[task].back(), &shard));
        if (MEM_pool_serves_records()) {
            ASSERT_TRUE(MEM_pool_record_shard(made[task].front(), &shard));
            EXPECT_EQ(shard, worker_of[task]);
        }
    }
    // Gathered in fewer chunks than tasks, each chunk mixing shards.
    MEM_pool_shard_release records(5);
    FRAME_run_tasks(records.chunks(), 4, [&](size_t chunk, unsigned) {
        for (size_t task = chunk; task < TASKS; task += records.chunks())
            for (void *record : made[task]) records.add(chunk, record);
    });
    records.release(4);
    EXPECT_EQ(MEM_pool_current_usage().live_records, before.live_records);
}

} // namespace
