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

private:
    struct Section;
};
