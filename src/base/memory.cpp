// Zero-filled heap blocks for records and for callers.
#include "base/base.h"
#include "base/record_pool.h"

#include <cstdlib>

void *MEM_alloc(int32_t count, int32_t size, MEM_kind kind)
{
    if (count < 0 || size < 0) return nullptr;
    int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(size);
    if (static_cast<uint64_t>(bytes) > static_cast<uint64_t>(SIZE_MAX)) return nullptr;
    if (kind == MEM_RECORD_BLOCK && bytes > 0 && bytes <= static_cast<int64_t>(MEM_POOL_LARGEST) &&
        MEM_pool_serves_records()) {
        return MEM_pool_alloc(static_cast<size_t>(bytes));
    }
    return std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
}

void MEM_free(void *address)
{
    if (!MEM_pool_free(address)) std::free(address);
}
