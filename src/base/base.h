// The bottom layer: memory for records and callers, console diagnostics, the
// fatal-error path, the progress counter and the typed list.
#pragma once

#include "polymesh.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__GNUC__)
#define POLYMESH_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define POLYMESH_PRINTF(fmt, args)
#endif

// Where a block comes from. Records the library makes and destroys itself
// come from the record pools (record_pool.h) where the build has them; every
// other block (callers', blocks handed to the host for release, scratch
// arrays) comes from the C heap, so a host may release it with free().
enum MEM_kind { MEM_HEAP_BLOCK, MEM_RECORD_BLOCK };

// Zero-filled block of count * size bytes; null when the heap cannot supply
// it or when count * size is negative or overflows.
void *MEM_alloc(int32_t count, int32_t size, MEM_kind kind = MEM_HEAP_BLOCK);
// Releases a block from MEM_alloc of either kind, found by its address; null
// is accepted.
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
// Reports the message and ends the process; never returns. On a thread
// running a task of FRAME_run_tasks (parallel.h) the task unwinds instead,
// and the runner reports the message on the calling thread.
[[noreturn]] void MESH_report_fatal_error(const char *format, ...) POLYMESH_PRINTF(1, 2);
// What a fatal error met in a task carries to the runner. Every console
// printer's MESH_report_fatal_error throws one, with the formatted message,
// where FRAME_fatal_deferred() says so, before it reports anything.
struct FRAME_task_fatal {
    char message[4352];
};
// Whether this thread's fatal errors unwind to the task runner; set by the
// runner on the threads that run its tasks.
bool FRAME_fatal_deferred();
void FRAME_defer_fatal(bool deferred);
// The first step of every console printer's MESH_report_fatal_error: on a
// thread whose fatal errors are deferred, throws the formatted message to
// the task runner; elsewhere returns, touching nothing.
void FRAME_unwind_if_deferred(const char *format, va_list args);

// The last step of the fatal path: ends the process with the status. Kept in
// a file of its own so a test or fuzz build can link a substitute.
[[noreturn]] void FRAME_end_process(int status);

// Allocates one zero-filled record of type T, or ends the process with the
// given message when the heap is exhausted. BSP nodes, which a host may
// release block by block, come from the C heap; other records from the pools.
template <class T>
T *FRAME_new_record(const char *out_of_memory_message)
{
    const MEM_kind kind = std::is_same<T, BSPTREE>::value ? MEM_HEAP_BLOCK : MEM_RECORD_BLOCK;
    void *block = MEM_alloc(1, static_cast<int32_t>(sizeof(T)), kind);
    if (block == nullptr) MESH_report_fatal_error("%s", out_of_memory_message);
    return static_cast<T *>(block);
}

// Allocates a zero-filled array of count records of type T, or ends the
// process with the given message when the heap cannot supply it (a negative
// count or a byte size beyond 32 bits included).
template <class T>
T *FRAME_new_array(int32_t count, const char *out_of_memory_message)
{
    void *block = MEM_alloc(count, static_cast<int32_t>(sizeof(T)));
    if (block == nullptr) MESH_report_fatal_error("%s", out_of_memory_message);
    return static_cast<T *>(block);
}

// Copies at most N - 1 characters of text into a name field of N bytes and
// fills the rest of the field with zeros, so the field is always terminated.
// Reads no further than N - 1 characters: text may be a full field without
// a terminator of its own.
template <std::size_t N>
void FRAME_copy_name(char (&field)[N], const char *text)
{
    std::size_t length = 0;
    while (length < N - 1 && text[length] != '\0') {
        field[length] = text[length];
        ++length;
    }
    while (length < N) field[length++] = '\0';
}

// The cores this process may run on, which may be fewer than the machine
// has; at least 1.
unsigned FRAME_usable_cores();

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

