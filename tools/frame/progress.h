// The frame's own parts shared by the console, the capture and the progress
// display: the lock on standard error, the progress line drawn on it and
// erased on an ending signal, and the start of the frame's helper threads.
#pragma once

#include "frame/platform.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace tool_frame {

// Guards standard error and the progress line on it.
extern std::mutex console_mutex;
// The width of the progress line now on the terminal; 0 when none is.
// Atomic, since the handler of an interrupt reads it.
extern std::atomic<size_t> progress_width;

// The progress line fits an 80-column terminal.
constexpr size_t LINE_WIDTH = 79;
constexpr auto REFRESH = std::chrono::milliseconds(200);

// With console_mutex held: takes the progress line away / draws this one.
void erase_progress_locked();
void draw_progress_locked(const std::string &text);

// The progress line within `width` columns: the step's name shortened with
// "..." first; when fewer than 10 columns would be left of the name, the bar
// gives way to its percentage alone; then whatever fits.
std::string fit_progress(std::string name, std::string bar, const std::string &percent, const std::string &tail,
                         size_t width);
std::string elapsed_text(std::chrono::steady_clock::time_point start);

// An interrupt or a request to end erases the progress line first; set up
// once, when the console starts.
void erase_progress_on_signals();

// The results stream (null before the console starts) and the note of why
// writing it failed, kept by the console.
extern std::FILE *results;
void note_output_error();

// Ends a capture the library's fatal path interrupted: at exit.
void finish_capture_at_exit();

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

} // namespace tool_frame
