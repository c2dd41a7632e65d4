// The tool's output stream, the capture of the library's console text, the
// progress display and the exit handler of the library's fatal path.
#include "frame/console.h"

#include "frame/platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

ToolSettings settings;
std::FILE *output = nullptr;

// Guards standard error and the progress line on it.
std::mutex console_mutex;
// The width of the progress line now on the terminal; 0 when none is.
// Atomic, since the handler of an interrupt reads it.
std::atomic<size_t> progress_width{0};

// The reason the results could first not be written; 0 while they could.
int output_error = 0;

// Notes why a write or flush of the results failed, before errno changes.
void note_output_error()
{
    if (output_error == 0 && output != nullptr && std::ferror(output) != 0) output_error = errno != 0 ? errno : EIO;
}

// The report of a fatal error starts with this text.
const char FATAL_MARK[] = "\n\n   ERROR: ";
// A warning is a line that starts with this text.
const char WARNING_MARK[] = "WARNING: ";
// The text kept for a fatal report: the last 64 KiB at least.
constexpr size_t TAIL_KEEP = 64 * 1024;
// The progress line fits an 80-column terminal.
constexpr size_t LINE_WIDTH = 79;
constexpr auto REFRESH = std::chrono::milliseconds(200);
// How long the capture's reader waits before taking more of the library's text.
constexpr auto READ_PAUSE = std::chrono::milliseconds(2);

void erase_progress_locked()
{
    if (progress_width == 0) return;
    std::string blank = "\r" + std::string(progress_width.load(), ' ') + "\r";
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
    progress_width = 0;
}

// Set by the handler of an ending signal: no progress line is drawn after
// it, and `drawing` tells the handler when a line is being written, so that
// it erases only once that line is on the terminal.
std::atomic<bool> signal_ending{false};
std::atomic<bool> drawing{false};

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

// The progress line within `width` columns: the step's name shortened with
// "..." first; when fewer than SHORTEST_NAME columns would be left of the
// name, the bar gives way to its percentage alone; then whatever fits.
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

// What erases any progress line (at most LINE_WIDTH wide), made before a
// signal can come: a handler may only write, not allocate or lock.
char signal_blank[LINE_WIDTH + 1];

// An interrupt (Ctrl-C) or a request to end takes the progress line away
// before the process ends as the signal's default has it.
void end_on_signal(int signal_number)
{
    signal_ending = true;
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

void erase_progress_on_signals()
{
    std::memset(signal_blank, ' ', sizeof signal_blank);
    signal_blank[0] = '\r';
    for (int signal_number : {SIGINT, SIGTERM}) {
        // A signal the shell has the tool ignore (a background job) stays ignored.
        if (std::signal(signal_number, end_on_signal) == SIG_IGN) std::signal(signal_number, SIG_IGN);
    }
}

// A helper thread leaves the signals that end the tool to the main thread,
// which holds them where it must not stop halfway: it starts with them
// refused (a thread takes its creator's signal mask).
template <class Body>
std::thread helper_thread(Body body)
{
    tool_platform::hold_signals();
    std::thread thread(body);
    tool_platform::release_signals();
    return thread;
}

} // namespace

struct LibraryCall::State {
    LibraryText text = LibraryText::console;

    // The capture and what its reader thread found.
    bool capturing = false;
    tool_platform::Capture capture;
    std::thread reader;
    std::string tail;
    // A warning starts with a line feed of its own.
    bool line_start = false;
    size_t mark_matched = 0;
    bool in_warning = false;
    std::string warning;

    // The progress display.
    bool showing = false;
    std::string step;
    // The terminal's columns less one (a line filling the last column would
    // wrap on some terminals), at most LINE_WIDTH.
    size_t line_width = LINE_WIDTH;
    std::string watched;
    // The file the library reads in this call, as the user named it.
    std::string reading;
    long long watched_size = -1;
    int watched_descriptor = -1;
    std::chrono::steady_clock::time_point start;
    std::thread ticker;
    std::mutex ticker_mutex;
    std::condition_variable ticker_wake;
    bool stopping = false;

    void read_all();
    void sort_text(const char *text, size_t length);
    void end_warning();
    void keep_tail(const char *text, size_t length);
    void draw();
    void tick();
    std::string progress_text();
    void finish();
};

namespace {

LibraryCall::State *active = nullptr;

// Runs when the library ends the process on its fatal path (and at every
// other exit, with nothing to do then).
void finish_at_exit()
{
    LibraryCall::State *state = active;
    if (state == nullptr) return;
    active = nullptr;
    state->finish();
    size_t at = state->tail.rfind(FATAL_MARK);
    if (at == std::string::npos) return;
    std::lock_guard<std::mutex> lock(console_mutex);
    // With --verbose the report has reached standard error already.
    if (!settings.verbose) std::fwrite(state->tail.data() + at, 1, state->tail.size() - at, stderr);
    // The report says what was wrong, not in which file.
    if (!state->reading.empty())
        std::fprintf(stderr, "polymesh: the library ended the run while reading %s\n", state->reading.c_str());
    std::fflush(stderr);
}

} // namespace

void LibraryCall::State::keep_tail(const char *text, size_t length)
{
    tail.append(text, length);
    if (tail.size() > 2 * TAIL_KEEP) tail.erase(0, tail.size() - TAIL_KEEP);
}

void LibraryCall::State::end_warning()
{
    if (!in_warning) return;
    in_warning = false;
    warning += '\n';
    std::lock_guard<std::mutex> lock(console_mutex);
    erase_progress_locked();
    std::fputs(warning.c_str(), stderr);
    std::fflush(stderr);
    warning.clear();
}

