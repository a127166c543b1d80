/*
 * Tests three low-level DSP helpers. AlignedFloats must be zeroed and 64-byte aligned, and it must
 * throw std::bad_alloc rather than allocate too little when a float count's byte size wraps.
 * finiteOrSilence must return every finite float bit for bit and turn NaNs and infinities into +0,
 * with or without the flush flags set. FlushDenormals must set the flush bits in the SSE control
 * register while it lives, also when nested, and then put the register back, not counting the
 * sticky exception flags.
 */
#include <kit/dsp/AlignedFloats.h>
#include <kit/dsp/FiniteOrSilence.h>
#include <kit/dsp/FlushDenormals.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace
{
// The control-register bits that a live FlushDenormals is expected to have set.
constexpr unsigned int flushBits = 0x8040;

// Copies the float's bits with memcpy, so comparisons can tell -0 from +0 and compare NaNs
// exactly.
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}
} // namespace

TEST (AlignedFloats, IsZeroedOnACacheLineAndRefusesASizeBeyondBytes)
{
    // 17 floats take 68 bytes, a size that is not a multiple of 64, yet the start must still be
    // 64-byte aligned.
    for (const std::size_t count : { std::size_t { 1 }, std::size_t { 17 }, std::size_t { 1000 } })
    {
        const AlignedFloats a (count);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (a.get()) % 64, 0u) << count;
        EXPECT_EQ (a.size(), count);

        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ (a.get()[i], 0.0f) << count << " at " << i;
    }

    // A count whose bytes wrap around must not become a small block that
    // clearing then writes past.
    constexpr auto most = std::numeric_limits<std::size_t>::max();
    // most / 4 + 1 is 2^62 on a 64-bit size_t, and 2^62 * 4 wraps to a byte size of 0; the other
    // two counts wrap to huge sizes.
    for (const auto count : { most, most / 2, most / sizeof (float) + 1 })
    {
        // volatile keeps the assignment; since the constructor throws first, `seen` must still be
        // null.
        float* volatile seen = nullptr;
        EXPECT_THROW (seen = AlignedFloats (count).get(), std::bad_alloc) << count;
        EXPECT_EQ (seen, nullptr);
    }
}

TEST (FiniteOrSilence, KeepsEveryFiniteSampleToTheBitAndSilencesTheRest)
{
    constexpr auto limits = std::numeric_limits<float> {};
    const float kept[] = { 0.0f, -0.0f, 1.0f, -0.5f, limits.max(), limits.lowest(), limits.min(), limits.denorm_min(), -limits.denorm_min() };
    // All five must come out as the bits of +0, so minus infinity and a negative NaN give +0, not
    // -0.
    const float silenced[] = { limits.quiet_NaN(), -limits.quiet_NaN(), limits.signaling_NaN(), limits.infinity(), -limits.infinity() };

    for (const auto x : kept)
        EXPECT_EQ (bitsOf (finiteOrSilence (x)), bitsOf (x)) << x;

    for (const auto x : silenced)
        EXPECT_EQ (bitsOf (finiteOrSilence (x)), bitsOf (0.0f)) << x;

    // Under the flush flags too, as the products run it.
    const FlushDenormals flush;
    for (const auto x : kept)
        EXPECT_EQ (bitsOf (finiteOrSilence (x)), bitsOf (x)) << x;
}

TEST (FlushDenormals, SetsTheFlagsForItsLifetimeAndLeavesThemAsTheyWere)
{
    // The register as the test found it, restored at the end so later tests run unaffected.
    const auto before = _mm_getcsr();

    // Runs once with the flush bits cleared beforehand and once with them already set, so
    // restoring must bring back either state.
    for (const bool setAlready : { false, true })
    {
        const auto outside = setAlready ? (before | flushBits) : (before & ~flushBits);
        _mm_setcsr (outside);

        {
            const FlushDenormals flush;
            EXPECT_EQ (_mm_getcsr() & flushBits, flushBits);

            {
                // When the inner guard ends it must not clear bits the outer one still relies on,
                // and the check after this block tests that.
                const FlushDenormals nested;
                EXPECT_EQ (_mm_getcsr() & flushBits, flushBits);
            }

            EXPECT_EQ (_mm_getcsr() & flushBits, flushBits);

            // volatile forces the multiply to happen at run time; half the smallest normal float
            // is a denormal, which the flags turn into 0.
            volatile float tiny = std::numeric_limits<float>::min();
            EXPECT_EQ (tiny * 0.5f, 0.0f) << "a denormal result is flushed";
        }

        // The low six bits are the sticky exception flags the multiplication raised.
        constexpr unsigned int exceptionFlags = 0x3f;
        // The exception flags are masked out because the multiply above may have set them.
        EXPECT_EQ (_mm_getcsr() & ~exceptionFlags, outside & ~exceptionFlags) << setAlready;
    }

    _mm_setcsr (before);
}
