#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_INTEL
#include <xmmintrin.h>
#endif

/*  Flushes denormals to zero for its lifetime, as juce::ScopedNoDenormals
    does, but writes the floating-point control register only when the flags
    are not set already. Hosts run plug-ins with them set, and nested guards
    are common; a write to the register costs about as much as filtering a
    sample, which at one-sample blocks is a large share of the whole call.
*/
class FlushDenormals final
{
public:
#if JUCE_INTEL
    FlushDenormals() noexcept
        : previous (_mm_getcsr())
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous | flushBits);
    }

    ~FlushDenormals()
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous);
    }

private:
    // Flush to zero (results) and denormals are zero (inputs), as JUCE sets them.
    static constexpr unsigned int flushBits = 0x8040;
    const unsigned int previous;
#else
private:
    const juce::ScopedNoDenormals guard;
#endif

    JUCE_DECLARE_NON_COPYABLE (FlushDenormals)
};
