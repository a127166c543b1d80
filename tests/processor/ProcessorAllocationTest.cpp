// The cabinet's block callback in steady state, on the audio thread: whatever
// block sizes the host delivers and whatever the input holds, once every
// response is installed it must not touch the heap.
// The counting allocator is in tests/support/AllocationCounter.cpp.
#include "ProcessorRig.h"

#include <AllocationCounter.h>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace ProcessorTest;
using TestSupport::allocationsDuring;

TEST (ProcessorAllocation, SteadyStateBlocksAllocateNothing)
{
    constexpr int prepared = 256;
    Rig rig (48000.0, prepared);
    rig.settle();

    // Block sizes a host may deliver: the announced one, less, and more.
    for (const int delivered : { prepared, 100, 4 * prepared + 17 })
    {
        SCOPED_TRACE (delivered);
        juce::AudioBuffer<float> buffer (2, delivered);
        juce::MidiBuffer midi;
        const auto input = noise ((size_t) delivered, 48);

        const auto play = [&] {
            for (int block = 0; block < 8; ++block)
            {
                buffer.copyFrom (0, 0, input.data(), delivered);
                buffer.copyFrom (1, 0, input.data(), delivered);
                buffer.setSample (1, delivered / 2, std::numeric_limits<float>::quiet_NaN());
                rig.processor.processBlock (buffer, midi);
            }
        };

        play(); // the first blocks may still install what the settling queued
        EXPECT_EQ (allocationsDuring (play), 0u);
    }
}

TEST (ProcessorAllocation, BlocksThatChangeResponsesAllocateNothing)
{
    // The block that sees a microphone move, a raw switch or an impulse
    // change only posts what it needs; the loader makes it, and the blocks
    // after take it up and crossfade to it.
    constexpr int prepared = 128;
    Rig rig (48000.0, prepared);
    rig.settle();

    juce::AudioBuffer<float> buffer (2, prepared);
    juce::MidiBuffer midi;
    const auto input = noise ((size_t) prepared, 49);

    const auto play = [&] (int blocks) {
        for (int block = 0; block < blocks; ++block)
        {
            buffer.copyFrom (0, 0, input.data(), prepared);
            buffer.copyFrom (1, 0, input.data(), prepared);
            rig.processor.processBlock (buffer, midi);

            // Time for the loader, so later blocks take its responses up.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    };

    const std::pair<const char*, float> changes[] = {
        { "mic1_position", 0.8f },
        { "mic2_distance", 0.2f },
        { "cab1_raw", 0.0f },
        { "cab2_impulse", 1.0f },
        { "cab2_impulse", 0.0f },
    };

    for (const auto& [id, value] : changes)
    {
        SCOPED_TRACE (id);
        rig.setParameter (id, value);
        EXPECT_EQ (allocationsDuring ([&] { play (80); }), 0u);
    }
}
