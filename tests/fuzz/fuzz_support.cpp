#include "fuzz_support.h"

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sanitizer/allocator_interface.h>
#include <sys/mman.h>
#include <unistd.h>

// The library's calls of fopen and fclose are linked to the two wrappers
// below (--wrap), which keep the streams that are open.
extern "C" std::FILE *__real_fopen(const char *name, const char *mode);
extern "C" int __real_fclose(std::FILE *stream);

namespace {

bool tracking = false;

// Open addressing over block addresses: 0 is a free slot, 1 a removed one.
// Fuzz inputs are a few kilobytes, so a load holds far fewer blocks; the
// geometry cases' cuts make a few hundred thousand in one input.
constexpr int TABLE_BITS = 20;
constexpr size_t TABLE_SIZE = size_t(1) << TABLE_BITS;
constexpr size_t TABLE_LIMIT = TABLE_SIZE / 2;
uintptr_t table[TABLE_SIZE];
size_t used_slots[TABLE_LIMIT];
size_t used_count = 0;
constexpr uintptr_t REMOVED = 1;

size_t slot_of(uintptr_t address)
{
    return (address >> 4) * 0x9E3779B97F4A7C15ull >> (64 - TABLE_BITS);
}

void insert(uintptr_t address)
{
    size_t slot = slot_of(address);
    while (table[slot] > REMOVED) slot = (slot + 1) & (TABLE_SIZE - 1);
    table[slot] = address;
    used_slots[used_count++] = slot;
}

// The log of used slots grows with every block made, also those freed
// since; when it is full, the table is rebuilt from the blocks still live.
// It runs inside the allocation hook, so it allocates nothing.
uintptr_t live_blocks[TABLE_LIMIT];

void compact()
{
    size_t live = 0;
    for (size_t i = 0; i < used_count; ++i) {
        if (table[used_slots[i]] > REMOVED) live_blocks[live++] = table[used_slots[i]];
        table[used_slots[i]] = 0;
    }
    used_count = 0;
    for (size_t i = 0; i < live; ++i) insert(live_blocks[i]);
}

void remember(uintptr_t address)
{
    if (used_count == TABLE_LIMIT) compact();
    if (used_count == TABLE_LIMIT) {
        static const char message[] = "fuzz: too many live blocks to track\n";
        (void)!::write(STDERR_FILENO, message, sizeof message - 1);
        std::abort();
    }
    size_t slot = slot_of(address);
    while (table[slot] > REMOVED) slot = (slot + 1) & (TABLE_SIZE - 1);
    table[slot] = address;
    used_slots[used_count++] = slot;
}

void forget(uintptr_t address)
{
    size_t slot = slot_of(address);
    while (table[slot] != 0) {
        if (table[slot] == address) {
            table[slot] = REMOVED;
            return;
        }
        slot = (slot + 1) & (TABLE_SIZE - 1);
    }
}

void on_malloc(const volatile void *block, size_t)
{
    if (tracking && block != nullptr) remember(reinterpret_cast<uintptr_t>(block));
}

void on_free(const volatile void *block)
{
    if (tracking && block != nullptr) forget(reinterpret_cast<uintptr_t>(block));
}

constexpr int MAX_STREAMS = 64;
std::FILE *streams[MAX_STREAMS];

} // namespace

extern "C" std::FILE *__wrap_fopen(const char *name, const char *mode)
{
    std::FILE *stream = __real_fopen(name, mode);
    if (tracking && stream != nullptr) {
        int i = 0;
        while (i < MAX_STREAMS && streams[i] != nullptr) ++i;
        if (i == MAX_STREAMS) std::abort();
        streams[i] = stream;
    }
    return stream;
}

extern "C" int __wrap_fclose(std::FILE *stream)
{
    for (std::FILE *&open : streams)
        if (open == stream) open = nullptr;
    return __real_fclose(stream);
}

void fuzz_silence_stdout()
{
    std::fflush(stdout);
    int null_device = open("/dev/null", O_WRONLY);
    if (null_device < 0) std::abort();
    dup2(null_device, STDOUT_FILENO);
    close(null_device);
    // Give standard output its buffer now, so that no load makes it.
    std::fputc('\n', stdout);
    std::fflush(stdout);
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}

FuzzFile::FuzzFile()
{
    fd_ = memfd_create("polymesh-fuzz", 0);
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

const char *FuzzFile::write(const uint8_t *data, size_t size)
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

void fuzz_track_begin()
{
    tracking = true;
}

void fuzz_track_end()
{
    tracking = false;
    for (size_t i = 0; i < used_count; ++i) table[used_slots[i]] = 0;
    used_count = 0;
}

void fuzz_release_leftovers()
{
    // Closing a stream frees its buffer and record, which the table forgets.
    for (std::FILE *&stream : streams)
        if (stream != nullptr) __wrap_fclose(stream);
    tracking = false;
    for (size_t i = 0; i < used_count; ++i) {
        uintptr_t address = table[used_slots[i]];
        if (address > REMOVED) {
            table[used_slots[i]] = REMOVED;
            std::free(reinterpret_cast<void *>(address));
        }
    }
}

const char *fuzz_input_path(const uint8_t *data, size_t size)
{
    static FuzzFile *input = nullptr;
    if (input == nullptr) {
        fuzz_silence_stdout();
        input = new FuzzFile;
    }
    return input->write(data, size);
}
