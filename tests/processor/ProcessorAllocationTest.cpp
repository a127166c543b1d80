// The cabinet's block callback in steady state, on the audio thread: whatever
// block sizes the host delivers and whatever the input holds, once every
// response is installed it must not touch the heap.
// The counting allocator is in tests/support/AllocationCounter.cpp.
#include "ProcessorRig.h"

#include <AllocationCounter.h>

#include <gtest/gtest.h>

#include <limits>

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
