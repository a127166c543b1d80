#pragma once

#include <engine/TamberAudioProcessor.h>
#include <engine/TamberConstants.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <random>

/*  What the cabinet's benchmarks share: responses to load, the files that
    carry them, and a processor brought to steady state before timing. */
namespace CabinetBenchSupport
{
/** Noise under an exponential decay, like a cabinet or room response. */
inline juce::AudioBuffer<float> decayingNoise (int length, float decay, unsigned seed, float gain = 1.0f)
{
    std::mt19937 generator (seed);
    std::normal_distribution<float> distribution;
    juce::AudioBuffer<float> response (1, length);

    for (int i = 0; i < length; ++i)
        response.setSample (0, i, gain * distribution (generator) * std::exp (-decay * (float) i / (float) length));

    return response;
}

/** One channel as a 32-bit float WAV, the way a user's impulse file comes. */
inline void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& response, double rate)
{
    constexpr int floatBits = 32;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, floatBits, {}, 0));
    writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples());
}

/** Both slots' custom files, set as a restored state sets them. */
inline void setCustomFiles (TamberAudioProcessor& processor, const juce::String& path1, const juce::String& path2)
{
    auto tree = processor.parameters.copyState();
    tree.setProperty (cabinet1FileProperty, path1, nullptr);
    tree.setProperty (cabinet2FileProperty, path2, nullptr);
    processor.parameters.replaceState (tree);
}

/** Prepares, runs one block (the first parameter poll) and prepares again, so
    every response that poll asked for is installed before timing starts. */
inline void prepareSettled (TamberAudioProcessor& processor, double rate, int blockSize, int channels)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);
    processor.prepareToPlay (rate, blockSize);
}
} // namespace CabinetBenchSupport
