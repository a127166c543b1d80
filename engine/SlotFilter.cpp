#include "SlotFilter.h"

/** A filter's coefficients and state, held in locals while samples run. The
    arithmetic and its order are those of juce::IIRFilterBase::processSamples
    (transposed direct form II); the state snaps to zero at the end of a call,
    as there. */
struct SlotFilter::Section
{
    explicit Section (const SlotFilter& f) noexcept
        : c0 (f.coefficients.coefficients[0]), c1 (f.coefficients.coefficients[1]),
          c2 (f.coefficients.coefficients[2]), c3 (f.coefficients.coefficients[3]),
          c4 (f.coefficients.coefficients[4]), v1 (f.v1), v2 (f.v2)
    {
    }

    float process (float in) noexcept
    {
        const auto out = c0 * in + v1;
        v1 = c1 * in - c3 * out + v2;
        v2 = c2 * in - c4 * out;
        return out;
    }

    void storeInto (SlotFilter& f) noexcept
    {
        JUCE_SNAP_TO_ZERO (v1);
        JUCE_SNAP_TO_ZERO (v2);
        f.v1 = v1;
        f.v2 = v2;
    }

    float c0, c1, c2, c3, c4, v1, v2;
};

void SlotFilter::processChains (const Chain* chains, int numChains, int numSamples) noexcept
{
    const auto allActive = [&]
    {
        for (int c = 0; c < numChains; ++c)
            if (! (chains[c].lowPass->active && chains[c].highPass->active))
                return false;

        return true;
    };

    // Before their first design the filters pass samples through; the
    // framework's own loop handles that.
    if (numSamples <= 0 || numChains > 2 || ! allActive())
    {
        for (int c = 0; c < numChains; ++c)
        {
            chains[c].lowPass->processSamples (chains[c].samples, numSamples);
            chains[c].highPass->processSamples (chains[c].samples, numSamples);
        }

        return;
    }

    if (numChains == 1)
    {
        Section lowPass (*chains[0].lowPass), highPass (*chains[0].highPass);
        auto* s = chains[0].samples;

        for (int i = 0; i < numSamples; ++i)
            s[i] = highPass.process (lowPass.process (s[i]));

        lowPass.storeInto (*chains[0].lowPass);
        highPass.storeInto (*chains[0].highPass);
        return;
    }

    Section lowPass1 (*chains[0].lowPass), highPass1 (*chains[0].highPass);
    Section lowPass2 (*chains[1].lowPass), highPass2 (*chains[1].highPass);
    auto* s1 = chains[0].samples;
    auto* s2 = chains[1].samples;

    for (int i = 0; i < numSamples; ++i)
    {
        s1[i] = highPass1.process (lowPass1.process (s1[i]));
        s2[i] = highPass2.process (lowPass2.process (s2[i]));
    }

    lowPass1.storeInto (*chains[0].lowPass);
    highPass1.storeInto (*chains[0].highPass);
    lowPass2.storeInto (*chains[1].lowPass);
    highPass2.storeInto (*chains[1].highPass);
}
