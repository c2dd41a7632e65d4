// The capture of the library's console text while the tool calls it: a
// pipe on descriptor 1 read by a helper thread that drops the text, passes
// it on with --verbose or, for a dump, to the results, and picks out the
// warning lines; the progress display of the step; and, at the library's
// fatal exit, the report passed to standard error.
#include "frame/console.h"

#include "frame/platform.h"
#include "frame/progress.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

using namespace tool_frame;

namespace {

// The report of a fatal error starts with this text.
const char FATAL_MARK[] = "\n\n   ERROR: ";
// A warning is a line that starts with this text.
const char WARNING_MARK[] = "WARNING: ";
// The text kept for a fatal report: the last 64 KiB at least.
constexpr size_t TAIL_KEEP = 64 * 1024;
// How long the capture's reader waits before taking more of the library's text.
constexpr auto READ_PAUSE = std::chrono::milliseconds(2);

} // namespace

struct LibraryCall::State {
    LibraryText text = LibraryText::console;

    // The capture and what its reader thread found.
    bool capturing = false;
    tool_platform::Capture capture;
    std::thread reader;
    std::string tail;
    // Memory ran out on the reader: the rest is drained unread.
    bool dropping = false;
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

} // namespace

// Runs when the library ends the process on its fatal path (and at every
// other exit, with nothing to do then).
void tool_frame::finish_capture_at_exit()
{
    LibraryCall::State *state = active;
    if (state == nullptr) return;
    active = nullptr;
    state->finish();
    size_t at = state->tail.rfind(FATAL_MARK);
    if (at == std::string::npos) return;
    std::lock_guard<std::mutex> lock(console_mutex);
    // With --verbose the report has reached standard error already.
    if (!tool_settings().verbose) std::fwrite(state->tail.data() + at, 1, state->tail.size() - at, stderr);
    // The report says what was wrong, not in which file.
    if (!state->reading.empty())
        std::fprintf(stderr, "polymesh: the library ended the run while reading %s\n", state->reading.c_str());
    std::fflush(stderr);
}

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
        // Once memory has run out, the text is only drained, so that the
        // library never waits on a full pipe.
        if (!dropping) {
            try {
                keep_tail(buffer, length);
            } catch (const std::bad_alloc &) {
                dropping = true;
            }
        }
        if (dropping) {
        } else if (text == LibraryText::results) {
            std::fwrite(buffer, 1, length, results);
            note_output_error();
        } else if (tool_settings().verbose) {
            std::lock_guard<std::mutex> lock(console_mutex);
            std::fwrite(buffer, 1, length, stderr);
            std::fflush(stderr);
        } else {
            try {
                sort_text(buffer, length);
            } catch (const std::bad_alloc &) {
                dropping = true;
            }
        }
        // The library flushes after every message. Taking what has gathered
        // every few milliseconds, instead of waiting in read for each flush,
        // spares the library a wake-up of this thread per message.
        if (length < sizeof buffer) std::this_thread::sleep_for(READ_PAUSE);
    }
    try {
        end_warning();
    } catch (const std::bad_alloc &) {
    }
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
        // A frame that cannot be made is left out.
        try {
            draw();
        } catch (const std::bad_alloc &) {
        }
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
    if (results != nullptr) std::fflush(results);
    note_output_error();
}

LibraryCall::LibraryCall(const char *step, const char *watched_file, LibraryText text)
{
    if (active != nullptr) return;
    // Calls are also made on the way out (releasing a scene), where an
    // exception would end the process: without the memory or the thread
    // for its capture or display, the call goes ahead without them.
    try {
        start(step, watched_file, text);
    } catch (const std::exception &) {
        if (state_) state_->finish();
        state_.reset();
    }
}

void LibraryCall::start(const char *step, const char *watched_file, LibraryText text)
{
    state_ = std::make_unique<State>();
    State &state = *state_;
    state.text = text;
    if (watched_file != nullptr) state.reading = watched_file;
    std::fflush(results);
    note_output_error();
    std::fflush(stdout);
    std::fflush(stderr);
    state.capturing = tool_platform::capture_begin(&state.capture);
    if (state.capturing) state.reader = helper_thread([&state] { state.read_all(); });

    state.showing =
        step != nullptr && !tool_settings().quiet && !tool_settings().verbose && tool_platform::is_terminal(stderr);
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
