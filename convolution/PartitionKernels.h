#pragma once

/*  The convolver's inner loops. Release builds must run on any x86-64, so
    each loop comes in a plain version the compiler vectorises for the baseline
    and an AVX2/FMA version, taken where CpuFeatures::useWidePath() says so
    (tests and benchmarks hold one against the other with a ScopedPlainPath).

    Spectra are in packed split form: `bins` real parts, then `bins` imaginary
    parts, with bin 0 holding the DC term in its real slot and the Nyquist term
    in its imaginary slot (both are real, so they multiply as two reals). That
    keeps every array a whole number of SIMD registers long.
*/
namespace PartitionKernels
{
/** The sum over i < count of x[i] times h[i] (complex, per bin), in packed
    split form like its inputs, followed by one zero (startInverse reads it as
    the Nyquist term's imaginary part). out holds 2 bins + 1 floats; bins is a
    multiple of 16. */
void sumOfProducts (const float* const* x, const float* const* h, int count, int bins, float* out) noexcept;

/** A real transform of 2 bins points runs as a complex one of `bins` points
    on the samples taken in pairs (z[n] = x[2n] + i x[2n + 1]); these passes
    turn that transform's spectrum into the real one and back. Each bin k is
    a weighted sum of z's bins k and bins - k, with the weights p[k] =
    (1 - sin (pi k / bins)) / 2 and q[k] = cos (pi k / bins) / 2, for k from 0
    to bins (RealFft holds them); bins is a multiple of 16.

    finishForward: the complex forward transform Z (bins + 1 interleaved
    values; the last is overwritten with the first) in, the real transform's
    spectrum in packed split form out: what a real-to-complex transform gives. */
void finishForward (float* z, const float* p, const float* q, int bins, float* packed) noexcept;

/** The inverse's first step: a real spectrum in packed split form, followed by
    a zero (as sumOfProducts writes it), becomes in z the `bins` interleaved
    values whose complex backward transform is the real signal taken in
    pairs, scaled as a complex-to-real transform scales it. z holds 2 bins + 2
    floats. */
void startInverse (const float* packed, const float* p, const float* q, int bins, float* z) noexcept;

/** The sum of a[i] b[i] for i < n; n must be a multiple of 16. */
float dot (const float* a, const float* b, int n) noexcept;

/** out[i] += dot (a, b + i, n) for i < count: a filter of n taps run over
    count outputs; b holds n + count - 1 samples. */
void slidingDot (const float* a, const float* b, int n, int count, float* out) noexcept;

/** to[i] += from[i] for i < n. */
void addTo (float* to, const float* from, int n) noexcept;

/** to[i] = from[i], then from[i] = 0, for i < n: takes samples out of a ring
    that others add into. */
void moveOut (float* from, float* to, int n) noexcept;

} // namespace PartitionKernels
