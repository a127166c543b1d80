// PellamAudioProcessor::processBlock at 48 kHz, 512-sample blocks, pedal on,
// for x1, x2, x4 and x8 oversampling. Reported per block:
//   realtime_fraction  time per block / the block's duration (1 / speed-up)
//   ns_per_sample      nanoseconds per host sample
// Target: x8 at least 50 times faster than real time on one core, that is a
// realtime_fraction of at most 0.02.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include <juce_events/juce_events.h>

#include <pedal/PellamAudioProcessor.h>
#include <pedal/PellamParameterIds.h>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

void processBlock (benchmark::State& state)
{
    // The version check must not leave the machine.
    ::setenv ("HALVORN_SERVICE_ROOT", "http://127.0.0.1:9", 1);
    juce::ScopedJuceInitialiser_GUI juce;

    const auto order = (int) state.range (0);
    PellamAudioProcessor processor;
    auto* choice = processor.parameters.getParameter (PellamParameterIds::oversampling);
    choice->setValueNotifyingHost (choice->convertTo0to1 ((float) order));
    processor.prepareToPlay (hostRate, hostBlock);

    // A guitar-level 220 Hz tone; the first block applies the choice and the
    // gain (warm-up included), outside the timed loop.
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    int phase = 0;
    auto refill = [&] {
        for (int n = 0; n < hostBlock; ++n, ++phase)
            buffer.setSample (0, n, 0.1f * (float) std::sin (2.0 * M_PI * 220.0 * phase / hostRate));
    };
    refill();
    processor.processBlock (buffer, midi);

    double seconds = 0.0;
    for (auto _ : state)
    {
        refill();
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        state.SetIterationTime (elapsed);
        seconds += elapsed;
    }

    const auto blocks = (double) state.iterations();
    state.counters["realtime_fraction"] = seconds / (blocks * hostBlock / hostRate);
    state.counters["times_realtime"] = (blocks * hostBlock / hostRate) / seconds;
    state.counters["ns_per_sample"] = seconds * 1e9 / (blocks * hostBlock);
    state.SetLabel ("x" + std::to_string (1 << order));
}
} // namespace

BENCHMARK (processBlock)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond)->UseManualTime();