// A long run of console lines, one per item made (the consolidation's
// "Consolidated ..." lines): each is printed as the message printer prints
// it, but flushed only when the last flush of the run is
// FRAME_PROGRESS_FLUSH_INTERVAL_MS or longer ago; the rest waits in the
// standard output buffer ahead of whatever is printed next. The fatal report
// flushes it first and the operation's exit banner flushes what is left, so
// the bytes and their order are those of one flushed message per line.
struct FRAME_paced_lines {
    int64_t last_flush = FRAME_clock_ms();
    bool flush_due()
    {
        int64_t now = FRAME_clock_ms();
        if (now - last_flush < FRAME_PROGRESS_FLUSH_INTERVAL_MS) return false;
        last_flush = now;
        return true;
    }
};
void FRAME_report_paced_message(FRAME_paced_lines &pace, const char *format, ...);
// Hands what the console printer holds to the console.
void FRAME_flush_console();

// The scene loaders' console text: "loading object: %10s " on a cleared
// line when an object's data begins, the titles "  Vertex:    " and
// "  Face:    " before its lists, and after every vertex and face the number
// "\b\b\b\b%4d", which steps back over the previous four-column number.
// The numbers are paced as the progress counter's are: written to the
// standard output buffer, flushed only when the last flush of the counter
// is FRAME_PROGRESS_FLUSH_INTERVAL_MS or longer ago; finish() flushes what
// is left. The clock is read every FRAME_ITEM_CLOCK_EVERY items only: a load
// steps millions of items, and reading the clock for each one cost as much
// as writing the numbers. The bytes and their order are those of one
// printed text per item.
void FRAME_report_loading_object(const char *name);
void FRAME_report_vertex_title();
void FRAME_report_face_title();
void FRAME_write_item_number(int32_t number, bool flush);
// The numbers first to first + count - 1, each as FRAME_write_item_number
// writes it, put together in a few writes.
void FRAME_write_item_numbers(int32_t first, int32_t count, bool flush);
constexpr uint32_t FRAME_ITEM_CLOCK_EVERY = 32;
struct FRAME_item_counter {
    int64_t last_flush = FRAME_clock_ms();
    uint32_t unclocked = 0; // items stepped since the clock was last read
    void step(int32_t number)
    {
        bool flush = false;
        if (++unclocked == FRAME_ITEM_CLOCK_EVERY) {
            unclocked = 0;
            int64_t now = FRAME_clock_ms();
            flush = now - last_flush >= FRAME_PROGRESS_FLUSH_INTERVAL_MS;
            if (flush) last_flush = now;
        }
        FRAME_write_item_number(number, flush);
    }
    // Steps the items first to first + count - 1 at once, for a list whose
    // items are all made before anything can fail or print.
    void step_run(int32_t first, int32_t count)
    {
        int64_t now = FRAME_clock_ms();
        bool flush = now - last_flush >= FRAME_PROGRESS_FLUSH_INTERVAL_MS;
        if (flush) last_flush = now;
        FRAME_write_item_numbers(first, count, flush);
    }
    void finish();
};

// Entry and exit banners of a long operation: the "in" banner to the trace
// hook, a cleared line and the progress title; then, when the work is done,
// a cleared line and the "out" banner.
void FRAME_enter_operation(const char *name, const char *title);
void FRAME_leave_operation(const char *name);
// The trace banners alone: "in" on entry to an operation, "out" on its return.
void FRAME_trace_entry(const char *name);
void FRAME_trace_exit(const char *name);

// ---- DLLIST ---------------------------------------------------------------
DLLIST *DLLIST_add_entry(DLLIST *list, void *entry);
DLLIST *DLLIST_add_unique_entry(DLLIST *list, void *entry);
DLLIST *DLLIST_remove_entry(DLLIST *list, void *entry);
int32_t DLLIST_length(DLLIST *list);
DLLIST *DLLIST_merge_list(DLLIST *target, DLLIST *source);
void *DLLIST_retrieve_nth_entry(DLLIST *list, int32_t n);
int32_t DLLIST_index_list(DLLIST *list);
DLLIST *DLLIST_order(DLLIST *list, int32_t direction);
DLLIST *DLLIST_swap_nodes(DLLIST *p, DLLIST *q);
DLLIST *DLLIST_destroy(DLLIST *list);
// Unhooks and frees one known node of the list (its entry is untouched) and
// returns the new first node. Same result as DLLIST_remove_entry when node is
// the first node holding its entry, without the search.
DLLIST *DLLIST_remove_node(DLLIST *list, DLLIST *node);

// The type tag every tagged record begins with.
inline int32_t DLLIST_entry_type(const void *entry)
{
    return *static_cast<const int32_t *>(entry);
}
