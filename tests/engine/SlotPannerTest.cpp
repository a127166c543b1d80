// A slot's panner opens its gains to the slot's single pass; what it does to
// the signal must stay what juce::dsp::Panner does, to the bit, ramps
// included, whatever the piece sizes.
#include <engine/SlotPanner.h>

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
struct PanMove
{
    size_t atSample;
    float pan;
};

struct Case
{
    const char* name;
    double sampleRate;
    std::vector<PanMove> moves;
    std::vector<int> pieces; // piece sizes, over and over
    size_t resetAt;          // a preparation anew there (0: none)
};

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (SlotPanner, ScalesAsTheFrameworksPannerDoesRampsIncluded)
{
    const Case cases[] = {
        { "centre, never moved", 48000.0, {}, { 64 }, 0 },
        { "hard sides and back, ramps across pieces", 48000.0, { { 0, -1.0f }, { 3000, 1.0f }, { 9000, 0.3f } }, { 16, 1, 100 }, 0 },
        { "a move during a ramp, then a preparation", 44100.0, { { 500, 0.5f }, { 1200, -0.25f } }, { 256, 7 }, 5000 },
        { "out of range is limited", 96000.0, { { 10, 3.0f }, { 6000, -7.0f } }, { 512 }, 0 },
    };

    constexpr size_t length = 12000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SlotPanner panner;
        juce::dsp::Panner<float> reference;
        const juce::dsp::ProcessSpec spec { c.sampleRate, 512, 2 };
        panner.prepare (c.sampleRate);
        reference.prepare (spec);

        std::mt19937 generator (5);
        std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
        std::vector<float> left (length), right (length);

        for (size_t i = 0; i < length; ++i)
            left[i] = right[i] = distribution (generator);

        auto expectedLeft = left, expectedRight = right;
        size_t nextPiece = 0, nextMove = 0;

        for (size_t start = 0, n = 0; start < length; start += n)
        {
            n = std::min ((size_t) c.pieces[nextPiece++ % c.pieces.size()], length - start);

            // Moves and the preparation happen between pieces, as the poll does.
            for (; nextMove < c.moves.size() && c.moves[nextMove].atSample <= start; ++nextMove)
            {
                panner.setPan (c.moves[nextMove].pan);
                reference.setPan (juce::jlimit (-1.0f, 1.0f, c.moves[nextMove].pan));
            }

            if (c.resetAt != 0 && start <= c.resetAt && c.resetAt < start + n)
            {
                panner.prepare (c.sampleRate);
                reference.prepare (spec);
            }

            panner.process (left.data() + start, right.data() + start, (int) n);

            float* channels[] = { expectedLeft.data() + start, expectedRight.data() + start };
            juce::dsp::AudioBlock<float> block (channels, 2, n);
            reference.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        EXPECT_TRUE (sameBits (left, expectedLeft));
        EXPECT_TRUE (sameBits (right, expectedRight));

        // Once the last ramp is over, the open gains are the ones applied.
        ASSERT_FALSE (panner.isRamping());
        std::vector<float> one { 1.0f }, alsoOne { 1.0f };
        panner.process (one.data(), alsoOne.data(), 1);
        EXPECT_EQ (one[0], panner.getLeftGain());
        EXPECT_EQ (alsoOne[0], panner.getRightGain());
    }
}
