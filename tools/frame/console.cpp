// The tool's own output stream for the results, its messages on standard
// error around the progress line, and the settings of the run.
#include "frame/console.h"

#include "frame/platform.h"
#include "frame/progress.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace tool_frame;

std::FILE *tool_frame::results = nullptr;

namespace {

ToolSettings settings;

// The reason the results could first not be written; 0 while they could.
int output_error = 0;

} // namespace

// Notes why a write or flush of the results failed, before errno changes.
void tool_frame::note_output_error()
{
    if (output_error == 0 && results != nullptr && std::ferror(results) != 0) output_error = errno != 0 ? errno : EIO;
}

ToolSettings &tool_settings()
{
    return settings;
}

void tool_console_start(std::FILE *given)
{
    static bool handler_set = false;
    // A closed standard descriptor would be taken by the capture's pipe,
    // which the library would then fill until it blocks.
    bool output_closed = tool_platform::fill_closed_standard_descriptors();
    tool_frame::results = given != nullptr ? given : tool_platform::open_own_output(output_closed);
    if (!handler_set) {
        std::atexit(finish_capture_at_exit);
        erase_progress_on_signals();
    }
    handler_set = true;
}

std::FILE *tool_output()
{
    return results != nullptr ? results : stdout;
}

void tool_print(const char *format, ...)
{
    // Standard output may be the same terminal as a progress display: the
    // display goes first, and the text is out before it can come back.
    std::lock_guard<std::mutex> lock(console_mutex);
    bool erased = progress_width > 0;
    erase_progress_locked();
    va_list args;
    va_start(args, format);
    std::vfprintf(tool_output(), format, args);
    va_end(args);
    if (erased) std::fflush(tool_output());
    note_output_error();
}

void tool_error(const char *format, ...)
{
    std::fflush(tool_output());
    note_output_error();
    std::lock_guard<std::mutex> lock(console_mutex);
    erase_progress_locked();
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

bool tool_finish_output()
{
    std::FILE *stream = tool_output();
    std::fflush(stream);
    note_output_error();
    if (output_error == 0 && std::ferror(stream) == 0) return true;
    tool_error("polymesh: cannot write the results: %s\n", std::strerror(output_error != 0 ? output_error : EIO));
    return false;
}
