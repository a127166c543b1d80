#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <optional>
#include <vector>

/*  What happens to an impulse response before it is convolved. These steps
    reproduce what juce::dsp::Convolution (JUCE 7.0.5) does to a response
    loaded with Stereo::yes, Trim::no and Normalise::yes, the cabinet's
    reference sound:

    - at most two channels are kept; an empty response becomes a single 1.0;
    - a response at another rate is resampled with JUCE's ResamplingAudioSource
      to round(length x processing rate / response rate) samples;
    - every channel is scaled by 0.125 / sqrt(E), E the largest channel energy
      summed in single precision, unless E is below 1e-8.

    That class finds E after resampling, so the same response played at a
    higher rate has more samples, more energy and a larger sum: its level
    rises by 3 dB per doubling of the rate. Here E is always the energy the
    response has at 48 kHz (the rate the cabinet's sessions were mixed at),
    and the factor is scaled by 48 kHz / processing rate, which keeps the
    level of the pass band where it is at 48 kHz whatever the rate. At 48 kHz
    the result is exactly what juce::dsp::Convolution makes.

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

/** The rate whose level every processing rate keeps. */
constexpr double levelReferenceRate = 48000.0;

/** Asked between the steps of a preparation: true gives up on it. */
using ShouldStop = std::function<bool()>;

/** The taps to convolve with at processingRate; nothing when shouldStop
    answered true. The steps between two questions take a few milliseconds
    at most, whatever the response's length. */
std::optional<std::vector<float>> prepare (const SourceResponse& source, double processingRate,
                                           const ShouldStop& shouldStop = {});
} // namespace ResponsePreparation
