#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

/*  What happens to an impulse response before it is convolved. The cabinet has
    always loaded its responses into juce::dsp::Convolution with Stereo::yes,
    Trim::no and Normalise::yes; these steps reproduce what that class does to a
    response (JUCE 7.0.5), so the sound stays the same:

    - at most two channels are kept; an empty response becomes a single 1.0;
    - a response at another rate is resampled with JUCE's ResamplingAudioSource
      to round(length x processing rate / response rate) samples;
    - every channel is scaled by 0.125 / sqrt(E), E the largest channel energy
      summed in single precision, unless E is below 1e-8.

    The cabinet's slots are mono up to their panner and only the first channel
    of a convolution reaches them, so the result is that first channel (scaled
    with the factor found over both).
*/
namespace ResponsePreparation
{
/** A response as it was handed over: up to two channels at their own rate. */
struct SourceResponse
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** The whole file in any format JUCE reads by default (WAV, AIFF, FLAC, Ogg),
    first two channels. Nothing when the file cannot be read as audio or
    declares no sample rate. */
std::optional<SourceResponse> readFile (const juce::File& file);

/** The taps to convolve with at processingRate. */
std::vector<float> prepare (const SourceResponse& source, double processingRate);
} // namespace ResponsePreparation
