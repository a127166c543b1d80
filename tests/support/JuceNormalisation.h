#pragma once

#include <vector>

namespace TestSupport
{
/** The factor juce::dsp::Convolution scales a mono response by when it
    normalises it at `rate` (0.125 / sqrt (sum h^2) of the response resampled
    to that rate), found by running that class with and without its
    normalisation: a reference that shares no code with the convolver. */
float juceNormalisation (const std::vector<float>& response, double responseRate, double rate);
} // namespace TestSupport
