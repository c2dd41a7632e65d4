// Running a piece of a test as if the machine had one core: the calling
// thread's processor affinity is narrowed to one of its processors, so the
// library counts one usable core and works on the calling thread alone.
#pragma once

#include <gtest/gtest.h>

#include <sched.h>

template <class Body>
auto on_one_core(Body body) -> decltype(body())
{
    cpu_set_t all;
    CPU_ZERO(&all);
    EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    auto result = body();
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return result;
}
