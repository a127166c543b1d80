// The pedal model's per-sample path runs on the audio thread at up to eight
// times the host rate: once the model is built, prepared or re-stamped, its
// samples, table lookups included, must not touch the heap. Nor may the
// re-stamp itself, which the audio thread runs whenever the gain moves, nor
// the processor's blocks while the host automates the gain knob.
// The counting allocator, and its check that it counts, are in tests/support.

#include <AllocationCounter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include <pedal/PellamAudioProcessor.h>
#include <pedal/PellamParameterIds.h>

using TestSupport::allocationsDuring;

namespace
{

constexpr double hostRate = 48000.0;
constexpr int maxOversampling = 8;
constexpr int blockLength = 4096;
constexpr double twoPi = 6.283185307179586;

TEST (PellamSampleLoop, AllocatesNothingOnceBuiltPreparedOrRestamped)
{
    Pellam model;
    std::vector<float> block (blockLength);
    int n = 0;
    auto run = [&] {
        // A guitar-level tone, so the lookups wander over the tables.
        for (auto& s : block)
            s = (float) (0.5 * std::sin (twoPi * 220.0 * n++ / (maxOversampling * hostRate)));
        model.processBlock (block.data(), blockLength);
    };

    EXPECT_EQ (allocationsDuring (run), 0u) << "after construction";

    model.prepare (maxOversampling * hostRate);
    EXPECT_EQ (allocationsDuring (run), 0u) << "after preparation";

    model.setGain (0.3f);
    EXPECT_EQ (allocationsDuring (run), 0u) << "after a gain change";

    // A rate written straight into the solver is blended in place at the next lookup.
    model.solver.sampleRate = hostRate;
    EXPECT_EQ (allocationsDuring (run), 0u) << "after a new solver rate";

    for (const auto s : block)
        ASSERT_TRUE (std::isfinite (s));
}

TEST (PellamSampleLoop, GainSweepsAllocateNothing)
{
    Pellam model;
    model.prepare (2 * hostRate);
    std::vector<float> block (256, 0.1f);

    const auto sweep = [&] {
        for (int step = 0; step <= 100; ++step)
        {
            model.setGain ((float) step / 100.0f);
            model.processBlock (block.data(), (int) block.size());
        }
    };

    EXPECT_EQ (allocationsDuring (sweep), 0u);
    EXPECT_EQ (model.gain, 1.0f);
    EXPECT_TRUE (model.circuit->x.allFinite());
}

TEST (PellamProcessorBlocks, AllocateNothingWhileTheGainIsAutomated)
{
    // Every processor asks the version service; keep that on this machine.
    ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv ("HALVORN_SERVICE_ROOT", "http://127.0.0.1:9", 1);

    constexpr int hostBlock = 256;

    for (const int choice : { 0, 3 })
    {
        PellamAudioProcessor p;
        auto* gain = p.parameters.getParameter (PellamParameterIds::pellamGain);
        auto* oversampling = p.parameters.getParameter (PellamParameterIds::oversampling);
        oversampling->setValueNotifyingHost (oversampling->convertTo0to1 ((float) choice));

        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        buffer.clear();
        p.prepareToPlay (hostRate, hostBlock);
        p.processBlock (buffer, midi); // the oversampling choice is applied here and may allocate

        int n = 0;
        std::size_t allocations = 0;
        for (int step = 0; step <= 4 * 17; ++step)
        {
            // The host's automation writes the parameter, then calls the block.
            gain->setValueNotifyingHost ((float) (step % 17) / 16.0f);

            for (int k = 0; k < hostBlock; ++k)
                buffer.setSample (0, k, (float) (0.3 * std::sin (twoPi * 110.0 * n++ / hostRate)));

            allocations += allocationsDuring ([&] { p.processBlock (buffer, midi); });
        }

        EXPECT_EQ (allocations, 0u) << "x" << (1 << choice);
        EXPECT_FLOAT_EQ (p.pedal.gain, 0.0f) << "the sweep reached the circuit";
        for (int k = 0; k < hostBlock; ++k)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, k)));
    }
}
} // namespace
