#include "SlotFilter.h"

void SlotFilter::processChains (const Chain* chains, int numChains, int numSamples) noexcept
{
    const auto allActive = [&] {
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

        lowPass.store();
        highPass.store();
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

    lowPass1.store();
    highPass1.store();
    lowPass2.store();
    highPass2.store();
}
