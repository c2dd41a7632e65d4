// The few system interfaces behind the tool's console handling, for POSIX
// systems and for Windows. Descriptor-level capture of the library's standard
// output exists only where the library shares the tool's C runtime (POSIX);
// on Windows capture_begin reports that it is not available.
#pragma once

#include <cstdio>
#include <string>

// Checks the arguments of one of the tool's printf-style functions against
// the format as the C runtime's printf reads it: MinGW's own C99 printf on
// Windows (%zu and all), not the older one of the system's runtime.
#if defined(__MINGW_PRINTF_FORMAT)
#define TOOL_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_argument)))
#elif defined(__GNUC__)
#define TOOL_PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define TOOL_PRINTF_FORMAT(format_index, first_argument)
#endif

namespace tool_platform {

bool is_terminal(std::FILE *stream);

// An interrupt (SIGINT) or SIGTERM that comes while the main thread holds
// them waits until it releases them: for work that must not stop halfway,
// such as writing and renaming the output files. Holds nest; a thread
// started during one keeps the signals refused for good, so that they wait
// for the main thread.
void hold_signals();
void release_signals();

// The width of the terminal the stream is on, in columns; 0 when unknown.
size_t terminal_columns(std::FILE *stream);

// Writes the bytes to the standard error descriptor unbuffered; safe in a
// signal handler.
void write_error(const char *bytes, size_t size);

// Waits about a millisecond; safe in a signal handler.
void pause_a_millisecond();

// Opens the null device on each of the standard descriptors 0, 1 and 2 that
// is closed, so that no pipe or file the tool opens later takes its place;
// true when standard output was one of them.
bool fill_closed_standard_descriptors();

// A stream on a copy of the standard output descriptor, so that the results
// keep going to the real standard output while descriptor 1 is redirected;
// standard output itself where that is not possible. When standard output
// was closed, a stream every write to fails (as one to a closed descriptor).
std::FILE *open_own_output(bool output_closed);

// Descriptor 1 redirected into a pipe whose read end is `read_end`, and
// standard input, when it is a terminal, read from the null device, until
// capture_end.
struct Capture {
    int read_end = -1;
    int saved_output = -1;
    int saved_input = -1;
};

// False, with nothing changed, where capture is not available.
bool capture_begin(Capture *capture);
// Puts descriptors 0 and 1 back; the pipe's reader then sees its end.
void capture_end(Capture *capture);
// Reads what the pipe holds next: the byte count, 0 at its end (or on error).
long capture_read(const Capture &capture, char *buffer, unsigned long size);
void capture_close(Capture *capture);

// ---- files -------------------------------------------------------------------
// The tool writes an output as a new file beside it and renames that into
// place. These are the steps, each reporting the system's reason in *why.

// What is at a path now, without following a symbolic link.
enum class PathKind { none, file, link, directory, other };
PathKind path_kind(const std::string &path);

// A new file created exclusively, under a short name of its own, in the
// folder of `beside` (a path whose last part is a file name): never through
// a link or over anything already there, with the permissions new files get
// (the umask's). The bytes are written and the file closed; *created is its
// name. On failure nothing is left and false. A large file is copied in on
// up to `threads` threads where the system allows it.
bool write_new_file(const std::string &beside, const std::string &bytes, std::string *created, std::string *why,
                    unsigned threads = 1);

// Renames `from` to `to`, replacing what `to` names (a file or a link, never
// what a link points to).
bool replace_path(const std::string &from, const std::string &to, std::string *why);

// Removes the file (quietly, if it is gone).
void remove_file(const std::string &path);

// Whether both paths name one existing file (the same device and file
// number), following links.
bool same_file(const std::string &first, const std::string &second);

// Temporary files an interrupt must take away: remove_registered_files
// removes every registered one and is safe in a signal handler. At most
// MOST_REGISTERED_FILES at once (more are simply not taken away).
constexpr int MOST_REGISTERED_FILES = 16;
void register_file(const std::string &path);
void unregister_file(const std::string &path);
void remove_registered_files();

// The size of the file, or -1.
long long file_size(const char *path);
// The process's read position in the file at `path` (as given to open_file
// position's first call, resolved to its real name), or -1 when it is not
// open or this cannot be seen. *descriptor caches where it was found last.
long long open_file_position(const std::string &real_path, int *descriptor);
// The file's real name for open_file_position; empty when unknown.
std::string real_path(const char *path);

} // namespace tool_platform
