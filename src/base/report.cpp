// Console diagnostics that do not write: the silent trace hook, the clock
// that paces the progress counter, the loaders' titles and the entry and
// exit banners, all of which write through the console printer; and the
// flag that sends a worker thread's fatal errors to the task runner.
#include "base/base.h"

#include <chrono>
#include <cstdio>

namespace {
thread_local bool fatal_deferred = false;
} // namespace

bool FRAME_fatal_deferred()
{
    return fatal_deferred;
}

void FRAME_defer_fatal(bool deferred)
{
    fatal_deferred = deferred;
}

void FRAME_unwind_if_deferred(const char *format, va_list args)
{
    if (!fatal_deferred) return;
    // A task on a worker: the runner reports it on the calling thread.
    FRAME_task_fatal fatal;
    std::vsnprintf(fatal.message, sizeof fatal.message, format, args);
    throw fatal;
}

void MESH_report_trace(const char *format, ...)
{
    (void)format;
}

int64_t FRAME_clock_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void FRAME_report_loading_object(const char *name)
{
    MESH_report_clear_line();
    MESH_report_message("loading object: %10s ", name);
}

void FRAME_report_vertex_title()
{
    MESH_report_message("  Vertex:    ");
}

void FRAME_report_face_title()
{
    MESH_report_message("  Face:    ");
}

void FRAME_trace_entry(const char *name)
{
    MESH_report_trace("\nin  %s\n", name);
}

void FRAME_trace_exit(const char *name)
{
    MESH_report_trace("\rout %s\n", name);
}

void FRAME_enter_operation(const char *name, const char *title)
{
    FRAME_trace_entry(name);
    MESH_report_clear_line();
    MESH_report_message("%s", title);
}

void FRAME_leave_operation(const char *name)
{
    MESH_report_clear_line();
    FRAME_trace_exit(name);
    // Paced progress text must not wait in the buffer past the operation.
    FRAME_flush_console();
}
