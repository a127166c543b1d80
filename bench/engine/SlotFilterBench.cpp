// Both slots' filters, pan gains, make-up and slot gains on a stereo bus with
// steady pans: the processor's steady path after the convolution. The block
// form (eight samples per serial step, the wide path) races the plain path's
// sample-by-sample loop, which processors without AVX2 and FMA run, whose
// four filters share one SSE vector and are bound by the latency of the
// per-sample recursion. Time per call; items are samples.
#include <kit/dsp/CpuFeatures.h>
#include <engine/SlotFilter.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr float makeUp = 2.8183830f;

/** Slot 1 at the defaults (20 kHz low-pass, 20 Hz high-pass), slot 2 narrower. */
struct TwoSlots
{
    TwoSlots (int blockSize)
        : in1 (noise (blockSize, 1)), in2 (noise (blockSize, 2)),
          work1 (in1), work2 (in2), left ((size_t) blockSize), right ((size_t) blockSize)
    {
        lowPass[0].setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, 20000.0));
        highPass[0].setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 20.0));
        lowPass[1].setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, 8000.0));
        highPass[1].setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 120.0));
        cascade[0].design (lowPass[0], highPass[0]);
        cascade[1].design (lowPass[1], highPass[1]);
    }

    static std::vector<float> noise (int length, unsigned seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
        std::vector<float> s ((size_t) length);

        for (auto& v : s)
            v = distribution (generator);

        return s;
    }

    SlotFilter lowPass[2], highPass[2];
    SlotFilter::Cascade cascade[2];
    std::vector<float> in1, in2, work1, work2, left, right;
    const float pan[4] = { 1.0f, 0.5f, 0.5f, 1.0f }; // left 1, left 2, right 1, right 2
    const float gain[2] = { 0.7f, -1.3f };
};

/** The filters in place, then one pass for the gains and the sum, as the
    processor runs them. */
void filterAndMix (TwoSlots& s, int numSamples) noexcept
{
    std::copy_n (s.in1.data(), numSamples, s.work1.data());
    std::copy_n (s.in2.data(), numSamples, s.work2.data());
    const SlotFilter::Chain chains[] = { { &s.lowPass[0], &s.highPass[0], s.work1.data(), &s.cascade[0] },
                                         { &s.lowPass[1], &s.highPass[1], s.work2.data(), &s.cascade[1] } };
    SlotFilter::processChainsInBlocks (chains, 2, numSamples);

    const float* y1 = s.work1.data();
    const float* y2 = s.work2.data();

    for (int i = 0; i < numSamples; ++i)
    {
        s.left[(size_t) i] = y1[i] * s.pan[0] * makeUp * s.gain[0] + y2[i] * s.pan[1] * makeUp * s.gain[1];
        s.right[(size_t) i] = y1[i] * s.pan[2] * makeUp * s.gain[0] + y2[i] * s.pan[3] * makeUp * s.gain[1];
    }
}

template <typename Body>
void run (benchmark::State& state, Body&& body)
{
    const auto blockSize = (int) state.range (0);
    TwoSlots slots (blockSize);

    for (auto _ : state)
    {
        body (slots, blockSize);
        benchmark::DoNotOptimize (slots.left.data());
        benchmark::DoNotOptimize (slots.right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void blockFormFastest (benchmark::State& state)
{
    if (! CpuFeatures::hasAvx2Fma())
        return state.SkipWithError ("this processor has no AVX2 and FMA");

    run (state, filterAndMix);
}

void sampleBySample (benchmark::State& state)
{
    const CpuFeatures::ScopedPlainPath plain;
    run (state, filterAndMix);
}
} // namespace

BENCHMARK (blockFormFastest)->Arg (1)->Arg (16)->Arg (64)->Arg (256);
BENCHMARK (sampleBySample)->Arg (1)->Arg (16)->Arg (64)->Arg (256);
