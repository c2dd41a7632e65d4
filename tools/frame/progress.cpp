// The progress display's line on standard error: drawing, fitting and
// erasing it, also when an ending signal comes.
#include "frame/progress.h"

#include <algorithm>

#include <csignal>
#include <cstring>

namespace tool_frame {

std::mutex console_mutex;
std::atomic<size_t> progress_width{0};

namespace {

// Set by the handler of an ending signal: no progress line is drawn after
// it, and `drawing` tells the handler when a line is being written, so that
// it erases only once that line is on the terminal.
std::atomic<bool> signal_ending{false};
std::atomic<bool> drawing{false};

} // namespace

// Allocates nothing: it also runs on the way out when memory has run out.
void erase_progress_locked()
{
    if (progress_width == 0) return;
    static const char spaces[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::fputc('\r', stderr);
    for (size_t left = progress_width.load(); left > 0;) {
        size_t chunk = std::min(left, sizeof spaces);
        std::fwrite(spaces, 1, chunk, stderr);
        left -= chunk;
    }
    std::fputc('\r', stderr);
    std::fflush(stderr);
    progress_width = 0;
}

void draw_progress_locked(const std::string &text)
{
    drawing = true;
    if (signal_ending) {
        drawing = false;
        return;
    }
    std::string line = "\r" + text;
    size_t width = progress_width;
    if (text.size() < width) line += std::string(width - text.size(), ' ') + "\r" + text;
    // While the line is written the terminal may show either; the wider
    // one is what an interrupt must erase.
    if (text.size() > width) progress_width = text.size();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    progress_width = text.size();
    drawing = false;
}

std::string fit_progress(std::string name, std::string bar, const std::string &percent, const std::string &tail,
                         size_t width)
{
    constexpr size_t SHORTEST_NAME = 10;
    bar += percent;
    if (name.size() + bar.size() + tail.size() > width && bar.size() + tail.size() + SHORTEST_NAME > width)
        bar = percent;
    if (name.size() + bar.size() + tail.size() > width) {
        size_t room = width > bar.size() + tail.size() ? width - bar.size() - tail.size() : 0;
        name = room > 3 ? name.substr(0, room - 3) + "..." : std::string();
    }
    std::string line = name + bar + tail;
    return line.size() > width ? line.substr(0, width) : line;
}

std::string elapsed_text(std::chrono::steady_clock::time_point start)
{
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

namespace {

// What erases any progress line (at most LINE_WIDTH wide), made before a
// signal can come: a handler may only write, not allocate or lock.
char signal_blank[LINE_WIDTH + 1];

// An interrupt (Ctrl-C) or a request to end takes away the temporary files
// of outputs being written and the progress line before the process ends
// as the signal's default has it (a shell then sees status 128 + signal).
void end_on_signal(int signal_number)
{
    signal_ending = true;
    tool_platform::remove_registered_files();
    // A line being drawn on the helper thread is let finish (for at most
    // 0.2 s, should that thread itself be held up), then erased.
    for (int wait = 0; wait < 200 && drawing; ++wait) tool_platform::pause_a_millisecond();
    size_t width = progress_width.load();
    if (width > 0 && width <= LINE_WIDTH) {
        tool_platform::write_error(signal_blank, width + 1);
        tool_platform::write_error("\r", 1);
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

} // namespace

void erase_progress_on_signals()
{
    std::memset(signal_blank, ' ', sizeof signal_blank);
    signal_blank[0] = '\r';
    for (int signal_number : {SIGINT, SIGTERM}) {
        // A signal the shell has the tool ignore (a background job) stays ignored.
        if (std::signal(signal_number, end_on_signal) == SIG_IGN) std::signal(signal_number, SIG_IGN);
    }
}

} // namespace tool_frame
