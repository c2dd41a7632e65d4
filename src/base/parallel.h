// A runner of independent tasks on the cores the process may use. Tasks may
// make and release records (the pools are shared while they run) and may
// end in a fatal error: the worker does not end the process; the first
// failure in task order is reported through the fatal path on the calling
// thread once every worker has stopped, with the message the task gave.
// Tasks write no console text and share nothing but what they only read.
#pragma once

#include <cstddef>
#include <functional>

// The threads worth starting for `work` units of work of which each thread
// should have at least `least_per_thread` to pay for its start: at most
// FRAME_usable_cores(), at least 1.
unsigned FRAME_task_threads(size_t work, size_t least_per_thread);

// Runs task(i, worker) once for each i in [0, count), on up to `threads`
// threads of which the calling thread is one (worker 0; the others are
// 1 ... threads - 1, each running one task at a time). Tasks start in
// index order as threads come free. With one thread, one task, or when
// called from inside a task, the tasks run on the calling thread in index
// order, and a fatal error there takes the ordinary path at once.
//
// When a task fails, no further task starts; the tasks already running
// finish. Of the failed tasks the one with the lowest index is reported: a
// fatal error through MESH_report_fatal_error on the calling thread, any
// other exception rethrown there.
void FRAME_run_tasks(size_t count, unsigned threads, const std::function<void(size_t task, unsigned worker)> &task);
