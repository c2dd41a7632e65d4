// Library frame: memory for records and callers, console diagnostics, the
// fatal-error path and the progress counter.
#pragma once

#include "polymesh.h"

#include <cstdint>

#if defined(__GNUC__)
#define POLYMESH_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define POLYMESH_PRINTF(fmt, args)
#endif

// Zero-filled block of count * size bytes; null when the heap cannot supply
// it or when count * size is negative or overflows.
void *MEM_alloc(int32_t count, int32_t size);
// Releases a block from MEM_alloc; null is accepted.
void MEM_free(void *address);

#if defined(POLYMESH_ALLOCATION_HOOK)
// Test builds only: MEM_alloc counts the allocations asked for since the
// hook was armed and yields null for the fail_at-th one (0: none fails).
void MEM_hook_arm(int64_t fail_at);
int64_t MEM_hook_count();
// Counts one allocation; true when it is the one to refuse.
bool MEM_hook_refuses();
#endif

// The trace hook: receives debugging texts and drops them.
void MESH_report_trace(const char *format, ...) POLYMESH_PRINTF(1, 2);
// Writes the formatted text to standard output, then flushes it.
void MESH_report_message(const char *format, ...) POLYMESH_PRINTF(1, 2);
// Erases the console line: carriage return, nine tabs, five spaces, carriage return.
void MESH_report_clear_line();
// Reports the message and ends the process; never returns.
[[noreturn]] void MESH_report_fatal_error(const char *format, ...) POLYMESH_PRINTF(1, 2);

// The last step of the fatal path: ends the process with the status. Kept in
// a file of its own so a test or fuzz build can link a substitute.
[[noreturn]] void FRAME_end_process(int status);

// Allocates one zero-filled record of type T, or ends the process with the
// given message when the heap is exhausted.
template <class T>
T *FRAME_new_record(const char *out_of_memory_message)
{
    void *block = MEM_alloc(1, static_cast<int32_t>(sizeof(T)));
    if (block == nullptr) MESH_report_fatal_error("%s", out_of_memory_message);
    return static_cast<T *>(block);
}

// Milliseconds of a monotonic clock, for pacing console output.
int64_t FRAME_clock_ms();
constexpr int64_t FRAME_PROGRESS_FLUSH_INTERVAL_MS = 50;

// Running count of a long walk: prints "%5d\b\b\b\b\b" every 32 items.
// A walk of millions of items prints hundreds of thousands of counters, and
// flushing each one costs a system call; so a counter goes through the
// message printer (which flushes) only when the last flush of this walk is
// FRAME_PROGRESS_FLUSH_INTERVAL or longer ago, and is otherwise left in the
// standard output buffer, ahead of whatever is printed next. The bytes and
// their order are the same; the counter still moves on screen.
void FRAME_write_progress(int count, bool flush);
struct FRAME_progress {
    int count = 0;
    int64_t last_flush = FRAME_clock_ms();
    void step()
    {
        ++count;
        if (count % 32 != 0) return;
        int64_t now = FRAME_clock_ms();
        bool flush = now - last_flush >= FRAME_PROGRESS_FLUSH_INTERVAL_MS;
        if (flush) last_flush = now;
        FRAME_write_progress(count, flush);
    }
};

// Entry and exit banners of a long operation: the "in" banner to the trace
// hook, a cleared line and the progress title; then, when the work is done,
// a cleared line and the "out" banner.
void FRAME_enter_operation(const char *name, const char *title);
void FRAME_leave_operation(const char *name);
