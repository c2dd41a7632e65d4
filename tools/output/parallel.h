// Running the writers' independent parts on several threads: part i of n
// goes to one thread, each part writing only what is its own, so that the
// result is the same on any number of threads. Below `least` parts per
// thread, or on one core, everything runs on the calling thread. An
// exception of a part (running out of memory) is thrown again on the
// calling thread once every thread has stopped.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace output {

// The cores the process may run on: its affinity mask, not the machine's
// count, so that a process pinned to a few cores or confined by its
// container gets those.
inline unsigned usable_cores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// The threads worth starting for the writers.
inline size_t writer_threads()
{
    return std::max<size_t>(1, std::min<size_t>(usable_cores(), 8));
}

template <class Part>
void for_each_part(size_t n, size_t least, Part &&part)
{
    size_t threads = std::min(writer_threads(), least == 0 ? n : n / least);
    if (threads <= 1) {
        for (size_t i = 0; i < n; ++i) part(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_lock;
    auto work = [&] {
        try {
            for (size_t i = next++; i < n; i = next++) part(i);
        } catch (...) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (!failure) failure = std::current_exception();
            next = n;
        }
    };
    // Room for every helper first, so that no started thread is left
    // unjoined when memory runs out; a helper that cannot be started leaves
    // its parts to the others.
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break;
        }
    }
    work();
    for (std::thread &helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

// Work smaller than this, in polygons, goes on the calling thread alone:
// starting threads would cost more than it.
constexpr size_t LEAST_PARALLEL_POLYGONS = size_t(1) << 14;

// for_each_part of n parts that hold `polygons` polygons in all, on the
// calling thread alone when they are too few.
template <class Part>
void for_each_part_of(size_t n, size_t polygons, Part &&part)
{
    for_each_part(n, polygons < LEAST_PARALLEL_POLYGONS ? n + 1 : 1, part);
}

} // namespace output
