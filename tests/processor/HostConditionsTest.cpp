// Conditions a host can create that the processor must survive: bus layouts
// wider than stereo, and states restored on another thread while audio runs.
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <atomic>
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
            rig.setParameter ("mic1_position", 0.8f);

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
    rig.setParameter ("cab1_impulse", 1.0f);
    rig.setParameter ("cab2_impulse", 1.0f);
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
    std::thread host ([&]
    {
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
    rig.setParameter ("cab1_pan", -1.0f);
    rig.setParameter ("cab2_pan", 1.0f);
    rig.settle();
    std::vector<Signal> probe { Signal (256, 0.0f), Signal (256, 0.0f) };
    probe[0][0] = 1.0f;
    const auto out = rig.render (probe);
    EXPECT_EQ (onsetIndex (out[0]), 50);
    EXPECT_EQ (onsetIndex (out[1]), 5);
}
