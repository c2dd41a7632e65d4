// The tool's platform layer: POSIX descriptors, or the Windows runtime.
#include "frame/platform.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tool_platform {

long long file_size(const char *path)
{
    struct stat status {};
    if (stat(path, &status) != 0) return -1;
    return static_cast<long long>(status.st_size);
}

namespace {

// What ends a folder's name in a path.
#if defined(_WIN32)
constexpr char FOLDER_SEPARATORS[] = "/\\";
#else
constexpr char FOLDER_SEPARATORS[] = "/";
#endif

// A short name for a new file in the folder of `beside`, different on each
// call: a temporary's name never grows with the output's, so any valid
// output name leaves room for it.
std::string fresh_name_beside(const std::string &beside, unsigned long long process)
{
    static unsigned long long calls = 0;
    size_t slash = beside.find_last_of(FOLDER_SEPARATORS);
    std::string folder = slash == std::string::npos ? std::string() : beside.substr(0, slash + 1);
    unsigned long long value =
        process * 0x9E3779B97F4A7C15ull ^
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (++calls * 0xBF58476D1CE4E5B9ull);
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".pm";
    for (int i = 0; i < 8; ++i, value /= 36) name += digits[value % 36];
    return folder + name;
}

// The registered files, each a terminated path in a fixed slot, so that a
// signal handler reads them without allocating or locking.
constexpr size_t REGISTERED_PATH_BYTES = 4096;
char registered_paths[MOST_REGISTERED_FILES][REGISTERED_PATH_BYTES];
volatile std::sig_atomic_t registered_in_use[MOST_REGISTERED_FILES];

} // namespace

void register_file(const std::string &path)
{
    if (path.size() >= REGISTERED_PATH_BYTES) return;
    for (int slot = 0; slot < MOST_REGISTERED_FILES; ++slot) {
        if (registered_in_use[slot]) continue;
        std::memcpy(registered_paths[slot], path.c_str(), path.size() + 1);
        registered_in_use[slot] = 1;
        return;
    }
}

void unregister_file(const std::string &path)
{
    for (int slot = 0; slot < MOST_REGISTERED_FILES; ++slot) {
        if (registered_in_use[slot] && path == registered_paths[slot]) registered_in_use[slot] = 0;
    }
}

#if defined(_WIN32)

namespace {

std::string system_reason(DWORD code)
{
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    if (length == 0) return "system error " + std::to_string(static_cast<unsigned long>(code));
    return std::string(text, length);
}

} // namespace

PathKind path_kind(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::none;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::directory;
    return PathKind::file;
}

bool write_new_file(const std::string &beside, const std::string &bytes, std::string *created, std::string *why,
                    unsigned)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = fresh_name_beside(beside, GetCurrentProcessId());
        // CREATE_NEW fails when anything, a link included, has the name.
        HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            *why = system_reason(code);
            return false;
        }
        register_file(name);
        bool ok = true;
        DWORD code = 0;
        for (size_t at = 0; ok && at < bytes.size();) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 30));
            DWORD wrote = 0;
            ok = WriteFile(file, bytes.data() + at, chunk, &wrote, nullptr) != 0 && wrote > 0;
            if (!ok) code = GetLastError();
            at += wrote;
        }
        if (!CloseHandle(file) && ok) {
            ok = false;
            code = GetLastError();
        }
        if (!ok) {
            DeleteFileA(name.c_str());
            unregister_file(name);
            *why = system_reason(code);
            return false;
        }
        *created = name;
        return true;
    }
    *why = "no free name for a temporary file";
    return false;
}

bool replace_path(const std::string &from, const std::string &to, std::string *why)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    *why = system_reason(GetLastError());
    return false;
}

void remove_file(const std::string &path)
{
    DeleteFileA(path.c_str());
}

namespace {

bool file_identity(const std::string &path, BY_HANDLE_FILE_INFORMATION *information)
{
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(file, information) != 0;
    CloseHandle(file);
    return ok;
}

} // namespace

