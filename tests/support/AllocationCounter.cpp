/*
 * Counts heap allocations per thread by replacing malloc, calloc, realloc and every global
 * operator new with versions that bump a thread_local counter before forwarding to glibc's __libc_
 * entry points. free and every operator delete forward without counting. allocationsDuring
 * subtracts the counter's value before body from its value after. Under AddressSanitizer or
 * ThreadSanitizer nothing is replaced, the counter stays 0, and a global gtest environment skips
 * every test.
 */
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
namespace
{
/*  AddressSanitizer and ThreadSanitizer bring their own malloc; a second
    replacement beside it aborts or crashes the program, and their allocators
    would prove nothing about ours anyway. Every test of a program that links
    this file is skipped. */
class SkipUnderAddressSanitizer final : public ::testing::Environment
{
public:
#if defined(__SANITIZE_THREAD__)
    void SetUp() override
    {
        GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
    }
#else
    void SetUp() override
    {
        GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    }
#endif
};

// Registered during static initialisation, before any test runs; gtest takes ownership of the
// environment.
[[maybe_unused]] auto* const skipEnvironment = ::testing::AddGlobalTestEnvironment (new SkipUnderAddressSanitizer);

// Never incremented in this build, so allocationsDuring returns 0.
thread_local std::size_t allocationCount = 0;
} // namespace
#else

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
thread_local std::size_t allocationCount = 0;

// Size 0 becomes 1 so each new gets a distinct block. An alignment of 0 selects plain malloc.
// Failure throws bad_alloc as operator new must, instead of returning null.
void* countedAllocation (std::size_t size, std::size_t alignment)
{
    ++allocationCount;
    const auto bytes = size == 0 ? 1 : size;

    if (auto* block = alignment > 0 ? __libc_memalign (alignment, bytes) : __libc_malloc (bytes))
        return block;

    throw std::bad_alloc();
}
} // namespace

extern "C"
{
    void* malloc (std::size_t size)
    {
        ++allocationCount;
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        ++allocationCount;
        return __libc_calloc (count, size);
    }

    // Each realloc counts once, whatever size it asks for.
    void* realloc (void* block, std::size_t size)
    {
        ++allocationCount;
        return __libc_realloc (block, size);
    }

    // Frees are not counted, so the counter only grows and allocationsDuring never goes below 0.
    void free (void* block)
    {
        __libc_free (block);
    }
}

void* operator new (std::size_t size) { return countedAllocation (size, 0); }
void* operator new[] (std::size_t size) { return countedAllocation (size, 0); }
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocation (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocation (size, static_cast<std::size_t> (a)); }
// All delete forms ignore their size and alignment arguments, since every block came from
// __libc_malloc or __libc_memalign, which __libc_free releases alike.
void operator delete (void* block) noexcept { __libc_free (block); }
void operator delete[] (void* block) noexcept { __libc_free (block); }
void operator delete (void* block, std::size_t) noexcept { __libc_free (block); }
void operator delete[] (void* block, std::size_t) noexcept { __libc_free (block); }
void operator delete (void* block, std::align_val_t) noexcept { __libc_free (block); }
void operator delete[] (void* block, std::align_val_t) noexcept { __libc_free (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { __libc_free (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { __libc_free (block); }
#endif

namespace TestSupport
{
// Only the calling thread's counter is read, so allocations that body causes on other threads are
// missed. A body making one new and one malloc returns 2.
std::size_t allocationsDuring (const std::function<void()>& body)
{
    const auto before = allocationCount;
    body();
    return allocationCount - before;
}
} // namespace TestSupport
