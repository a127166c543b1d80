// Time per processBlock call, reported as "rt_percent": the share of the
// block's real-time duration the call takes (100 = all of it). Measured in
// steady state: every response is loaded before timing starts.
#include <engine/CustomImpulseFile.h>
#include "CabinetBenchSupport.h"

#include <engine/TamberAudioProcessor.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int responseLength = 4096; // as long as the built-in responses
constexpr int channels = 2;

enum class Scenario
{
    bothBuiltIn,
    bothCustom,
    oneSlot,
};

/** A decaying noise burst, like a cabinet response, at the processing rate. */
juce::AudioBuffer<float> responseLike (int length)
{
    return CabinetBenchSupport::decayingNoise (length, 5.0f, 7);
}

juce::File customResponseFile()
{
    auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("bench-response.wav");

    if (! file.existsAsFile())
    {
        file.getParentDirectory().createDirectory();
        CabinetBenchSupport::writeFloatWav (file, responseLike (responseLength), sampleRate);
    }

    return file;
}

void setParameter (TamberAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::AudioBuffer<float> noiseBlock (int blockSize)
{
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    juce::AudioBuffer<float> block (channels, blockSize);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (c, i, distribution (generator));

    return block;
}

/** Times the loop body and reports it as "rt_percent": the share of the block's
    real-time duration one call takes (100 = all of it). */
template <typename Body>
void runTimed (benchmark::State& state, int blockSize, Body&& body, double rate = sampleRate)
{
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
        body();

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const auto blockSeconds = (double) blockSize / rate;
    state.counters["rt_percent"] = 100.0 * elapsed.count() / ((double) state.iterations() * blockSeconds);
}

void processBlock (benchmark::State& state, Scenario scenario)
{
    const auto blockSize = (int) state.range (0);

    TamberAudioProcessor processor;
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (stereo);

    if (scenario == Scenario::bothCustom)
    {
        const auto path = customResponseFile().getFullPathName();
        CabinetBenchSupport::setCustomFiles (processor, path, path);
        setParameter (processor, TamberParameterIds::slots[0].impulse, 1.0f);
        setParameter (processor, TamberParameterIds::slots[1].impulse, 1.0f);
    }

    if (scenario == Scenario::oneSlot)
        setParameter (processor, TamberParameterIds::slots[1].active, 0.0f);

    // The timed loop sees steady state only.
    CabinetBenchSupport::prepareSettled (processor, sampleRate, blockSize, channels);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    const auto input = noiseBlock (blockSize);

    runTimed (state, blockSize, [&] {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    });
}

/** The baseline: one framework convolution, stereo, with a response of the same length. */
void plainConvolution (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    juce::dsp::Convolution convolution;
    convolution.loadImpulseResponse (responseLike (responseLength), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::yes);
    convolution.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) channels });

    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (channels, blockSize);

    runTimed (state, blockSize, [&] {
        buffer.makeCopyOf (input, true);
        juce::dsp::AudioBlock<float> block (buffer);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    });
}

/** One framework convolution, stereo, holding the longest response a custom
    file may give (CustomImpulseFile::longestSeconds), at the rate
    in the first argument and blocks of 512 samples. A slot costs about this
    much; two slots at the bound cost twice as much. */
void convolutionAtCustomFileBound (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    constexpr int blockSize = 512;
    const auto length = (int) (CustomImpulseFile::longestSeconds * rate);

    juce::dsp::Convolution convolution;
    convolution.loadImpulseResponse (responseLike (length), rate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::yes);
    convolution.prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) channels });

    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (channels, blockSize);

    runTimed (
        state, blockSize, [&] {
            buffer.makeCopyOf (input, true);
            juce::dsp::AudioBlock<float> block (buffer);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        },
        rate);
}
} // namespace

// Host blocks of 1 and 16 samples are what live players run; the host prepares
// for the size it delivers.
BENCHMARK_CAPTURE (processBlock, both_slots_built_in, Scenario::bothBuiltIn)->Arg (1)->Arg (16)->Arg (64)->Arg (128)->Arg (256)->Arg (512)->UseRealTime();
BENCHMARK_CAPTURE (processBlock, both_slots_custom_4096, Scenario::bothCustom)->Arg (64)->Arg (128)->Arg (512)->UseRealTime();
BENCHMARK_CAPTURE (processBlock, one_slot_built_in, Scenario::oneSlot)->Arg (64)->Arg (128)->Arg (512)->UseRealTime();
BENCHMARK (plainConvolution)->Arg (1)->Arg (16)->Arg (64)->Arg (128)->Arg (256)->Arg (512)->UseRealTime();
BENCHMARK (convolutionAtCustomFileBound)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->UseRealTime();
