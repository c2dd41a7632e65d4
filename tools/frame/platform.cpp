// The tool's platform layer: POSIX descriptors, or the Windows runtime.
#include "frame/platform.h"

#include <sys/stat.h>

#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tool_platform {

long long file_size(const char *path)
{
    struct stat status {};
    if (stat(path, &status) != 0) return -1;
    return static_cast<long long>(status.st_size);
}

#if defined(_WIN32)

bool is_terminal(std::FILE *stream)
{
    return _isatty(_fileno(stream)) != 0;
}

size_t terminal_columns(std::FILE *stream)
{
    CONSOLE_SCREEN_BUFFER_INFO screen;
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (!GetConsoleScreenBufferInfo(console, &screen)) return 0;
    return static_cast<size_t>(screen.srWindow.Right - screen.srWindow.Left + 1);
}

void hold_signals() {}

void release_signals() {}

void write_error(const char *bytes, size_t size)
{
    (void)_write(2, bytes, static_cast<unsigned>(size));
}

void pause_a_millisecond()
{
    Sleep(1);
}

bool fill_closed_standard_descriptors()
{
    return false;
}

std::FILE *open_own_output(bool)
{
    return stdout;
}

bool capture_begin(Capture *)
{
    return false;
}

void capture_end(Capture *) {}

long capture_read(const Capture &, char *, unsigned long)
{
    return 0;
}

void capture_close(Capture *) {}

long long open_file_position(const std::string &, int *)
{
    return -1;
}

std::string real_path(const char *)
{
    return std::string();
}

#else

bool is_terminal(std::FILE *stream)
{
    return isatty(fileno(stream)) != 0;
}

namespace {

// The capture pipe holds this much, so that the library seldom waits for
// its reader (the system's most for an unprivileged process by default).
constexpr int CAPTURE_PIPE_BYTES = 1 << 20;

// The main thread's signal mask before its outermost hold_signals, and how
// many holds are open.
sigset_t mask_before_hold;
int holds = 0;

} // namespace

void hold_signals()
{
    if (holds++ > 0) return;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, &mask_before_hold);
}

void release_signals()
{
    if (holds == 0 || --holds > 0) return;
    pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

size_t terminal_columns(std::FILE *stream)
{
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void pause_a_millisecond()
{
    struct timespec millisecond = {0, 1000000};
    nanosleep(&millisecond, nullptr);
}

void write_error(const char *bytes, size_t size)
{
    while (size > 0) {
        ssize_t count = write(STDERR_FILENO, bytes, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        bytes += count;
        size -= static_cast<size_t>(count);
    }
}

bool fill_closed_standard_descriptors()
{
    bool output_closed = false;
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        if (descriptor == STDOUT_FILENO) output_closed = true;
        // open takes the lowest free descriptor: this one.
        int null_device = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_device >= 0 && null_device != descriptor) {
            dup2(null_device, descriptor);
            close(null_device);
        }
    }
    return output_closed;
}

std::FILE *open_own_output(bool output_closed)
{
    if (output_closed) {
        // Open for reading only: a write fails with EBADF.
        std::FILE *refusing = std::fopen("/dev/null", "r");
        if (refusing != nullptr) return refusing;
    }
    int copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return stdout;
    std::FILE *stream = fdopen(copy, "w");
    if (stream == nullptr) {
        close(copy);
        return stdout;
    }
    return stream;
}

bool capture_begin(Capture *capture)
{
    int ends[2];
    if (pipe(ends) != 0) return false;
#if defined(F_SETPIPE_SZ)
    // Room for what the library writes while the reader passes earlier
    // text on; the default size is kept when the system refuses.
    fcntl(ends[0], F_SETPIPE_SZ, CAPTURE_PIPE_BYTES);
#endif
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    capture->saved_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    capture->read_end = ends[0];
    // The library waits for a key on the fatal path only when standard input
    // is a terminal; from the null device it goes straight on to the exit.
    // Other input stays, so that a scene named /dev/stdin can be loaded.
    if (isatty(STDIN_FILENO) == 0) return true;
    capture->saved_input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    int null_device = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_device >= 0) {
        dup2(null_device, STDIN_FILENO);
        close(null_device);
    } else {
        close(STDIN_FILENO);
    }
    return true;
}

namespace {

void put_back(int *saved, int target)
{
    if (*saved >= 0) {
        dup2(*saved, target);
        close(*saved);
    } else {
        close(target);
    }
    *saved = -1;
}

} // namespace

void capture_end(Capture *capture)
{
    put_back(&capture->saved_output, STDOUT_FILENO);
    if (capture->saved_input >= 0) put_back(&capture->saved_input, STDIN_FILENO);
}

long capture_read(const Capture &capture, char *buffer, unsigned long size)
{
    for (;;) {
        ssize_t count = read(capture.read_end, buffer, size);
        if (count >= 0) return static_cast<long>(count);
        if (errno != EINTR) return 0;
    }
}

void capture_close(Capture *capture)
{
    if (capture->read_end >= 0) close(capture->read_end);
    capture->read_end = -1;
}

std::string real_path(const char *path)
{
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr) return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

#if defined(__linux__)

namespace {

bool names(int descriptor, const std::string &real_path)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[PATH_MAX];
    ssize_t length = readlink(link, target, sizeof target);
    return length > 0 && static_cast<size_t>(length) == real_path.size() &&
           real_path.compare(0, real_path.size(), target, static_cast<size_t>(length)) == 0;
}

} // namespace

long long open_file_position(const std::string &real_path, int *descriptor)
{
    if (real_path.empty()) return -1;
    if (*descriptor < 0 || !names(*descriptor, real_path)) {
        *descriptor = -1;
        DIR *folder = opendir("/proc/self/fd");
        if (folder == nullptr) return -1;
        while (dirent *entry = readdir(folder)) {
            char *end = nullptr;
            long number = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || number == dirfd(folder)) continue;
            if (names(static_cast<int>(number), real_path)) {
                *descriptor = static_cast<int>(number);
                break;
            }
        }
        closedir(folder);
        if (*descriptor < 0) return -1;
    }
    // Asking for the position moves nothing; the reader shares it.
    off_t position = lseek(*descriptor, 0, SEEK_CUR);
    return position < 0 ? -1 : static_cast<long long>(position);
}

#else

long long open_file_position(const std::string &, int *)
{
    return -1;
}

#endif
#endif

unsigned usable_processors()
{
#if defined(__linux__)
    // The affinity mask, not the machine's count: a process pinned to a few
    // processors or confined by its container gets those.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

} // namespace tool_platform
