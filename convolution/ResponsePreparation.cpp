#include "ResponsePreparation.h"

#include <juce_audio_basics/juce_audio_basics.h>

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

/** Output samples made between two questions whether to stop: a few
    milliseconds of work. The resampler streams, so the chunks join into
    exactly what one call would make. */
constexpr int resamplingChunk = 1 << 15;

bool stopped (const ShouldStop& shouldStop) { return shouldStop != nullptr && shouldStop(); }

/** The samples at another rate. They are read in place (the resampler's
    source does not write them), and the resampler holds one chunk's worth. */
std::optional<juce::AudioBuffer<float>> resampled (juce::AudioBuffer<float>& samples, double fromRate, double toRate,
                                                   const ShouldStop& shouldStop)
{
    const auto readingStep = fromRate / toRate;
    const auto length = juce::roundToInt (juce::jmax (1.0, samples.getNumSamples() / readingStep));

    juce::MemoryAudioSource memorySource (samples, false);
    juce::ResamplingAudioSource resampler (&memorySource, false, samples.getNumChannels());
    resampler.setResamplingRatio (readingStep);
    resampler.prepareToPlay (juce::jmin (length, resamplingChunk), fromRate);

    juce::AudioBuffer<float> result (samples.getNumChannels(), length);

    for (int done = 0; done < length; done += resamplingChunk)
    {
        if (stopped (shouldStop))
            return std::nullopt;

        resampler.getNextAudioBlock ({ &result, done, juce::jmin (resamplingChunk, length - done) });
    }

    return result;
}

float normalisationFactor (const juce::AudioBuffer<float>& samples)
{
    float largestEnergy = 0.0f;

    for (int c = 0; c < samples.getNumChannels(); ++c)
    {
        const auto* channel = samples.getReadPointer (c);

        // Summed in order in single precision, as juce::dsp::Convolution sums
        // it, so that the factor is that class's to the bit.
        const auto energy = std::accumulate (channel, channel + samples.getNumSamples(), 0.0f,
                                             [] (float sum, float s) { return sum + s * s; });
        largestEnergy = juce::jmax (largestEnergy, energy);
    }

    return largestEnergy < silentEnergy ? 1.0f : normalisedLevel / std::sqrt (largestEnergy);
}
} // namespace

std::optional<std::vector<float>> prepare (const SourceResponse& source, double processingRate, const ShouldStop& shouldStop)
{
    // Long responses take megabytes, and fresh memory costs its first touch:
    // nothing is copied that need not be, and each step is asked about.
    auto kept = withKeptChannels (source.samples);

    const auto atRateOf = [&] (double rate) -> std::optional<juce::AudioBuffer<float>> {
        if (source.sampleRate == rate)
            return juce::AudioBuffer<float> (kept.getArrayOfWritePointers(), kept.getNumChannels(), kept.getNumSamples());

        return resampled (kept, source.sampleRate, rate, shouldStop);
    };

    const auto atRate = atRateOf (processingRate);

    if (! atRate.has_value() || stopped (shouldStop))
        return std::nullopt;

    // The level the response has at the reference rate (see the header).
    auto factor = 1.0f;

    if (processingRate == levelReferenceRate)
    {
        factor = normalisationFactor (*atRate);
    }
    else
    {
        const auto atReference = atRateOf (levelReferenceRate);

        if (! atReference.has_value())
            return std::nullopt;

        factor = normalisationFactor (*atReference) * (float) (levelReferenceRate / processingRate);
    }

    if (stopped (shouldStop))
        return std::nullopt;

    // A response resampled to nothing plays as a unit impulse, as
    // juce::dsp::Convolution's engine starts every response with one.
    if (atRate->getNumSamples() == 0)
        return std::vector<float> { 1.0f };

    const auto* first = atRate->getReadPointer (0);
    std::vector<float> taps ((size_t) atRate->getNumSamples());

    for (size_t i = 0; i < taps.size(); ++i)
        taps[i] = first[i] * factor;

    return taps;
}
} // namespace ResponsePreparation