// Picks the warning lines out of the library's text.
void LibraryCall::State::sort_text(const char *text, size_t length)
{
    constexpr size_t mark_length = sizeof WARNING_MARK - 1;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        bool control = static_cast<unsigned char>(c) < 0x20 && c != '\t';
        if (in_warning) {
            if (!control) {
                warning += c;
                continue;
            }
            end_warning();
        }
        if (c == '\n') {
            line_start = true;
            mark_matched = 0;
        } else if (line_start && c == WARNING_MARK[mark_matched]) {
            if (++mark_matched == mark_length) {
                in_warning = true;
                warning = WARNING_MARK;
                line_start = false;
            }
        } else {
            line_start = false;
        }
    }
}

void LibraryCall::State::read_all()
{
    char buffer[64 * 1024];
    for (;;) {
        long count = tool_platform::capture_read(capture, buffer, sizeof buffer);
        if (count <= 0) break;
        size_t length = static_cast<size_t>(count);
        keep_tail(buffer, length);
        if (text == LibraryText::results) {
            std::fwrite(buffer, 1, length, output);
            note_output_error();
        } else if (settings.verbose) {
            std::lock_guard<std::mutex> lock(console_mutex);
            std::fwrite(buffer, 1, length, stderr);
            std::fflush(stderr);
        } else {
            sort_text(buffer, length);
        }
        // The library flushes after every message. Taking what has gathered
        // every few milliseconds, instead of waiting in read for each flush,
        // spares the library a wake-up of this thread per message.
        if (length < sizeof buffer) std::this_thread::sleep_for(READ_PAUSE);
    }
    end_warning();
}

std::string LibraryCall::State::progress_text()
{
    std::string text = step;
    std::string elapsed = elapsed_text(start);
    long long position = tool_platform::open_file_position(watched, &watched_descriptor);
    std::string bar;
    std::string percent;
    if (position >= 0 && watched_size > 0) {
        constexpr int cells = 20;
        long long done = position > watched_size ? watched_size : position;
        int filled = static_cast<int>(done * cells / watched_size);
        char figure[16];
        std::snprintf(figure, sizeof figure, " %3d%%", static_cast<int>(done * 100 / watched_size));
        percent = figure;
        bar = " [" + std::string(static_cast<size_t>(filled), '#') +
              std::string(static_cast<size_t>(cells - filled), '.') + "]";
    }
    return fit_progress(text, bar, percent, "  " + elapsed, line_width);
}

void LibraryCall::State::draw()
{
    std::string text = progress_text();
    std::lock_guard<std::mutex> console(console_mutex);
    draw_progress_locked(text);
}

// The helper thread: refreshes the display until the step ends.
void LibraryCall::State::tick()
{
    std::unique_lock<std::mutex> lock(ticker_mutex);
    while (!stopping) {
        if (ticker_wake.wait_for(lock, REFRESH, [this] { return stopping; })) break;
        draw();
    }
}

void LibraryCall::State::finish()
{
    if (capturing) {
        std::fflush(stdout);
        tool_platform::capture_end(&capture);
        if (reader.joinable()) reader.join();
        tool_platform::capture_close(&capture);
        capturing = false;
    }
    if (showing) {
        {
            std::lock_guard<std::mutex> lock(ticker_mutex);
            stopping = true;
        }
        ticker_wake.notify_all();
        if (ticker.joinable()) ticker.join();
        std::lock_guard<std::mutex> lock(console_mutex);
        erase_progress_locked();
        showing = false;
    }
    if (output != nullptr) std::fflush(output);
    note_output_error();
}

LibraryCall::LibraryCall(const char *step, const char *watched_file, LibraryText text)
{
    if (active != nullptr) return;
    state_ = std::make_unique<State>();
    State &state = *state_;
    state.text = text;
    if (watched_file != nullptr) state.reading = watched_file;
    std::fflush(output);
    note_output_error();
    std::fflush(stdout);
    std::fflush(stderr);
    state.capturing = tool_platform::capture_begin(&state.capture);
    if (state.capturing) state.reader = helper_thread([&state] { state.read_all(); });

    state.showing = step != nullptr && !settings.quiet && !settings.verbose && tool_platform::is_terminal(stderr);
    if (state.showing) {
        state.step = step;
        size_t columns = tool_platform::terminal_columns(stderr);
        if (columns > 1 && columns - 1 < LINE_WIDTH) state.line_width = columns - 1;
        state.start = std::chrono::steady_clock::now();
        if (watched_file != nullptr) {
            state.watched = tool_platform::real_path(watched_file);
            state.watched_size = tool_platform::file_size(watched_file);
        }
        // The first frame is drawn at once, so that even a short step shows.
        state.draw();
        state.ticker = helper_thread([&state] { state.tick(); });
    }
    active = &state;
}

LibraryCall::~LibraryCall()
{
    if (!state_) return;
    active = nullptr;
    state_->finish();
}

ToolSettings &tool_settings()
{
    return settings;
}

void tool_console_start(std::FILE *results)
{
    static bool handler_set = false;
    // A closed standard descriptor would be taken by the capture's pipe,
    // which the library would then fill until it blocks.
    bool output_closed = tool_platform::fill_closed_standard_descriptors();
    output = results != nullptr ? results : tool_platform::open_own_output(output_closed);
    if (!handler_set) {
        std::atexit(finish_at_exit);
        erase_progress_on_signals();
    }
    handler_set = true;
}

std::FILE *tool_output()
{
    return output != nullptr ? output : stdout;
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
