#pragma once

#include <kit/dsp/CpuFeatures.h>

/*  Flushes denormals to zero for its lifetime, as juce::ScopedNoDenormals
    does, but writes the floating-point control register only when the flags
    are not set already. Hosts run plug-ins with them set, and nested guards
    are common; a write to the register costs about as much as filtering a
    sample, which at one-sample blocks is a large share of the whole call.
*/
class FlushDenormals final
{
public:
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

    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

private:
    // Flush to zero (results) and denormals are zero (inputs), as JUCE sets them.
    static constexpr unsigned int flushBits = 0x8040;
    const unsigned int previous;
};
