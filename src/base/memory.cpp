// Zero-filled heap blocks for records and for callers.
#include "base/base.h"
#include "base/record_pool.h"

#include <cstdlib>

#if defined(POLYMESH_ALLOCATION_HOOK)
// The test build's failure hook: counts the allocations asked for since it
// was armed and refuses the one whose number it was given.
namespace {
int64_t hook_count = 0;
int64_t hook_fail_at = 0;
} // namespace

void MEM_hook_arm(int64_t fail_at)
{
    hook_count = 0;
    hook_fail_at = fail_at;
}

int64_t MEM_hook_count()
{
    return hook_count;
}

bool MEM_hook_refuses()
{
    ++hook_count;
    return hook_fail_at > 0 && hook_count == hook_fail_at;
}
#endif

void *MEM_alloc(int32_t count, int32_t size, MEM_kind kind)
{
#if defined(POLYMESH_ALLOCATION_HOOK)
    if (MEM_hook_refuses()) return nullptr;
#endif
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
