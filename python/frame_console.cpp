// The module's frame for the tool's scene code: the same interface as the
// tool's console (frame/console.h), without its capture of the standard
// descriptors. The module's copy of the library writes nowhere, so a
// LibraryCall has nothing to capture; the scene code's messages are kept
// for the bindings, which raise them as the error of the call.
#include "frame/console.h"
#include "host.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace host {

std::string &frame_messages()
{
    static std::string messages;
    return messages;
}

} // namespace host

namespace {

void keep(const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return;
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    host::frame_messages().append(text.data(), static_cast<size_t>(length));
}

} // namespace

struct LibraryCall::State {};

LibraryCall::LibraryCall(const char *, const char *, LibraryText) {}

LibraryCall::~LibraryCall() = default;

void tool_console_start(std::FILE *) {}

ToolSettings &tool_settings()
{
    static ToolSettings settings;
    return settings;
}

std::FILE *tool_output()
{
    return stderr;
}

void tool_print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    keep(format, args);
    va_end(args);
}

void tool_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    keep(format, args);
    va_end(args);
}

bool tool_finish_output()
{
    return true;
}
