// The console printer: the message printer, the bytes of the progress
// counter and of the loaders' item numbers, the line eraser and the fatal
// report. Kept in a file of its own so that a host that links the library
// statically may route the text elsewhere.
#include "base/base.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#if defined(_WIN32)
#include <conio.h>
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Waits for one key press without echo and without waiting for Enter. A
// process whose standard input is not a terminal is not blocked.
void wait_for_key()
{
#if defined(_WIN32)
    if (_isatty(0)) (void)_getch();
#else
    if (!isatty(STDIN_FILENO)) return;
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    char key = 0;
    (void)!read(STDIN_FILENO, &key, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
#endif
}

} // namespace

void MESH_report_message(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fflush(stdout);
}

void FRAME_report_paced_message(FRAME_paced_lines &pace, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    if (pace.flush_due()) std::fflush(stdout);
}

void FRAME_flush_console()
{
    std::fflush(stdout);
}

namespace {

// Puts the decimal digits of value, right-aligned in width columns as "%*d"
// would, at text; returns the number of characters written.
std::size_t put_number(char *text, int value, int width)
{
    char digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    std::size_t length = 0;
    for (int pad = n; pad < width; ++pad) text[length++] = ' ';
    while (n > 0) text[length++] = digits[--n];
    return length;
}

} // namespace

void FRAME_write_progress(int count, bool flush)
{
    // The bytes of "%5d\b\b\b\b\b", put together here: the long operations
    // write them every 32 items, often enough that reading a format shows.
    char text[24];
    std::size_t length = put_number(text, count, 5);
    for (int b = 0; b < 5; ++b) text[length++] = '\b';
    std::fwrite(text, 1, length, stdout);
    if (flush) std::fflush(stdout);
}

void FRAME_write_item_number(int32_t number, bool flush)
{
    // The bytes of "\b\b\b\b%4d", written after every vertex and face.
    char text[24] = {'\b', '\b', '\b', '\b'};
    std::size_t length = 4 + put_number(text + 4, number, 4);
    std::fwrite(text, 1, length, stdout);
    if (flush) std::fflush(stdout);
}

void FRAME_write_item_numbers(int32_t first, int32_t count, bool flush)
{
    // A point list's numbers are most of a load's console text: written a
    // buffer at a time, they cost a small part of one write per number.
    char text[4096];
    std::size_t length = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (sizeof text - length < 24) {
            std::fwrite(text, 1, length, stdout);
            length = 0;
        }
        for (int b = 0; b < 4; ++b) text[length++] = '\b';
        length += put_number(text + length, first + i, 4);
    }
    if (length > 0) std::fwrite(text, 1, length, stdout);
    if (flush) std::fflush(stdout);
}

void FRAME_item_counter::finish()
{
    std::fflush(stdout);
    last_flush = FRAME_clock_ms();
}

void MESH_report_clear_line()
{
    std::fputs("\r\t\t\t\t\t\t\t\t\t     \r", stdout);
}

void MESH_report_fatal_error(const char *format, ...)
{
    va_list deferred;
    va_start(deferred, format);
    FRAME_unwind_if_deferred(format, deferred);
    va_end(deferred);
    va_list args;
    va_start(args, format);
    std::fputs("\n\n   ERROR: ", stdout);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputs("\n\n   exiting program...\n", stdout);
    std::fflush(stdout);
    wait_for_key();
    FRAME_end_process(1);
}
