#pragma once

#include <complex>
#include <vector>

/*  Frequency-domain helpers of the cabinet generator: a plain radix-2 FFT and
    the analogue prototype sections (evaluated at s = j omega) that describe the
    loudspeaker, the microphone and the voicing EQ. Everything is in double
    precision; the generator rounds to float only when it writes the grid.
*/
namespace cabinet_ir
{
using Complex = std::complex<double>;

inline constexpr double pi = 3.14159265358979323846;

/** In-place complex FFT. The size must be a power of two; the inverse
    transform includes the 1/N scaling. */
void fft (std::vector<Complex>& data, bool inverse);

/** Real time signal of a one-sided spectrum (bins 0..N/2 of an N-point FFT). */
std::vector<double> inverseRealFft (const std::vector<Complex>& halfSpectrum, int fftSize);

/** One-sided spectrum (bins 0..N/2) of a real signal of length N. */
std::vector<Complex> forwardRealFft (const std::vector<double>& signal);

// Analogue sections, s in rad/s, corner w0 in rad/s.
Complex lowPass1 (Complex s, double w0);
Complex lowPass2 (Complex s, double w0, double q);
Complex highPass2 (Complex s, double w0, double q);
Complex bandPass2 (Complex s, double w0, double q); // unity gain at w0
Complex peaking (Complex s, double w0, double q, double gainDb);

} // namespace cabinet_ir
