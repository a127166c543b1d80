/*
 * Measures the gain juce::dsp::Convolution applies when it normalises a response. The response is
 * loaded twice, once normalised and once plain, each copy convolves a unit impulse, and the two
 * outputs are compared at the tap of largest magnitude.
 */
#include "JuceNormalisation.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace TestSupport
{
float juceNormalisation (const std::vector<float>& response, double responseRate, double rate)
{
    // Only the first 512 output samples are heard, so the compared tap must fall inside that
    // window.
    constexpr int probeLength = 512;

    const auto heard = [&] (juce::dsp::Convolution::Normalise normalise) {
        juce::AudioBuffer<float> samples (1, (int) response.size());
        samples.copyFrom (0, 0, response.data(), (int) response.size());

        juce::dsp::Convolution convolution;
        convolution.loadImpulseResponse (std::move (samples), responseRate, juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::no, normalise);
        // The convolver is prepared for a single mono block of exactly probeLength samples at the
        // target rate.
        convolution.prepare ({ rate, (juce::uint32) probeLength, 1 });

        std::vector<float> impulse (probeLength, 0.0f);
        impulse[0] = 1.0f;
        float* channels[] = { impulse.data() };
        juce::dsp::AudioBlock<float> block (channels, 1, probeLength);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        return impulse;
    };

    const auto normalised = heard (juce::dsp::Convolution::Normalise::yes);
    const auto plain = heard (juce::dsp::Convolution::Normalise::no);
    // Dividing at the largest-magnitude tap of the plain output keeps the ratio away from
    // near-zero samples.
    const auto largest = (size_t) std::distance (plain.begin(), std::max_element (plain.begin(), plain.end(), [] (float a, float b) {
                                                     return std::abs (a) < std::abs (b);
                                                 }));
    // Without normalisation the class scales the resampled response by
    // responseRate / rate, which the ratio takes out again.
    return normalised[largest] / plain[largest] * (float) (responseRate / rate);
}

} // namespace TestSupport
