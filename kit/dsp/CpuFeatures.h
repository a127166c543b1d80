#pragma once

/*  The processor's vector units, and the one switch between a loop's two
    paths.

    The products build for x86-64 only. Their DSP is written with SSE2, which
    every x86-64 processor has (the pedal's circuit loop and oversampler, the
    denormal flushing); a few hot loops also have an AVX2/FMA path, compiled
    with HALVORN_WIDE and taken where useWidePath() says so, so that one
    release build runs on any x86-64 and at full speed where it can.

    Tests and benchmarks hold the wide path against the plain one with a
    ScopedPlainPath (or forEachPath): while one lives, every such loop in the
    process takes the plain path, as on a processor without AVX2 and FMA.
*/
#if ! defined(__x86_64__)
#error "Halvorn's products build for x86-64 only: their DSP is written with SSE2 and AVX2 intrinsics."
#endif

#include <atomic>

#include <immintrin.h>

/** Compiles a function for AVX2 and FMA; call it only when useWidePath() is true. */
#define HALVORN_WIDE __attribute__ ((target ("avx2,fma")))

namespace CpuFeatures
{
/** True when the processor has AVX2 and FMA and the system saves their
    registers (GCC's check includes that). */
inline bool hasAvx2Fma() noexcept
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();
    return has;
}

namespace detail
{
inline std::atomic<bool> plainForced { false };
} // namespace detail

/** Whether a loop with an AVX2/FMA path takes it. */
inline bool useWidePath() noexcept
{
    return hasAvx2Fma() && ! detail::plainForced.load (std::memory_order_relaxed);
}

/** For tests and benchmarks: the plain path everywhere while this lives. */
class ScopedPlainPath
{
public:
    ScopedPlainPath() noexcept
        : previous (detail::plainForced.exchange (true))
    {
    }

    ~ScopedPlainPath() { detail::plainForced.store (previous); }

    ScopedPlainPath (const ScopedPlainPath&) = delete;
    ScopedPlainPath& operator= (const ScopedPlainPath&) = delete;

private:
    bool previous;
};

/** For tests and benchmarks: body (pathName) once on the plain path, and once
    more on the wide path where the processor has it. */
template <typename Body>
void forEachPath (Body&& body)
{
    {
        const ScopedPlainPath plain;
        body ("plain");
    }

    if (hasAvx2Fma())
        body ("wide");
}
} // namespace CpuFeatures
