#include "ResponsePreparation.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <numeric>

namespace ResponsePreparation
{
namespace
{
constexpr int keptChannels = 2;

/** Below this summed energy a response is left at its level. */
constexpr float silentEnergy = 1e-8f;

/** The level every normalised response is given: 0.125 / sqrt(energy). */
constexpr float normalisedLevel = 0.125f;

juce::AudioBuffer<float> withKeptChannels (const juce::AudioBuffer<float>& samples)
{
    const auto channels = juce::jmin (samples.getNumChannels(), keptChannels);
    const auto length = samples.getNumSamples();

    if (channels == 0 || length == 0)
    {
        juce::AudioBuffer<float> unit (1, 1);
        unit.setSample (0, 0, 1.0f);
        return unit;
    }

    juce::AudioBuffer<float> kept (channels, length);

    for (int c = 0; c < channels; ++c)
        kept.copyFrom (c, 0, samples, c, 0, length);

    return kept;
}

juce::AudioBuffer<float> resampled (const juce::AudioBuffer<float>& samples, double fromRate, double toRate)
{
    if (fromRate == toRate)
        return samples;

    const auto readingStep = fromRate / toRate;
    const auto length = juce::roundToInt (juce::jmax (1.0, samples.getNumSamples() / readingStep));

    juce::AudioBuffer<float> original (samples);
    juce::MemoryAudioSource memorySource (original, false);
    juce::ResamplingAudioSource resampler (&memorySource, false, samples.getNumChannels());
    resampler.setResamplingRatio (readingStep);
    resampler.prepareToPlay (length, fromRate);

    juce::AudioBuffer<float> result (samples.getNumChannels(), length);
    resampler.getNextAudioBlock ({ &result, 0, length });
    return result;
}

float normalisationFactor (const juce::AudioBuffer<float>& samples)
{
    float largestEnergy = 0.0f;

    for (int c = 0; c < samples.getNumChannels(); ++c)
    {
        const auto* channel = samples.getReadPointer (c);

        // Summed in order in single precision, as the factor has always been.
        const auto energy = std::accumulate (channel, channel + samples.getNumSamples(), 0.0f,
                                             [] (float sum, float s) { return sum + s * s; });
        largestEnergy = juce::jmax (largestEnergy, energy);
    }

    return largestEnergy < silentEnergy ? 1.0f : normalisedLevel / std::sqrt (largestEnergy);
}
} // namespace

std::optional<SourceResponse> readFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::FileInputStream> (file)));

    if (reader == nullptr || ! (reader->sampleRate > 0.0))
        return std::nullopt;

    SourceResponse source;
    source.sampleRate = reader->sampleRate;
    source.samples.setSize (juce::jlimit (1, keptChannels, (int) reader->numChannels), (int) reader->lengthInSamples);
    reader->read (source.samples.getArrayOfWritePointers(), source.samples.getNumChannels(), 0, source.samples.getNumSamples());
    return source;
}

std::vector<float> prepare (const SourceResponse& source, double processingRate)
{
    const auto atRate = resampled (withKeptChannels (source.samples), source.sampleRate, processingRate);
    const auto factor = normalisationFactor (atRate);

    // A response resampled to nothing plays as a unit impulse, as
    // juce::dsp::Convolution's engine starts every response with one.
    if (atRate.getNumSamples() == 0)
        return { 1.0f };

    std::vector<float> taps ((size_t) atRate.getNumSamples());

    for (size_t i = 0; i < taps.size(); ++i)
        taps[i] = atRate.getSample (0, (int) i) * factor;

    return taps;
}
} // namespace ResponsePreparation
