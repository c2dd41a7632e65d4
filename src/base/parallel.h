// A runner of independent tasks on the cores the process may use. Tasks may
// make and release records (the pools are shared while they run) and may
// end in a fatal error: the worker does not end the process; the first
// failure in task order is reported through the fatal path on the calling
// thread once every worker has stopped, with the message the task gave.
// Tasks write no console text and share nothing but what they only read.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

// The threads worth starting for `work` units of work of which each thread
// should have at least `least_per_thread` to pay for its start: at most
// FRAME_usable_cores(), at least 1.
unsigned FRAME_task_threads(size_t work, size_t least_per_thread);

// Runs task(i, worker) once for each i in [0, count), on up to `threads`
// threads of which the calling thread is one (worker 0; the others are
// 1 ... threads - 1, each running one task at a time). Tasks start in
// index order as threads come free. With one thread, one task, or when
// called from inside a task, the tasks run on the calling thread in index
// order, allocating nothing, and a fatal error there takes the ordinary
// path at once. A thread the system will not start leaves its share to the
// others.
//
// When a task fails, no further task starts; the tasks already running
// finish. Of the failed tasks the one with the lowest index is reported: a
// fatal error through MESH_report_fatal_error on the calling thread, any
// other exception rethrown there.
template <class Task>
void FRAME_run_tasks(size_t count, unsigned threads, Task &&task);

// The runner behind FRAME_run_tasks: the task as a function and its context.
using FRAME_task_call = void (*)(void *context, size_t task, unsigned worker);
void FRAME_run_task_calls(size_t count, unsigned threads, FRAME_task_call call, void *context);

template <class Task>
void FRAME_run_tasks(size_t count, unsigned threads, Task &&task)
{
    using Body = std::remove_reference_t<Task>;
    FRAME_run_task_calls(
        count, threads, [](void *context, size_t i, unsigned worker) { (*static_cast<Body *>(context))(i, worker); },
        const_cast<void *>(static_cast<const void *>(&task)));
}

// Records to release on the threads, gathered by the shard of the pools
// that takes each back: releasing a record writes its slab's header, so
// threads releasing records of every shard at once would pass those lines
// and the shards' locks between their processors at every record. Each
// gathering task (one a chunk) has a list per shard, and one for C heap
// blocks; then release() gives each shard's records to one task.
class MEM_pool_shard_release {
public:
    explicit MEM_pool_shard_release(size_t chunks);
    size_t chunks() const { return chunks_; }
    // Called only by the task of this chunk.
    void add(size_t chunk, void *record);
    void release(unsigned threads);

private:
    size_t chunks_;
    std::vector<std::vector<void *>> lists_;
};
