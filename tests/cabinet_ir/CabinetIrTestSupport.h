#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

/*  Reading the embedded grid blocks independently of the product's reader, and
    measuring responses with JUCE's FFT rather than the generator's own.
*/
namespace cabinet_ir_test
{
constexpr int gridSize = 5;
constexpr int responseLength = 4096;
constexpr size_t gridBlockBytes = 409644; // 4 + 5 x (8 + 5 x 4096 x 4)
constexpr double gridSampleRate = 96000.0;

using Response = std::vector<float>;

/** grid[row][position], or an empty grid when the header is not 5 x 5 x 4096. */
inline std::vector<std::vector<Response>> parseGrid (const char* block, int blockBytes)
{
    if (blockBytes != (int) gridBlockBytes)
        return {};

    juce::MemoryInputStream in (block, (size_t) blockBytes, false);

    if (in.readInt() != gridSize)
        return {};

    std::vector<std::vector<Response>> grid;

    for (int r = 0; r < gridSize; ++r)
    {
        const auto length = in.readInt();
        const auto count = in.readInt();

        if (length != responseLength || count != gridSize)
            return {};

        std::vector<Response> row;

        for (int p = 0; p < gridSize; ++p)
        {
            Response response ((size_t) length);

            for (auto& v : response)
                v = in.readFloat();

            row.push_back (std::move (response));
        }

        grid.push_back (std::move (row));
    }

    return in.isExhausted() ? grid : std::vector<std::vector<Response>> {};
}

/** Power spectrum of a response, zero-padded to 8192 points. */
class PowerSpectrum
{
public:
    static constexpr int order = 13;
    static constexpr int size = 1 << order;

    PowerSpectrum (const Response& response, double sampleRate) : rate (sampleRate), power ((size_t) size * 2, 0.0f)
    {
        std::copy (response.begin(), response.begin() + std::min ((int) response.size(), size), power.begin());
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (power.data());
    }

    /** Mean power per bin between two frequencies, in dB. */
    double bandDb (double lowHz, double highHz) const
    {
        double sum = 0.0;
        int bins = 0;

        for (int k = 1; k <= size / 2; ++k)
        {
            const double f = k * rate / size;

            if (f >= lowHz && f < highHz)
            {
                sum += (double) power[(size_t) k] * power[(size_t) k];
                ++bins;
            }
        }

        return 10.0 * std::log10 (sum / std::max (bins, 1) + 1.0e-30);
    }

private:
    double rate;
    std::vector<float> power;
};

inline double energy (const Response& r, size_t from = 0)
{
    double e = 0.0;

    for (size_t i = from; i < r.size(); ++i)
        e += (double) r[i] * r[i];

    return e;
}

inline bool isPositiveZero (float v)
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits == 0;
}

} // namespace cabinet_ir_test
