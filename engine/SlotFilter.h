#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/*  A cabinet slot's low-pass or high-pass filter: the framework's second-order
    section, without the lock of juce::IIRFilter (its coefficients are set and
    its samples run on the same thread).

    A section's recursion is a chain of dependent multiplies and adds, so one
    filter is bound by their latency, not by the processor's width. The slots'
    filters therefore run side by side, sample by sample: a slot's low-pass and
    high-pass, and both slots' pairs, overlap, and four filters cost little
    more than one. Every filter still does exactly the arithmetic of
    processSamples on its own, in the same order, so the result is the same to
    the bit.
*/
class SlotFilter final : public juce::SingleThreadedIIRFilter
{
public:
    /** One slot's filters and the samples they run over, in place. */
    struct Chain
    {
        SlotFilter* lowPass;
        SlotFilter* highPass;
        float* samples;
    };

    /** The low-pass, then the high-pass, over each chain's numSamples samples:
        what lowPass->processSamples and then highPass->processSamples give. */
    static void processChains (const Chain* chains, int numChains, int numSamples) noexcept;

    /** False until the filter has coefficients; it passes samples through then. */
    bool isActive() const noexcept { return active; }

    /** A designed filter's coefficients and state, held in locals for one run
        of samples, for loops that do more per sample than filter. The
        arithmetic and its order are those of processSamples (transposed direct
        form II); store() snaps the state to zero as the end of that call does.
        A default-constructed section is a filter that outputs silence and
        stores nowhere. */
    struct Section
    {
        Section() = default;

        explicit Section (SlotFilter& f) noexcept
            : filter (&f),
              c0 (f.coefficients.coefficients[0]), c1 (f.coefficients.coefficients[1]),
              c2 (f.coefficients.coefficients[2]), c3 (f.coefficients.coefficients[3]),
              c4 (f.coefficients.coefficients[4]), v1 (f.v1), v2 (f.v2)
        {
            jassert (f.active);
        }

        float process (float in) noexcept
        {
            const auto out = c0 * in + v1;
            v1 = c1 * in - c3 * out + v2;
            v2 = c2 * in - c4 * out;
            return out;
        }

        void store() noexcept
        {
            if (filter == nullptr)
                return;

            JUCE_SNAP_TO_ZERO (v1);
            JUCE_SNAP_TO_ZERO (v2);
            filter->v1 = v1;
            filter->v2 = v2;
        }

        SlotFilter* filter = nullptr;
        float c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, v1 = 0, v2 = 0;
    };
};
