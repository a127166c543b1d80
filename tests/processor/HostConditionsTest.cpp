// Conditions a host can create that the processor must survive: bus layouts
// wider than stereo, blocks of other sizes than announced, input that is not a
// number, and states restored on another thread while audio runs.
#include "ProcessorRig.h"

#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace ProcessorTest;

namespace
{
constexpr double rate = 96000.0;
constexpr int blockSize = 512;

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

bool allFinite (const Signal& s)
{
    return std::all_of (s.begin(), s.end(), [] (float v) { return std::isfinite (v); });
}
} // namespace

TEST (HostConditions, WideOutputLayoutSurvivesResponseChanges)
{
    Rig rig (rate, blockSize, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1());
    ASSERT_EQ (rig.processor.getTotalNumOutputChannels(), 6);

    juce::AudioBuffer<float> buffer (6, blockSize);
    juce::MidiBuffer midi;
    const auto input = noise ((size_t) blockSize, 41);

    // The first blocks queue new responses; the loader threads finish them
    // while blocks keep coming, and each is faded in over about 50 ms of audio.
    // Keep the blocks coming in real time for long enough to cover it all.
    constexpr int blocks = 400;

    for (int b = 0; b < blocks; ++b)
    {
        if (b == blocks / 2)
            rig.setParameter (TamberParameterIds::slots[0].micPosition, 0.8f);

        buffer.clear();
        buffer.copyFrom (0, 0, input.data(), blockSize);
        rig.processor.processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << "block " << b;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Every output channel carries the slot's signal.
    for (int channel = 0; channel < 6; ++channel)
        EXPECT_GT (buffer.getMagnitude (channel, 0, blockSize), 0.0f) << "channel " << channel;
}

TEST (HostConditions, RestoringStatesWhileAudioRunsIsSafe)
{
    Rig rig (rate, blockSize);
    rig.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);
    rig.setParameter (TamberParameterIds::slots[1].impulse, 1.0f);
    rig.settle();

    // Two states that differ in the slots' files.
    const auto fileA = writeImpulseFile ("restore-a.wav", rate, 5);
    const auto fileB = writeImpulseFile ("restore-b.wav", rate, 50);
    juce::MemoryBlock stateA, stateB;
    rig.restoreFiles (fileA, fileB);
    rig.processor.getStateInformation (stateA);
    rig.restoreFiles (fileB, fileA);
    rig.processor.getStateInformation (stateB);

    // A host thread restores over and over while the audio thread plays.
    constexpr int restores = 300;
    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; i < restores; ++i)
        {
            const auto& state = (i % 2 == 0) ? stateA : stateB;
            rig.processor.setStateInformation (state.getData(), (int) state.getSize());
        }

        done = true;
    });

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto input = noise ((size_t) blockSize, 42);
    constexpr int maxBlocks = 200000;
    bool finite = true;

    for (int b = 0; b < maxBlocks && ! done; ++b)
    {
        buffer.copyFrom (0, 0, input.data(), blockSize);
        buffer.copyFrom (1, 0, input.data(), blockSize);
        rig.processor.processBlock (buffer, midi);
        finite = finite && allFinite (buffer);
    }

    host.join();
    EXPECT_TRUE (finite);

    // The last restore (state B) decides what plays.
    rig.setParameter (TamberParameterIds::slots[0].pan, -1.0f);
    rig.setParameter (TamberParameterIds::slots[1].pan, 1.0f);
    rig.settle();
    std::vector<Signal> probe { Signal (256, 0.0f), Signal (256, 0.0f) };
    probe[0][0] = 1.0f;
    const auto out = rig.render (probe);
    EXPECT_EQ (onsetIndex (out[0]), 50);
    EXPECT_EQ (onsetIndex (out[1]), 5);
}