bool same_file(const std::string &first, const std::string &second)
{
    BY_HANDLE_FILE_INFORMATION one, other;
    if (!file_identity(first, &one) || !file_identity(second, &other)) return false;
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

void remove_registered_files()
{
    for (int slot = 0; slot < MOST_REGISTERED_FILES; ++slot) {
        if (registered_in_use[slot]) DeleteFileA(registered_paths[slot]);
    }
}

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

PathKind path_kind(const std::string &path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return PathKind::none;
    if (S_ISLNK(status.st_mode)) return PathKind::link;
    if (S_ISDIR(status.st_mode)) return PathKind::directory;
    if (S_ISREG(status.st_mode)) return PathKind::file;
    return PathKind::other;
}

namespace {

// A large file is copied into place through a shared mapping on several
// threads: one write call takes the page cache's pages one after another,
// the threads' stores take them on several cores at once. The blocks are
// reserved first, so that no store into the mapping can meet a full disk.
// False, with nothing written, where that cannot be done; the caller then
// writes from the start, which fills a reserved length exactly.
bool write_mapped(int file, const std::string &bytes, unsigned threads)
{
#if defined(__linux__)
    constexpr size_t LEAST = size_t(1) << 24;
    constexpr size_t PART = size_t(1) << 23;
    if (threads < 2 || bytes.size() < LEAST || bytes.size() > static_cast<size_t>(std::numeric_limits<off_t>::max()))
        return false;
    if (fallocate(file, 0, 0, static_cast<off_t>(bytes.size())) != 0) return false;
    void *mapped = mmap(nullptr, bytes.size(), PROT_WRITE, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED) return false;
    char *to = static_cast<char *>(mapped);
    const size_t parts = (bytes.size() + PART - 1) / PART;
    std::atomic<size_t> next{0};
    auto copy = [&] {
        for (size_t i = next++; i < parts; i = next++)
            std::memcpy(to + i * PART, bytes.data() + i * PART, std::min(PART, bytes.size() - i * PART));
    };
    // A helper that cannot be started leaves its parts to the others.
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads - 1);
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(copy);
    } catch (...) {
    }
    copy();
    for (std::thread &helper : helpers) helper.join();
    munmap(mapped, bytes.size());
    return true;
#else
    (void)file;
    (void)bytes;
    (void)threads;
    return false;
#endif
}

} // namespace

bool write_new_file(const std::string &beside, const std::string &bytes, std::string *created, std::string *why,
                    unsigned threads)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = fresh_name_beside(beside, static_cast<unsigned long long>(getpid()));
        // O_EXCL fails when anything, a dangling link included, has the
        // name; the mode 0666 is narrowed by the umask as for any new file.
        // Read and write: a shared mapping to store into needs both.
        int file = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file < 0) {
            if (errno == EEXIST) continue;
            *why = std::strerror(errno);
            return false;
        }
        register_file(name);
        int code = 0;
        const bool mapped = write_mapped(file, bytes, threads);
        for (size_t at = mapped ? bytes.size() : 0; code == 0 && at < bytes.size();) {
            ssize_t wrote = write(file, bytes.data() + at, bytes.size() - at);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) code = wrote < 0 ? errno : ENOSPC;
            if (wrote > 0) at += static_cast<size_t>(wrote);
        }
        if (close(file) != 0 && code == 0) code = errno;
        if (code != 0) {
            unlink(name.c_str());
            unregister_file(name);
            *why = std::strerror(code);
            return false;
        }
        *created = name;
        return true;
    }
    *why = "no free name for a temporary file";
    return false;
}

bool replace_path(const std::string &from, const std::string &to, std::string *why)
{
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    *why = std::strerror(errno);
    return false;
}

void remove_file(const std::string &path)
{
    unlink(path.c_str());
}

bool same_file(const std::string &first, const std::string &second)
{
    struct stat one {
    }, other{};
    if (stat(first.c_str(), &one) != 0 || stat(second.c_str(), &other) != 0) return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

void remove_registered_files()
{
    for (int slot = 0; slot < MOST_REGISTERED_FILES; ++slot) {
        if (registered_in_use[slot]) unlink(registered_paths[slot]);
    }
}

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

} // namespace tool_platform
