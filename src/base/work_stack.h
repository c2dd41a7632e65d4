// A last-in first-out stack of plain records on the heap, for walks that
// would otherwise recurse as deep as their input is long.
#pragma once

#include "base/base.h"

#include <cstdint>
#include <cstring>

// Doubled as it fills. Exhausted memory ends the process with the owner's
// message. T must be copyable with memcpy.
template <class T>
struct FRAME_work_stack {
    explicit FRAME_work_stack(const char *out_of_memory_message) : message(out_of_memory_message) {}
    FRAME_work_stack(const FRAME_work_stack &) = delete;
    FRAME_work_stack &operator=(const FRAME_work_stack &) = delete;
    ~FRAME_work_stack() { MEM_free(items); }

    bool empty() const { return size == 0; }
    T &top() { return items[size - 1]; }
    void pop() { --size; }
    void clear() { size = 0; }
    void push(const T &item)
    {
        if (size == capacity) grow();
        items[size++] = item;
    }

private:
    void grow()
    {
        if (capacity > INT32_MAX / 2) MESH_report_fatal_error("%s", message);
        int32_t wanted = capacity == 0 ? 64 : capacity * 2;
        auto *grown = static_cast<T *>(MEM_alloc(wanted, static_cast<int32_t>(sizeof(T))));
        if (grown == nullptr) MESH_report_fatal_error("%s", message);
        if (size > 0) std::memcpy(grown, items, sizeof(T) * static_cast<size_t>(size));
        MEM_free(items);
        items = grown;
        capacity = wanted;
    }

    const char *message;
    T *items = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
};
