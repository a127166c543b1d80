// The slots' filters run side by side for speed; what each filter computes
// must stay what juce::IIRFilter computes, to the bit, whatever the piece
// sizes a host's blocks are cut into.
#include <engine/SlotFilter.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// One scenario: the sample rate, the base cut-offs, how many slots run together (at most 2, since
// the arrays below hold two) and the piece sizes a host block is cut into.
struct Case
{
    const char* name;
    double sampleRate;
    float lowPassHz, highPassHz; // slot 2 uses other cut-offs
    int numChains;
    std::vector<int> pieces; // piece sizes, over and over
};

// Seeded uniform noise in [-1, 1), so the same seed always gives the same input; with a length of
// 6000 the quiet stretch runs from sample 3000 to 3749.
std::vector<float> noise (size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> s (length);

    for (auto& v : s)
        v = distribution (generator);

    // A stretch of near-silence, so the end-of-call snapping to zero matters.
    for (size_t i = length / 2; i < length / 2 + length / 8; ++i)
        s[i] *= 1.0e-9f;

    return s;
}

// Compares raw bytes rather than using ==, so +0 and -0 count as different and a NaN matches a NaN
// with the same bits.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

// Runs the same noise through the slot filters, a whole piece at a time for all slots together,
// and through the framework's filters one slot at a time, then requires identical bits.
TEST (SlotFilter, ChainsComputeWhatTheFrameworksFilterComputesToTheBit)
{
    // The first case cuts the signal into one-sample pieces, so every sample crosses a call
    // boundary; the second mixes odd sizes with powers of two; the third puts the cut-offs near
    // both ends of the range.
    const Case cases[] = {
        { "one slot, one-sample pieces", 48000.0, 20000.0f, 20.0f, 1, { 1 } },
        { "two slots, mixed pieces", 44100.0, 3000.0f, 80.0f, 2, { 16, 1, 64, 7, 256 } },
        { "two slots, extreme cut-offs", 96000.0, 10.0f, 20000.0f, 2, { 512, 100 } },
    };

    constexpr size_t length = 6000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SlotFilter lowPass[2], highPass[2];
        juce::IIRFilter referenceLowPass[2], referenceHighPass[2];
        std::vector<float> heard[2], expected[2];

        for (int slot = 0; slot < c.numChains; ++slot)
        {
            // In the second case, slot index 1 gets 3000 / 2 = 1500 Hz for the low pass and 80 * 2
            // = 160 Hz for the high pass; slot index 0 keeps the base values.
            const auto lowPassHz = c.lowPassHz / (float) (slot + 1), highPassHz = c.highPassHz * (float) (slot + 1);
            const auto lowPassCoefficients = juce::IIRCoefficients::makeLowPass (c.sampleRate, lowPassHz);
            const auto highPassCoefficients = juce::IIRCoefficients::makeHighPass (c.sampleRate, highPassHz);
            lowPass[slot].setCoefficients (lowPassCoefficients);
            highPass[slot].setCoefficients (highPassCoefficients);
            referenceLowPass[slot].setCoefficients (lowPassCoefficients);
            referenceHighPass[slot].setCoefficients (highPassCoefficients);
            // Both vectors start as the same copy of the noise, and each slot gets its own seed
            // (slot + 1).
            heard[slot] = expected[slot] = noise (length, (unsigned) slot + 1);
        }

        size_t next = 0;

        for (size_t start = 0, n = 0; start < length; start += n)
        {
            // The piece sizes repeat in a cycle and the last piece is cut to what remains: in the
            // second case, 17 rounds of 344 samples reach 5848, then 16, 1, 64 and 7 reach 5936,
            // and the 256 is cut to 64.
            n = std::min ((size_t) c.pieces[next++ % c.pieces.size()], length - start);
            // The chains are built anew for each piece, so anything carried from one piece to the
            // next has to live in the SlotFilter objects.
            SlotFilter::Chain chains[2];

            for (int slot = 0; slot < c.numChains; ++slot)
            {
                chains[slot] = { &lowPass[slot], &highPass[slot], heard[slot].data() + start };
                // The reference runs the low pass and then the high pass in place on the same
                // samples; the chain has to give the result of that order.
                referenceLowPass[slot].processSamples (expected[slot].data() + start, (int) n);
                referenceHighPass[slot].processSamples (expected[slot].data() + start, (int) n);
            }

            // One call filters every slot's piece.
            SlotFilter::processChains (chains, c.numChains, (int) n);
        }

        for (int slot = 0; slot < c.numChains; ++slot)
            EXPECT_TRUE (sameBits (heard[slot], expected[slot])) << "slot " << slot + 1;
    }
}

// A SlotFilter with no coefficients must leave its samples bit for bit as they were, even when it
// shares a call with a slot that is designed.
TEST (SlotFilter, FiltersWithoutCoefficientsPassSamplesThrough)
{
    SlotFilter lowPass, highPass, designedLowPass, designedHighPass;
    designedLowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (48000.0, 1000.0));
    designedHighPass.setCoefficients (juce::IIRCoefficients::makeHighPass (48000.0, 100.0));

    auto samples = noise (64, 3);
    const auto original = samples;
    auto designed = samples;
    juce::IIRFilter referenceLowPass, referenceHighPass;
    referenceLowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (48000.0, 1000.0));
    referenceHighPass.setCoefficients (juce::IIRCoefficients::makeHighPass (48000.0, 100.0));
    // The reference output comes from a copy, so `designed` still holds the raw noise when
    // processChains runs.
    auto expected = designed;
    referenceLowPass.processSamples (expected.data(), 64);
    referenceHighPass.processSamples (expected.data(), 64);

    // One slot not designed yet beside one that is.
    const SlotFilter::Chain chains[] = { { &lowPass, &highPass, samples.data() },
                                         { &designedLowPass, &designedHighPass, designed.data() } };
    SlotFilter::processChains (chains, 2, 64);

    EXPECT_TRUE (sameBits (samples, original));
    EXPECT_TRUE (sameBits (designed, expected));
}
