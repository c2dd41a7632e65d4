// The ledger of a call: the C heap blocks the module's copy of the library
// takes through its allocator while a call runs, and the streams it opens.
// A fatal error unwinds through code that holds some of these in plain
// pointers (chunk records, a file half opened); once the failed call's
// object has been released with the library's own functions, whatever the
// ledger still holds was the failed call's alone and is released here.
//
// The module's link routes the library's MEM_alloc, MEM_free, fopen and
// fclose through the wrappers below (--wrap). Records from the record
// pools are not noted: they go back with the object that holds them, and
// a record the call had made but not yet linked anywhere stays allocated.
#include "base/base.h"
#include "host.h"

#include <cstdio>
#include <mutex>
#include <unordered_set>

extern "C" {
void *__real__Z9MEM_allocii8MEM_kind(int32_t count, int32_t size, MEM_kind kind);
void __real__Z8MEM_freePv(void *address);
std::FILE *__real_fopen(const char *name, const char *mode);
int __real_fclose(std::FILE *stream);
}

namespace {

// The library's worker threads allocate too, so the sets are kept under a lock.
struct Ledger {
    std::mutex mutex;
    bool open = false;
    std::unordered_set<void *> blocks;
    std::unordered_set<std::FILE *> streams;
};

Ledger &ledger()
{
    static Ledger shared;
    return shared;
}

} // namespace

extern "C" {

void *__wrap__Z9MEM_allocii8MEM_kind(int32_t count, int32_t size, MEM_kind kind)
{
    void *block = __real__Z9MEM_allocii8MEM_kind(count, size, kind);
    Ledger &l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (l.open && block != nullptr && kind == MEM_HEAP_BLOCK) l.blocks.insert(block);
    return block;
}

void __wrap__Z8MEM_freePv(void *address)
{
    Ledger &l = ledger();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (l.open && address != nullptr) l.blocks.erase(address);
    }
    __real__Z8MEM_freePv(address);
}

std::FILE *__wrap_fopen(const char *name, const char *mode)
{
    std::FILE *stream = __real_fopen(name, mode);
    Ledger &l = ledger();
    if (l.open && stream != nullptr) l.streams.insert(stream);
    return stream;
}

int __wrap_fclose(std::FILE *stream)
{
    Ledger &l = ledger();
    if (l.open) l.streams.erase(stream);
    return __real_fclose(stream);
}

} // extern "C"

namespace host {

void ledger_open()
{
    Ledger &l = ledger();
    l.blocks.clear();
    l.streams.clear();
    l.open = true;
}

void ledger_close()
{
    Ledger &l = ledger();
    l.open = false;
    l.blocks.clear();
    l.streams.clear();
}

void ledger_reclaim()
{
    Ledger &l = ledger();
    l.open = false;
    for (void *block : l.blocks) __real__Z8MEM_freePv(block);
    for (std::FILE *stream : l.streams) __real_fclose(stream);
    l.blocks.clear();
    l.streams.clear();
}

} // namespace host
