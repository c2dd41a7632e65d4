// Confines the calling thread, and so the cores the library counts as usable
// (its affinity), to the first `count` of the processors it may run on,
// while the object lives: for comparing a walk on one thread with the same
// walk on several, and for timing it on a given number of cores.
#pragma once

#if defined(__linux__)
#include <sched.h>

class UsableCores {
public:
    explicit UsableCores(int count)
    {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (!CPU_ISSET(cpu, &saved_)) continue;
            CPU_SET(cpu, &chosen);
            ++taken;
        }
        sched_setaffinity(0, sizeof chosen, &chosen);
    }
    ~UsableCores() { sched_setaffinity(0, sizeof saved_, &saved_); }
    UsableCores(const UsableCores &) = delete;
    UsableCores &operator=(const UsableCores &) = delete;

private:
    cpu_set_t saved_{};
};
#endif
