// The pedal's oversampler against JUCE's own, built the way the pedal built
// it before (one channel, half-band polyphase IIR, maximum quality, no
// integer latency): the same samples to the last bit, going up and coming
// down, at every order, for blocks of any length, through quiet stretches
// where the states snap to zero, a stray NaN, and a reset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include <pedal/HalfBandOversampler.h>

namespace
{
bool sameBits (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Something nonlinear for the oversampled samples, as the circuit would be.
float shape (float s)
{
    return std::tanh (3.0f * s) + 0.1f * s;
}
} // namespace

TEST (HalfBandOversampler, GivesJuceOversamplingsSamplesToTheBit)
{
    constexpr int capacity = 512;
    // Loud noise and tones, silence long enough for the states to decay
    // past JUCE's snapping threshold, then a block with a NaN in it.
    const int blockLengths[] = { 512, 1, 7, 64, 333, 2, 500, 512, 512, 512, 512, 512, 512, 77, 512, 256 };
    constexpr int silentFrom = 8, silentTo = 12, withNaN = 13;

    for (int order = 0; order <= 3; ++order)
    {
        juce::dsp::Oversampling<float> reference (1, (size_t) order, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        HalfBandOversampler ours (order);
        ASSERT_EQ (ours.getOversamplingFactor(), reference.getOversamplingFactor());

        reference.reset();
        reference.initProcessing (capacity);
        ours.reset();
        ours.initProcessing (capacity);

        std::mt19937 random (1234u + (unsigned) order);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        long phase = 0;

        for (int pass = 0; pass < 2; ++pass)
        {
            for (int b = 0; b < (int) std::size (blockLengths); ++b)
            {
                const auto n = blockLengths[b];
                std::vector<float> input ((size_t) n);
                for (auto& s : input)
                {
                    const auto tone = 0.7f * (float) std::sin (0.05 * (double) phase++);
                    s = b >= silentFrom && b < silentTo ? 0.0f : tone + 0.3f * noise (random);
                }
                if (b == withNaN && pass == 0)
                    input[(size_t) n / 2] = std::numeric_limits<float>::quiet_NaN();

                auto theirs = input;
                float* channels[] = { theirs.data() };
                auto block = juce::dsp::AudioBlock<float> (channels, 1, 0, (size_t) n);
                auto theirUp = reference.processSamplesUp (block);
                auto* ourUp = ours.processSamplesUp (input.data(), (size_t) n);

                const auto factor = (size_t) 1 << order;
                for (size_t k = 0; k < factor * (size_t) n; ++k)
                {
                    ASSERT_TRUE (sameBits (ourUp[k], theirUp.getSample (0, (int) k)))
                        << "order " << order << ", block " << b << ", pass " << pass << ", upsampled sample " << k;
                    ourUp[k] = shape (ourUp[k]);
                    theirUp.setSample (0, (int) k, shape (theirUp.getSample (0, (int) k)));
                }

                std::vector<float> out ((size_t) n);
                reference.processSamplesDown (block);
                ours.processSamplesDown (out.data(), (size_t) n);

                for (int k = 0; k < n; ++k)
                    ASSERT_TRUE (sameBits (out[(size_t) k], theirs[(size_t) k]))
                        << "order " << order << ", block " << b << ", pass " << pass << ", sample " << k;
            }

            // Both start afresh.
            reference.reset();
            ours.reset();
        }
    }
}
