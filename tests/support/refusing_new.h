// The replaceable operator new and delete of a program whose allocations a
// test refuses: new throws std::bad_alloc whenever refuse_this_allocation()
// (defined by the program) says so, and otherwise takes its block from
// malloc. Included by exactly one source file of the program.
#pragma once

#include <cstdlib>
#include <new>

bool refuse_this_allocation();

// This program's operator new and delete are malloc and free, so inlined
// pairs of them look mismatched to the compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t size)
{
    if (refuse_this_allocation()) throw std::bad_alloc();
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void *operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void *block) noexcept
{
    std::free(block);
}
void operator delete[](void *block) noexcept
{
    std::free(block);
}
void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void *block, std::size_t) noexcept
{
    std::free(block);
}
