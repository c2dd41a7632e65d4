// The tool with an operator new that refuses one allocation: the one
// numbered POLYMESH_REFUSE_NEW_AT (counted from the start of main, 0 for
// none) throws std::bad_alloc. At the end the number of allocations is
// written to the file POLYMESH_NEW_COUNT_FILE names, when given.
#include "support/refusing_new.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> armed{false};
std::atomic<long long> counted{0};
long long refuse_at = 0;

struct CountAtExit {
    ~CountAtExit()
    {
        const char *path = std::getenv("POLYMESH_NEW_COUNT_FILE");
        if (path == nullptr) return;
        if (std::FILE *file = std::fopen(path, "w")) {
            std::fprintf(file, "%lld\n", counted.load());
            std::fclose(file);
        }
    }
} count_at_exit;

} // namespace

// main is reached through the linker's --wrap, so that the allocations of
// static construction are never refused.
extern "C" int __real_main(int argc, char **argv);
extern "C" int __wrap_main(int argc, char **argv)
{
    const char *at = std::getenv("POLYMESH_REFUSE_NEW_AT");
    refuse_at = at != nullptr ? std::atoll(at) : 0;
    armed = true;
    return __real_main(argc, argv);
}

bool refuse_this_allocation()
{
    return armed && ++counted == refuse_at;
}
