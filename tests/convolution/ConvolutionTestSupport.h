#pragma once

#include <convolution/SharedInputConvolver.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

/*  Signals, references and measures shared by the convolver's tests. The
    reference is a plain time-domain convolution in double precision, which
    no part of the code under test shares. */
namespace ConvolutionTest
{
inline std::vector<float> noise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> x ((size_t) length);

    for (auto& s : x)
        s = distribution (generator);

    return x;
}

/** Decaying noise, shaped like a cabinet response. */
inline std::vector<float> responseLike (int length, unsigned seed)
{
    auto h = noise (length, seed);

    for (int i = 0; i < length; ++i)
        h[(size_t) i] *= std::exp (-4.0f * (float) i / (float) length);

    return h;
}

inline juce::AudioBuffer<float> asBuffer (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    std::copy (samples.begin(), samples.end(), buffer.getWritePointer (0));
    return buffer;
}

/** The response as it is convolved: scaled to 0.125 / sqrt(energy). */
inline std::vector<double> normalised (const std::vector<float>& h)
{
    double energy = 0.0;

    for (auto s : h)
        energy += (double) s * s;

    std::vector<double> result (h.size());

    for (size_t i = 0; i < h.size(); ++i)
        result[i] = h[i] * 0.125 / std::sqrt (energy);

    return result;
}

/** y[n] = sum over j of h[j] x[n - j], for n in [from, to). */
inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<double>& h, int from, int to)
{
    std::vector<double> y ((size_t) (to - from), 0.0);

    for (int n = from; n < to; ++n)
    {
        double sum = 0.0;

        for (int j = 0; j <= std::min (n, (int) h.size() - 1); ++j)
            sum += h[(size_t) j] * x[(size_t) (n - j)];

        y[(size_t) (n - from)] = sum;
    }

    return y;
}

/** The largest difference, in dB relative to the expected signal's peak. */
inline double peakErrorDb (const float* actual, const double* expected, int count)
{
    double peak = 0.0, error = 0.0;

    for (int i = 0; i < count; ++i)
    {
        peak = std::max (peak, std::abs (expected[i]));
        error = std::max (error, std::abs ((double) actual[i] - expected[i]));
    }

    return 20.0 * std::log10 (std::max (error, 1e-30) / peak);
}

/** Runs `input` through the convolver in calls of the sizes in `blocks`
    (repeated); lanes for which runsLane(lane, call) is false get no output
    pointer in that call. Returns each lane's output; a lane that did not run
    keeps NaN there. With firstLaneInPlace, lane 0 writes over the input. */
inline std::vector<std::vector<float>> runInCalls (SharedInputConvolver& convolver, const std::vector<float>& input,
                                                   const std::vector<int>& blocks,
                                                   const std::function<bool (int, int)>& runsLane = {},
                                                   bool firstLaneInPlace = false)
{
    const auto lanes = convolver.getNumLanes();
    std::vector<std::vector<float>> outputs ((size_t) lanes, std::vector<float> (input.size(), std::nanf ("")));
    std::vector<float*> pointers ((size_t) lanes);
    const auto length = (int) input.size();

    if (firstLaneInPlace)
        outputs[0] = input;

    for (int start = 0, call = 0; start < length; ++call)
    {
        const auto count = std::min (blocks[(size_t) call % blocks.size()], length - start);

        for (int l = 0; l < lanes; ++l)
            pointers[(size_t) l] = (! runsLane || runsLane (l, call)) ? outputs[(size_t) l].data() + start : nullptr;

        const auto* in = firstLaneInPlace ? outputs[0].data() + start : input.data() + start;
        convolver.process (in, pointers.data(), count);
        start += count;
    }

    return outputs;
}
} // namespace ConvolutionTest
