// Scratch memory: blocks the operations use for their own arrays and tables
// and release before they return. Large
// blocks are asked for in huge pages where the system offers them cheaply
// (as the record pools last found), since these arrays are written once
// from end to end and read in no particular order: one page fault and one
// translation entry per 2 MiB instead of per 4 KiB. Arrays grow without copying where the C heap can move their pages.
// A failed allocation ends through the fatal path.
#pragma once

#include "base/base.h"
#include "base/record_pool.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

constexpr std::size_t SCRATCH_HUGE_PAGE = std::size_t{1} << 21;

// Asks for huge pages over the whole pages of a large block, when the
// record pools last found them cheap. Advice only.
inline void SCRATCH_advise(void *block, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes < SCRATCH_HUGE_PAGE || !MEM_huge_pages_favoured()) return;
    constexpr std::uintptr_t PAGE = 4096;
    std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + PAGE - 1) & ~(PAGE - 1);
    std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(PAGE - 1);
    if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// Ends the operation for want of memory: through the fatal path with
// "<operation>: insufficient memory!", or, for a null operation, by throwing
// std::bad_alloc as the standard containers do, so that the exported
// function's guard reports it under that function's name.
[[noreturn]] inline void SCRATCH_exhausted(const char *operation)
{
    if (operation == nullptr) throw std::bad_alloc();
    MESH_report_fatal_error("%s: insufficient memory!", operation);
}

// Resizes block (null for a new one) to count items of size bytes each,
// keeping what it held; new items are not cleared. A large block grows
// in place or has its pages moved rather than copied (the C heap maps such
// blocks of their own). Ends through SCRATCH_exhausted when there is no room.
inline void *SCRATCH_reallocate(void *block, std::size_t count, std::size_t size, const char *operation)
{
    void *grown = nullptr;
    if (size == 0 || count <= SIZE_MAX / size) {
        std::size_t bytes = count * size;
        if (bytes == 0) bytes = 1;
        grown = std::realloc(block, bytes);
        if (grown != nullptr) SCRATCH_advise(grown, bytes);
    }
    if (grown == nullptr) SCRATCH_exhausted(operation);
    return grown;
}

// A block of count items of size bytes each, not cleared; ends through
// SCRATCH_exhausted when there is no room.
inline void *SCRATCH_allocate(std::size_t count, std::size_t size, const char *operation)
{
    return SCRATCH_reallocate(nullptr, count, size, operation);
}

struct SCRATCH_release {
    void operator()(void *block) const { std::free(block); }
};

// An array of plain items in scratch memory. It grows by doubling; items
// past the size are not cleared.
template <class T>
class SCRATCH_array {
    static_assert(std::is_trivially_copyable<T>::value, "scratch items are plain records");

public:
    explicit SCRATCH_array(const char *operation) : operation_(operation) {}

    // Makes room for count items in all without growing again.
    void reserve(std::size_t count)
    {
        if (count <= capacity_) return;
        // On failure the fatal path ends the process with the block still held.
        T *grown = static_cast<T *>(SCRATCH_reallocate(items_.get(), count, sizeof(T), operation_));
        (void)items_.release();
        items_.reset(grown);
        capacity_ = count;
    }

    void push_back(const T &item)
    {
        if (size_ == capacity_) reserve(capacity_ < 1024 ? 1024 : 2 * capacity_);
        items_[size_++] = item;
    }

    // Sets the size to count, every item equal to value.
    void assign(std::size_t count, const T &value)
    {
        reserve(count);
        for (std::size_t i = 0; i < count; ++i) items_[i] = value;
        size_ = count;
    }

    // Sets the size to count; new items are not cleared.
    void resize(std::size_t count)
    {
        reserve(count);
        size_ = count;
    }

    void clear() { size_ = 0; }

    T &operator[](std::size_t i) { return items_[i]; }
    const T &operator[](std::size_t i) const { return items_[i]; }
    T &back() { return items_[size_ - 1]; }
    T *data() { return items_.get(); }
    const T *data() const { return items_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    const char *operation_;
    std::unique_ptr<T[], SCRATCH_release> items_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
