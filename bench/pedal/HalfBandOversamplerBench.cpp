// Up and down through the pedal's oversampler, in nanoseconds per host
// sample, at each order, beside juce::dsp::Oversampling built as the pedal
// built it before (one channel, half-band polyphase IIR, maximum quality, no
// integer latency), which gives the same samples. Blocks of 64 and 512 host
// samples; the oversampled samples are left as they come.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include <pedal/HalfBandOversampler.h>

namespace
{
std::vector<float> tone (int length)
{
    std::vector<float> x ((size_t) length);
    for (int n = 0; n < length; ++n)
        x[(size_t) n] = 0.3f * (float) std::sin (0.0288 * n);
    return x;
}
} // namespace

static void BM_HalfBandOversampler (benchmark::State& state)
{
    const auto order = (int) state.range (0);
    const auto block = (int) state.range (1);
    HalfBandOversampler oversampler (order);
    oversampler.initProcessing ((size_t) block);
    const auto input = tone (block);
    std::vector<float> output ((size_t) block);

    for (auto _ : state)
    {
        auto* up = oversampler.processSamplesUp (input.data(), (size_t) block);
        benchmark::DoNotOptimize (up);
        oversampler.processSamplesDown (output.data(), (size_t) block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.SetLabel ("x" + std::to_string (1 << order));
}
BENCHMARK (BM_HalfBandOversampler)->ArgsProduct ({ { 0, 1, 2, 3 }, { 64, 512 } });

static void BM_JuceOversamplingBaseline (benchmark::State& state)
{
    const auto order = (int) state.range (0);
    const auto block = (int) state.range (1);
    juce::dsp::Oversampling<float> oversampler (1, (size_t) order, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing ((size_t) block);
    auto samples = tone (block);
    const auto input = samples;

    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), samples.begin());
        float* channels[] = { samples.data() };
        juce::dsp::AudioBlock<float> audio (channels, 1, 0, (size_t) block);
        auto up = oversampler.processSamplesUp (audio);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        oversampler.processSamplesDown (audio);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * block);
    state.SetLabel ("x" + std::to_string (1 << order));
}
BENCHMARK (BM_JuceOversamplingBaseline)->ArgsProduct ({ { 0, 1, 2, 3 }, { 64, 512 } });
