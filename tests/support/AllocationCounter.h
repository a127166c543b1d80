#pragma once

#include <cstddef>
#include <functional>

/*  For test programs that prove a real-time path never touches the heap.
    Linking AllocationCounter.cpp into a program replaces its global operator
    new and, because Eigen takes its memory from malloc directly, the C
    allocation functions too (forwarding to glibc's own implementation).
    Counts are per thread, so helper threads of the test runner cannot disturb
    them. Give such a test a program of its own. Under AddressSanitizer
    nothing is replaced and every test in the program is skipped.
*/
namespace TestSupport
{
/** Allocations made on this thread while running body. */
std::size_t allocationsDuring (const std::function<void()>& body);
} // namespace TestSupport
