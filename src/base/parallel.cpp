// The task runner: threads started for one run and joined at its end, tasks
// handed out in index order through one counter.
#include "base/parallel.h"

#include "base/base.h"
#include "base/record_pool.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The worker number of the task this thread is running, while it runs one.
thread_local bool in_task = false;
thread_local unsigned current_worker = 0;

struct Run {
    Run(FRAME_task_call call_, void *context_, size_t count_) : call(call_), context(context_), count(count_) {}
    FRAME_task_call call;
    void *context;
    size_t count;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex; // guards the failure
    size_t failed_at = SIZE_MAX;
    std::exception_ptr error;
};

// Runs on the helpers and on the calling thread alike. The calling thread outlives the run, so
// what is set per thread here is put back before returning.
void work(Run &run, unsigned worker)
{
    const bool was_deferred = FRAME_fatal_deferred();
    MEM_pool_bind_thread(worker);
    FRAME_defer_fatal(true);
    in_task = true;
    current_worker = worker;
    for (;;) {
        if (run.failed.load(std::memory_order_acquire)) break;
        // An index once claimed is run even if another task fails meanwhile. As indices are
        // claimed in order, the tasks below a failed one have all been claimed too, so the lowest
        // failure reported does not depend on timing.
        const size_t index = run.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= run.count) break;
        try {
            run.call(run.context, index, worker);
        } catch (...) {
            std::lock_guard<std::mutex> lock(run.mutex);
            if (index < run.failed_at) {
                run.failed_at = index;
                run.error = std::current_exception();
            }
            run.failed.store(true, std::memory_order_release);
        }
    }
    // Records still batched for other shards go back now, while the shared section is open and
    // before a helper's thread-local batch ends with its thread.
    MEM_pool_release_pending();
    in_task = false;
    current_worker = 0;
    FRAME_defer_fatal(was_deferred);
    MEM_pool_bind_thread(0);
}

} // namespace

unsigned FRAME_task_threads(size_t work, size_t least_per_thread)
{
    const unsigned cores = FRAME_usable_cores();
    if (least_per_thread == 0) return cores;
    // Rounds down: 1000 units at 300 each are worth 3 threads, or 2 where only 2 cores are usable.
    const size_t worth = work / least_per_thread;
    if (worth < 1) return 1;
    return worth < cores ? static_cast<unsigned>(worth) : cores;
}

void FRAME_run_task_calls(size_t count, unsigned threads, FRAME_task_call call, void *context)
{
    if (in_task || threads <= 1 || count <= 1) {
        // A nested run keeps the outer task's worker number, so data kept per worker stays with
        // this thread; outside a run it is 0.
        const unsigned worker = current_worker;
        for (size_t i = 0; i < count; ++i) call(context, i, worker);
        return;
    }
    if (threads > count) threads = static_cast<unsigned>(count);
    Run run(call, context, count);
    {
        // Declared before the helpers and closed after they are joined, so the pools use their
        // locks for as long as a second thread may touch them.
        MEM_pool_shared shared;
        std::vector<std::thread> helpers;
        helpers.reserve(threads - 1);
        for (unsigned worker = 1; worker < threads; ++worker) {
            // A thread the system will not start leaves its share to the others.
            try {
                helpers.emplace_back([&run, worker] { work(run, worker); });
            } catch (...) {
                break;
            }
        }
        work(run, 0);
        for (std::thread &helper : helpers) helper.join();
    }
    // Every helper has been joined, so the error is read without the mutex.
    if (!run.error) return;
    try {
        std::rethrow_exception(run.error);
    } catch (const FRAME_task_fatal &fatal) {
        MESH_report_fatal_error("%s", fatal.message);
    }
}

namespace {
// The extra slot, numbered MEM_POOL_SHARDS, takes the records that belong to no slab.
constexpr size_t SHARD_RELEASE_SLOTS = MEM_POOL_SHARDS + 1;
} // namespace

MEM_pool_shard_release::MEM_pool_shard_release(size_t chunks) : chunks_(chunks), lists_(chunks * SHARD_RELEASE_SLOTS) {}

void MEM_pool_shard_release::add(size_t chunk, void *record)
{
    unsigned shard;
    if (!MEM_pool_record_shard(record, &shard)) shard = MEM_POOL_SHARDS;
    // Lists lie chunk by chunk: shard 3 of chunk 2 is at 2 * SHARD_RELEASE_SLOTS + 3. Gathering
    // tasks with different chunks therefore never touch the same list.
    lists_[chunk * SHARD_RELEASE_SLOTS + shard].push_back(record);
}

void MEM_pool_shard_release::release(unsigned threads)
{
    FRAME_run_tasks(SHARD_RELEASE_SLOTS, threads, [&](size_t slot, unsigned) {
        for (size_t chunk = 0; chunk < chunks_; ++chunk) {
            std::vector<void *> &list = lists_[chunk * SHARD_RELEASE_SLOTS + slot];
            for (void *record : list) MEM_free(record);
            // Swapping with an empty vector frees the list's storage, which clear() would keep,
            // and leaves nothing to be released twice.
            std::vector<void *>().swap(list);
        }
    });
}
