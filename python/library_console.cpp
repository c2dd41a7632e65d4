// The module's console printer and process-ending step for its private copy
// of the library. Nothing reaches the process's standard output: the
// library's text is kept for the bindings, which pass it on to the logging
// module, and the progress counter's flushes are handed to the caller's
// progress hook. A fatal report never waits for a key; its process-ending
// step throws, so the error unwinds to the module's boundary and the
// interpreter goes on.
#include "base/base.h"
#include "host.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace host {

Console &console()
{
    static Console shared;
    return shared;
}

void Console::write(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '\n') {
            end_line();
        } else if (c == '\b') {
            if (!line.empty()) line.pop_back();
        } else if (c == '\r') {
            line.clear();
        } else {
            line.push_back(c);
        }
    }
}

void Console::end_line()
{
    // Only what is left visible counts: a line of blanks is no line.
    if (line.find_first_not_of(" \t") != std::string::npos) {
        lines += line;
        lines += '\n';
    }
    line.clear();
}

} // namespace host

namespace {

std::string format_text(const char *format, va_list args)
{
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));
    std::vector<char> large(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    return std::string(large.data(), static_cast<size_t>(length));
}

} // namespace

void MESH_report_message(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    host::console().write(text.data(), text.size());
}

void FRAME_report_paced_message(FRAME_paced_lines &pace, const char *format, ...)
{
    // The text is kept as it comes: there is no system call to spare.
    (void)pace;
    va_list args;
    va_start(args, format);
    std::string text = format_text(format, args);
    va_end(args);
    host::console().write(text.data(), text.size());
}

void FRAME_flush_console() {}

void FRAME_write_progress(int count, bool flush)
{
    // The counter's own bytes would only be erased again: the count goes
    // to the hook as often as a terminal would have been updated, and once
    // at the first count of a walk, so that a short walk is heard of too.
    host::Console &console = host::console();
    if (console.progress != nullptr && (flush || count == 32)) console.progress(console.progress_context, count);
}

void FRAME_write_item_number(int32_t number, bool flush)
{
    // The loaders' "\b\b\b\b%4d" numbers go into the line as a terminal
    // would show them, so the line logged holds the last of each.
    (void)flush;
    char text[24];
    int length = std::snprintf(text, sizeof text, "\b\b\b\b%4d", static_cast<int>(number));
    if (length > 0) host::console().write(text, static_cast<size_t>(length));
}

void FRAME_write_item_numbers(int32_t first, int32_t count, bool flush)
{
    for (int32_t i = 0; i < count; ++i) FRAME_write_item_number(first + i, flush);
}

void FRAME_item_counter::finish()
{
    last_flush = FRAME_clock_ms();
}

void MESH_report_clear_line()
{
    host::console().end_line();
}

void MESH_report_fatal_error(const char *format, ...)
{
    va_list deferred;
    va_start(deferred, format);
    FRAME_unwind_if_deferred(format, deferred);
    va_end(deferred);
    va_list args;
    va_start(args, format);
    std::string message = format_text(format, args);
    va_end(args);
    host::Console &console = host::console();
    console.end_line();
    console.fatal = message;
    FRAME_end_process(1);
}

void FRAME_end_process(int status)
{
    throw host::Fatal(status, host::console().fatal);
}
