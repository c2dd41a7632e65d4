// Shared parts of the loader fuzz targets: the input as a file the loaders
// can open, standard output sent away, and a run that returns from the
// fatal-error path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

// Thrown by the fuzz build's process-ending step instead of leaving.
struct FuzzFatal {
    int status;
};

// The loaders print progress for every vertex and face; none of it matters
// here, and the fuzzer reports on standard error.
inline void fuzz_silence_stdout()
{
    std::fflush(stdout);
    int null_device = open("/dev/null", O_WRONLY);
    if (null_device < 0) std::abort();
    dup2(null_device, STDOUT_FILENO);
    close(null_device);
}

// One in-memory file, rewritten with each input and opened by name through
// /proc, so the loaders read it exactly like a file on disk.
class FuzzFile {
public:
    FuzzFile()
    {
        fd_ = memfd_create("polymesh-fuzz", 0);
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const char *write(const uint8_t *data, size_t size)
    {
        if (ftruncate(fd_, 0) != 0) std::abort();
        size_t done = 0;
        while (done < size) {
            ssize_t wrote = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (wrote <= 0) std::abort();
            done += static_cast<size_t>(wrote);
        }
        return path_.c_str();
    }

private:
    int fd_ = -1;
    std::string path_;
};

template <class Body>
bool fuzz_ends_fatally(Body &body)
{
    try {
        body();
        return false;
    } catch (const FuzzFatal &) {
        return true;
    }
}

// Runs body, which loads from the file and releases everything it made. A
// fatal error leaves the records made so far behind by design, so the first
// run's blocks are hidden from the leak checker; a run that returned is
// repeated with leak checking on, so a block the loader forgets on its
// normal path is still reported.
template <class Body>
void fuzz_run(Body body)
{
    __lsan_disable();
    bool fatal = fuzz_ends_fatally(body);
    __lsan_enable();
    if (!fatal && fuzz_ends_fatally(body)) std::abort();
}
