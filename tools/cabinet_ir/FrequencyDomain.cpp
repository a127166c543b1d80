#include "FrequencyDomain.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace cabinet_ir
{
void fft (std::vector<Complex>& data, bool inverse)
{
    const auto n = data.size();

    if (n == 0 || (n & (n - 1)) != 0)
        throw std::invalid_argument ("FFT size must be a power of two");

    // Bit-reversed reordering, then iterative butterflies.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

    // Twiddles from a table of the full size, so every stage uses exactly
    // rounded sin/cos values rather than accumulated rotations.
    const double sign = inverse ? 1.0 : -1.0;
    std::vector<Complex> twiddle (n / 2);

    for (size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar (1.0, sign * 2.0 * pi * (double) k / (double) n);

    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto half = len / 2;
        const auto stride = n / len;

        for (size_t start = 0; start < n; start += len)
            for (size_t k = 0; k < half; ++k)
            {
                const auto a = data[start + k];
                const auto b = data[start + k + half] * twiddle[k * stride];
                data[start + k] = a + b;
                data[start + k + half] = a - b;
            }
    }

    if (inverse)
        for (auto& v : data)
            v /= (double) n;
}

std::vector<double> inverseRealFft (const std::vector<Complex>& halfSpectrum, int fftSize)
{
    const auto n = (size_t) fftSize;
    std::vector<Complex> full (n);

    for (size_t k = 0; k <= n / 2; ++k)
        full[k] = halfSpectrum[k];

    // A real signal's spectrum is Hermitian; DC and Nyquist must be real.
    full[0] = full[0].real();
    full[n / 2] = full[n / 2].real();

    for (size_t k = 1; k < n / 2; ++k)
        full[n - k] = std::conj (full[k]);

    fft (full, true);

    std::vector<double> out (n);

    for (size_t i = 0; i < n; ++i)
        out[i] = full[i].real();

    return out;
}

std::vector<Complex> forwardRealFft (const std::vector<double>& signal)
{
    std::vector<Complex> full (signal.begin(), signal.end());
    fft (full, false);
    full.resize (signal.size() / 2 + 1);
    return full;
}

Complex lowPass1 (Complex s, double w0)
{
    return 1.0 / (1.0 + s / w0);
}

Complex lowPass2 (Complex s, double w0, double q)
{
    return (w0 * w0) / (s * s + s * (w0 / q) + w0 * w0);
}

Complex highPass2 (Complex s, double w0, double q)
{
    return (s * s) / (s * s + s * (w0 / q) + w0 * w0);
}

Complex bandPass2 (Complex s, double w0, double q)
{
    return (s * (w0 / q)) / (s * s + s * (w0 / q) + w0 * w0);
}

Complex peaking (Complex s, double w0, double q, double gainDb)
{
    // Analogue prototype of the usual peaking section: A = 10^(dB/40), so the
    // gain at w0 is A^2 and far from it 1.
    const double a = std::pow (10.0, gainDb / 40.0);
    return (s * s + s * (a * w0 / q) + w0 * w0) / (s * s + s * (w0 / (a * q)) + w0 * w0);
}

} // namespace cabinet_ir