TEST (HostConditions, BlocksOfAnotherSizeThanPreparedSoundLikePreparedSizeBlocks)
{
    // Each case: the block size a host announces, then the size it delivers.
    // A host that announces 0 gets the processor prepared for one sample
    // (one-sample blocks are slow, so that case plays less).
    struct Case
    {
        int prepared, delivered;
        size_t length;
    };

    const Case cases[] = {
        { 512, 2048, 8192 },
        { 64, 128, 8192 },
        { 64, 4096, 8192 },
        { 512, 1000, 8192 },
        { 0, 64, 256 },
    };

    constexpr double hostRate = 48000.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "prepared " << c.prepared << ", delivered " << c.delivered);
        const auto preparedSize = juce::jmax (1, c.prepared);
        Rig hosted (hostRate, c.prepared), reference (hostRate, preparedSize);

        for (auto* rig : { &hosted, &reference })
        {
            rig->setParameter (TamberParameterIds::slots[0].micPosition, 0.8f);
            rig->settle();
        }

        // The same stretch of time in blocks no larger than prepared: each
        // delivered block split in prepared-size blocks and a rest.
        std::vector<int> pieces ((size_t) (c.delivered / preparedSize), preparedSize);

        if (const auto rest = c.delivered % preparedSize; rest > 0)
            pieces.push_back (rest);

        const std::vector<Signal> input { noise (c.length, 43), noise (c.length, 44) };
        const auto heard = hosted.render (input, { c.delivered });
        const auto expected = reference.render (input, pieces);

        for (size_t channel = 0; channel < 2; ++channel)
        {
            ASSERT_TRUE (allFinite (heard[channel]));
            EXPECT_GT (peakMagnitude (expected[channel]), 0.1f);
            EXPECT_LE (maxDifference (heard[channel], expected[channel]), 1.0e-6f) << "channel " << channel;
        }
    }
}

TEST (HostConditions, BlocksLargerThanPreparedSurviveResponseCrossfades)
{
    // A new response is swapped in with a 50 ms crossfade, whose buffers have
    // the prepared size: the longest path a block takes.
    struct Case
    {
        int prepared, delivered;
    };

    const Case cases[] = { { 512, 2048 }, { 64, 4096 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "prepared " << c.prepared << ", delivered " << c.delivered);
        Rig rig (48000.0, c.prepared);
        rig.settle();

        juce::AudioBuffer<float> buffer (2, c.delivered);
        juce::MidiBuffer midi;
        const auto input = noise ((size_t) c.delivered, 47);

        // Microphone moves queue new responses; the loader threads finish them
        // while blocks keep coming, about in real time.
        constexpr int blocks = 150, blocksPerMove = 30;

        for (int b = 0; b < blocks; ++b)
        {
            if (b % blocksPerMove == 0)
                rig.setParameter (TamberParameterIds::slots[0].micPosition, (float) (b / blocksPerMove) / 8.0f);

            buffer.copyFrom (0, 0, input.data(), c.delivered);
            buffer.copyFrom (1, 0, input.data(), c.delivered);
            rig.processor.processBlock (buffer, midi);
            ASSERT_TRUE (allFinite (buffer)) << "block " << b;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        EXPECT_GT (buffer.getMagnitude (0, 0, c.delivered), 0.1f);
    }
}

TEST (HostConditions, ANonFiniteInputSampleIsGoneByTheNextBlock)
{
    struct Case
    {
        float sample;
        size_t channel;
    };

    const Case cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 1 },
        { -std::numeric_limits<float>::infinity(), 0 },
    };

    constexpr size_t blocks = 6, badBlock = 1, badIndex = badBlock * blockSize + 100;
    const std::vector<Signal> input { noise (blocks * blockSize, 45), noise (blocks * blockSize, 46) };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sample << " on channel " << c.channel);

        // The same signal with silence in place of the bad sample, through a
        // processor that never saw it.
        auto damaged = input, silenced = input;
        damaged[c.channel][badIndex] = c.sample;
        silenced[c.channel][badIndex] = 0.0f;

        Rig hit (rate, blockSize), clean (rate, blockSize);
        hit.settle();
        clean.settle();
        const auto heard = hit.render (damaged);
        const auto expected = clean.render (silenced);

        for (size_t channel = 0; channel < 2; ++channel)
        {
            const Signal after (heard[channel].begin() + (badBlock + 1) * blockSize, heard[channel].end());
            const Signal expectedAfter (expected[channel].begin() + (badBlock + 1) * blockSize, expected[channel].end());
            ASSERT_TRUE (allFinite (after)) << "channel " << channel;
            EXPECT_LE (maxDifference (after, expectedAfter), 1.0e-6f) << "channel " << channel;
        }
    }
}
