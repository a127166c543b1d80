// The pedal model's per-sample path runs on the audio thread at up to eight
// times the host rate: once the model is built, prepared or re-stamped, its
// samples, table lookups included, must not touch the heap.
//
// This program replaces the global operator new and the C allocation
// functions (Eigen takes its memory from malloc directly), forwarding to
// glibc's own implementation. Counts are per thread, so helper threads of the
// test runner cannot disturb them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "Pellam.h"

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

void* countedAllocation (std::size_t size, std::size_t alignment)
{
    ++allocationCount;
    if (auto* block = alignment > 0 ? __libc_memalign (alignment, size == 0 ? 1 : size) : __libc_malloc (size == 0 ? 1 : size))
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

void* realloc (void* block, std::size_t size)
{
    ++allocationCount;
    return __libc_realloc (block, size);
}

void free (void* block)
{
    __libc_free (block);
}
}

void* operator new (std::size_t size) { return countedAllocation (size, 0); }
void* operator new[] (std::size_t size) { return countedAllocation (size, 0); }
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocation (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocation (size, static_cast<std::size_t> (a)); }
void operator delete (void* block) noexcept { __libc_free (block); }
void operator delete[] (void* block) noexcept { __libc_free (block); }
void operator delete (void* block, std::size_t) noexcept { __libc_free (block); }
void operator delete[] (void* block, std::size_t) noexcept { __libc_free (block); }
void operator delete (void* block, std::align_val_t) noexcept { __libc_free (block); }
void operator delete[] (void* block, std::align_val_t) noexcept { __libc_free (block); }
void operator delete (void* block, std::size_t, std::align_val_t) noexcept { __libc_free (block); }
void operator delete[] (void* block, std::size_t, std::align_val_t) noexcept { __libc_free (block); }

namespace
{
/** Allocations made on this thread while running body. */
std::size_t allocationsDuring (const std::function<void()>& body)
{
    const auto before = allocationCount;
    body();
    return allocationCount - before;
}

constexpr double hostRate = 48000.0;
constexpr int maxOversampling = 8;
constexpr int blockLength = 4096;
constexpr double twoPi = 6.283185307179586;

TEST (PellamSampleLoop, AllocatesNothingOnceBuiltPreparedOrRestamped)
{
    Pellam model;
    std::vector<float> block (blockLength);
    int n = 0;
    auto run = [&]
    {
        // A guitar-level tone, so the lookups wander over the tables.
        for (auto& s : block)
            s = (float) (0.5 * std::sin (twoPi * 220.0 * n++ / (maxOversampling * hostRate)));
        model.processBlock (block.data(), blockLength);
    };

    EXPECT_EQ (allocationsDuring (run), 0u) << "after construction";

    model.prepare (maxOversampling * hostRate);
    EXPECT_EQ (allocationsDuring (run), 0u) << "after preparation";

    model.setGain (0.3f);
    EXPECT_EQ (allocationsDuring (run), 0u) << "after a gain change";

    // A rate written straight into the solver is blended in place at the next lookup.
    model.solver.sampleRate = hostRate;
    EXPECT_EQ (allocationsDuring (run), 0u) << "after a new solver rate";

    for (const auto s : block)
        ASSERT_TRUE (std::isfinite (s));
}

TEST (AllocationCounter, SeesEigenAndOperatorNew)
{
    // Without this the zero counts above would prove nothing.
    EXPECT_GE (allocationsDuring ([] { Eigen::MatrixXd m (32, 32); m.setZero(); ASSERT_EQ (m.sum(), 0.0); }), 1u);
    EXPECT_GE (allocationsDuring ([] { std::vector<double> v (64, 1.0); ASSERT_EQ (v.size(), 64u); }), 1u);
}
} // namespace
