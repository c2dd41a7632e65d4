// Runs a piece of code on a thread of its own with a small stack, to show
// that an operation keeps its pending work on the heap rather than in deep
// recursion.
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>

// False when the thread cannot be made with that stack size.
inline bool run_with_stack(size_t stack_bytes, const std::function<void()> &body)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool made = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
    pthread_t thread;
    auto start = [](void *argument) -> void * {
        (*static_cast<const std::function<void()> *>(argument))();
        return nullptr;
    };
    made = made && pthread_create(&thread, &attributes, start, const_cast<std::function<void()> *>(&body)) == 0;
    if (made) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return made;
}
