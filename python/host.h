// What the module's own copy of the library and its own frame share with the
// bindings: where the library's console text goes while a call runs, and the
// exception that carries a fatal report back to the module's boundary.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace host {

// Thrown by the process-ending step of the module's copy of the library,
// after the fatal report; caught where the module called the library.
class Fatal : public std::runtime_error {
public:
    Fatal(int status, const std::string &message) : std::runtime_error(message), status(status) {}
    int status;
};

// Told every time the library flushes its progress counter, with the count;
// set for the length of one call, which holds the library lock.
using ProgressHook = void (*)(void *context, int64_t done);

// The library's console text of the call now running, its lines completed
// as a terminal would show them (backspaces and carriage returns applied,
// a cleared line ends the line), and the fatal report's message.
struct Console {
    std::string lines; // finished lines, each ending in '\n'
    std::string line;  // the line being written
    std::string fatal; // the message of the fatal report, once there is one
    ProgressHook progress = nullptr;
    void *progress_context = nullptr;

    void write(const char *text, size_t length);
    void end_line();
};

// The console of the running call; only touched under the library lock.
Console &console();

// The frame's messages (a refused file, a failed write) of the running call,
// one line each, as the tool would have printed them on standard error.
std::string &frame_messages();

// The ledger of the running call (ledger.cpp): opened as the call starts,
// closed when it returns; after a fatal error, and after the failed call's
// object is released, reclaim releases the blocks and closes the streams
// the call still held.
void ledger_open();
void ledger_close();
void ledger_reclaim();

} // namespace host
