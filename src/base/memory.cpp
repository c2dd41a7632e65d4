// Zero-filled heap blocks for records and for callers.
#include "base/base.h"

#include <cstdlib>

void *MEM_alloc(int32_t count, int32_t size)
{
    if (count < 0 || size < 0) return nullptr;
    int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(size);
    if (static_cast<uint64_t>(bytes) > static_cast<uint64_t>(SIZE_MAX)) return nullptr;
    return std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
}

void MEM_free(void *address)
{
    std::free(address);
}
