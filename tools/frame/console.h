// The frame room, what every command stands on: the console (this header),
// the capture of the library's output and the progress display
// (capture.cpp, progress.cpp), the platform calls (platform.h) and the
// command line (command_line.h). It includes nothing of the other rooms and
// is built as the static library polymesh_frame.
//
// Where the tool's text goes.
//
// Standard output carries the results only, written through the tool's own
// stream (tool_output). The library writes its progress, warnings and fatal
// reports to the process's standard output; while the tool calls it, a
// LibraryCall captures that text: it is dropped, or with --verbose passed to
// standard error unchanged; its warning lines always reach standard error. A
// fatal report ends the process inside the library: the exit handler then
// restores the descriptors, stops the progress display and writes the report
// to standard error (the exit status stays 1). While captured, standard input
// is detached from the terminal, so the library's key wait never blocks.
//
// On a terminal, standard error shows a one-line progress display while a
// LibraryCall runs (nothing with --quiet, or when standard error is not a
// terminal), erased when it ends.
//
// On Windows the DLL has a C runtime of its own, whose standard output the
// tool cannot redirect: there the library's text stays on standard output
// as the DLL writes it, and its key wait in a console is the library's own.
#pragma once

#include <cstdio>
#include <memory>

struct ToolSettings {
    bool verbose = false; // the library's console text to standard error
    bool quiet = false;   // no progress display
};

// Sets up the tool's own output stream (a copy of standard output, or
// `results` when given) and the exit handler; first in main.
void tool_console_start(std::FILE *results = nullptr);

// The settings of this run, set while the command line is read.
ToolSettings &tool_settings();

// The stream of the results (standard output).
std::FILE *tool_output();

// Writes to the results / to standard error (erasing a progress line first).
void tool_print(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void tool_error(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Flushes the results; false (after saying so on standard error) when they
// could not be written.
bool tool_finish_output();

// Where a LibraryCall sends the library's ordinary text (warnings and fatal
// reports are handled the same either way).
enum class LibraryText {
    console, // dropped, or to standard error with --verbose
    results, // it is the result (a dump): to the tool's output
};

// Captures the library's console text and shows progress for its lifetime.
// `step` names the step in the progress display (null: no display);
// `watched_file`, when not null, is a file the library reads, whose read
// position the display shows as a bar and which a line after a fatal report
// names. Calls do not nest: an inner
// LibraryCall changes nothing.
class LibraryCall {
public:
    explicit LibraryCall(const char *step, const char *watched_file = nullptr, LibraryText text = LibraryText::console);
    ~LibraryCall();
    LibraryCall(const LibraryCall &) = delete;
    LibraryCall &operator=(const LibraryCall &) = delete;

    struct State;

private:
    void start(const char *step, const char *watched_file, LibraryText text);

    std::unique_ptr<State> state_;
};
