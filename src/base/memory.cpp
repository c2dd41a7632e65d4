// Zero-filled heap blocks for records and for callers.
#include "base/base.h"
#include "base/record_pool.h"

#include <atomic>
#include <cstdlib>

#if defined(POLYMESH_ALLOCATION_HOOK)
// The test build's failure hook: counts the allocations asked for since it
// was armed and refuses the one whose number it was given. The counts are
// atomic, since the library's worker threads allocate too.
namespace {
std::atomic<int64_t> hook_count{0};
std::atomic<int64_t> hook_fail_at{0};
} // namespace

void MEM_hook_arm(int64_t fail_at)
{
    hook_count.store(0);
    hook_fail_at.store(fail_at);
}

int64_t MEM_hook_count()
{
    return hook_count.load();
}

bool MEM_hook_refuses()
{
    const int64_t count = hook_count.fetch_add(1, std::memory_order_relaxed) + 1;
    const int64_t fail_at = hook_fail_at.load(std::memory_order_relaxed);
    return fail_at > 0 && count == fail_at;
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
