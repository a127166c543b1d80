// The cabinet's convolution cost with both slots on 2048-tap responses at
// 48 kHz (the built-in responses at that rate): the shared-input convolver
// beside today's path, one stereo juce::dsp::Convolution per slot. Reported as
// "rtf", processing time over audio time (0.01 = 1 % of real time), per call
// size; the second argument is the block size the host prepared for, which
// only juce::dsp::Convolution depends on.
#include <convolution/SharedInputConvolver.h>

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int responseLength = 2048;
constexpr int slots = 2;

/** Decaying noise, like a cabinet response, at the processing rate. */
juce::AudioBuffer<float> responseLike (unsigned seed, int length = responseLength)
{
    std::mt19937 generator (seed);
    std::normal_distribution<float> distribution;
    juce::AudioBuffer<float> response (1, length);

    for (int i = 0; i < length; ++i)
        response.setSample (0, i, distribution (generator) * std::exp (-5.0f * (float) i / (float) length));

    return response;
}

std::vector<float> noise (int length)
{
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> x ((size_t) length);

    for (auto& s : x)
        s = distribution (generator);

    return x;
}

template <typename Body>
void runTimed (benchmark::State& state, int callSize, Body&& body, double rate = sampleRate)
{
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
        body();

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["rtf"] = elapsed.count() / ((double) state.iterations() * callSize / rate);
}

/** Times calls of the state's size on both lanes of a prepared convolver. */
void timeConvolverCalls (benchmark::State& state, SharedInputConvolver& convolver, double rate)
{
    const auto callSize = (int) state.range (0);

    // A stretch of input long enough that calls do not replay one cached block.
    const auto input = noise (1 << 16);
    std::vector<float> out1 ((size_t) callSize), out2 ((size_t) callSize);
    float* outs[] = { out1.data(), out2.data() };
    size_t position = 0;

    runTimed (
        state, callSize, [&] {
            if (position + (size_t) callSize > input.size())
                position = 0;

            convolver.process (input.data() + position, outs, callSize);
            position += (size_t) callSize;
            benchmark::DoNotOptimize (out1.data());
            benchmark::DoNotOptimize (out2.data());
        },
        rate);
}

void sharedInputConvolver (benchmark::State& state)
{
    SharedInputConvolver convolver (slots);

    for (int slot = 0; slot < slots; ++slot)
        convolver.loadResponse (slot, responseLike ((unsigned) slot + 1), sampleRate);

    convolver.prepare (sampleRate);
    timeConvolverCalls (state, convolver, sampleRate);
}

/** Both lanes on the longest custom response a slot plays (2 s) at 192 kHz,
    per call size: the average cost of the largest stages, which sum their
    partitions a share at a time. Reported as "rtf" at that rate. */
void sharedInputConvolverLongest (benchmark::State& state)
{
    constexpr double longRate = 192000.0;
    constexpr int longLength = (int) (2.0 * longRate);

    SharedInputConvolver convolver (slots);

    for (int slot = 0; slot < slots; ++slot)
        convolver.loadResponse (slot, responseLike ((unsigned) slot + 1, longLength), longRate);

    convolver.prepare (longRate);
    timeConvolverCalls (state, convolver, longRate);
}

/** The baseline: each slot a stereo juce::dsp::Convolution on the mono sum. */
void jucesConvolutionPerSlot (benchmark::State& state)
{
    const auto callSize = (int) state.range (0);
    const auto preparedSize = (int) state.range (1);

    juce::dsp::Convolution convolutions[slots];

    for (int slot = 0; slot < slots; ++slot)
    {
        convolutions[slot].loadImpulseResponse (responseLike ((unsigned) slot + 1), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                                juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::yes);
        // Preparation takes up the load at once, so timing sees steady state.
        convolutions[slot].prepare ({ sampleRate, (juce::uint32) preparedSize, 2 });
    }

    const auto input = noise (1 << 16);
    juce::AudioBuffer<float> buffers[slots] = { { 2, callSize }, { 2, callSize } };
    size_t position = 0;

    runTimed (state, callSize, [&] {
        if (position + (size_t) callSize > input.size())
            position = 0;

        for (int slot = 0; slot < slots; ++slot)
        {
            for (int channel = 0; channel < 2; ++channel)
                buffers[slot].copyFrom (channel, 0, input.data() + position, callSize);

            juce::dsp::AudioBlock<float> block (buffers[slot]);
            convolutions[slot].process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (buffers[slot].getReadPointer (0));
        }

        position += (size_t) callSize;
    });
}

void callSizes (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "call", "prepared" });

    for (const int size : { 1, 16, 64, 256 })
        b->Args ({ size, size });

    // Hosts often call with less than they prepared for.
    b->Args ({ 16, 512 });
    b->Args ({ 64, 512 });
    b->UseRealTime();
}
} // namespace

BENCHMARK (sharedInputConvolver)->Apply (callSizes);
BENCHMARK (jucesConvolutionPerSlot)->Apply (callSizes);
BENCHMARK (sharedInputConvolverLongest)->Arg (32)->Arg (64)->Arg (128)->Arg (512)->UseRealTime();
