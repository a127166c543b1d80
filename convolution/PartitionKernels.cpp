#include "PartitionKernels.h"

#include <algorithm>

#include <kit/dsp/CpuFeatures.h>

namespace PartitionKernels
{
namespace
{
/** The complex loops treat bin 0 as one complex number; it holds two reals
    (DC and Nyquist), which are formed again here, followed by the zero that
    stands for the Nyquist term's imaginary part. */
void formEdgeBins (const float* const* x, const float* const* h, int count, int bins, float* out) noexcept
{
    float dc = 0.0f, nyquist = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        dc += x[i][0] * h[i][0];
        nyquist += x[i][bins] * h[i][bins];
    }

    out[0] = dc;
    out[bins] = nyquist;
    out[2 * bins] = 0.0f;
}

/** startInverse's result for bin k from that bin and its mirror (bins - k). */
inline void inverseBin (const float* p, const float* q, int k, float xr, float xi, float mr, float mi, float* z) noexcept
{
    const auto dr = xr - mr, si = xi + mi;
    z[0] = 2.0f * (mr + p[k] * dr - q[k] * si);
    z[1] = 2.0f * (p[k] * si + q[k] * dr - mi);
}

//==============================================================================
namespace plain
{

//==============================================================================
void sumOfProducts (const float* const* x, const float* const* h, int count, int bins, float* out) noexcept
{
    std::fill (out, out + 2 * bins, 0.0f);

    for (int i = 0; i < count; ++i)
    {
        const float* xRe = x[i];
        const float* xIm = x[i] + bins;
        const float* hRe = h[i];
        const float* hIm = h[i] + bins;

        for (int k = 0; k < bins; ++k)
        {
            out[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
            out[bins + k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
        }
    }

    formEdgeBins (x, h, count, bins, out);
}

void finishForward (float* z, const float* p, const float* q, int bins, float* packed) noexcept
{
    z[2 * bins] = z[0];
    z[2 * bins + 1] = z[1];

    for (int k = 0; k < bins; ++k)
    {
        const auto zr = z[2 * k], zi = z[2 * k + 1];
        const auto mr = z[2 * (bins - k)], mi = z[2 * (bins - k) + 1];
        const auto dr = zr - mr, si = zi + mi;
        packed[k] = mr + p[k] * dr + q[k] * si;
        packed[bins + k] = p[k] * si - (q[k] * dr + mi);
    }

    // Bin 0's imaginary slot holds the Nyquist term.
    packed[bins] = z[0] - z[1];
}

void startInverse (const float* packed, const float* p, const float* q, int bins, float* z) noexcept
{
    const auto* re = packed;
    const auto* im = packed + bins;

    // Bin 0 is DC (real) and pairs with the Nyquist term, held in bin 0's
    // imaginary slot; their own result for the Nyquist bin is not needed.
    inverseBin (p, q, 0, re[0], 0.0f, im[0], 0.0f, z);

    for (int k = 1; k <= bins / 2; ++k)
    {
        const auto m = bins - k;
        inverseBin (p, q, k, re[k], im[k], re[m], im[m], z + 2 * k);

        if (k != m)
            inverseBin (p, q, m, re[m], im[m], re[k], im[k], z + 2 * m);
    }
}

float dot (const float* a, const float* b, int n) noexcept
{
    // Eight running sums the compiler can keep in vector registers; a single
    // one would be a serial chain it may not reorder.
    float sums[8] = {};

    for (int i = 0; i < n; i += 8)
        for (int j = 0; j < 8; ++j)
            sums[j] += a[i + j] * b[i + j];

    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

void slidingDot (const float* a, const float* b, int n, int count, float* out) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] += dot (a, b + i, n);
}

void addTo (float* to, const float* from, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        to[i] += from[i];
}

void moveOut (float* from, float* to, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        to[i] = from[i];
        from[i] = 0.0f;
    }
}

} // namespace plain

//==============================================================================
namespace wide
{
/** Eight bins' real and imaginary parts stored as (re, im) pairs. */
HALVORN_WIDE inline void storeInterleaved (float* out, __m256 re, __m256 im) noexcept
{
    // (r0 i0 r1 i1 | r4 i4 r5 i5) and (r2 i2 r3 i3 | r6 i6 r7 i7), then in order.
    const auto low = _mm256_unpacklo_ps (re, im), high = _mm256_unpackhi_ps (re, im);
    _mm256_storeu_ps (out, _mm256_permute2f128_ps (low, high, 0x20));
    _mm256_storeu_ps (out + 8, _mm256_permute2f128_ps (low, high, 0x31));
}

HALVORN_WIDE void sumOfProducts (const float* const* x, const float* const* h, int count, int bins, float* out) noexcept
{
    // Sixteen bins at a time, the four partial products of each in separate
    // sums: eight independent chains hide the FMA latency, and each partition's
    // data is read once with the sums held in registers across all partitions.
    for (int k = 0; k < bins; k += 16)
    {
        __m256 reRe0 = _mm256_setzero_ps(), imIm0 = reRe0, reIm0 = reRe0, imRe0 = reRe0;
        __m256 reRe1 = reRe0, imIm1 = reRe0, reIm1 = reRe0, imRe1 = reRe0;

        for (int i = 0; i < count; ++i)
        {
            const float* xRe = x[i] + k;
            const float* hRe = h[i] + k;
            const float* xIm = xRe + bins;
            const float* hIm = hRe + bins;

            const auto a0 = _mm256_loadu_ps (xRe), b0 = _mm256_loadu_ps (xIm);
            const auto c0 = _mm256_loadu_ps (hRe), d0 = _mm256_loadu_ps (hIm);
            const auto a1 = _mm256_loadu_ps (xRe + 8), b1 = _mm256_loadu_ps (xIm + 8);
            const auto c1 = _mm256_loadu_ps (hRe + 8), d1 = _mm256_loadu_ps (hIm + 8);

            reRe0 = _mm256_fmadd_ps (a0, c0, reRe0);
            imIm0 = _mm256_fmadd_ps (b0, d0, imIm0);
            reIm0 = _mm256_fmadd_ps (a0, d0, reIm0);
            imRe0 = _mm256_fmadd_ps (b0, c0, imRe0);
            reRe1 = _mm256_fmadd_ps (a1, c1, reRe1);
            imIm1 = _mm256_fmadd_ps (b1, d1, imIm1);
            reIm1 = _mm256_fmadd_ps (a1, d1, reIm1);
            imRe1 = _mm256_fmadd_ps (b1, c1, imRe1);
        }

        _mm256_storeu_ps (out + k, _mm256_sub_ps (reRe0, imIm0));
        _mm256_storeu_ps (out + bins + k, _mm256_add_ps (reIm0, imRe0));
        _mm256_storeu_ps (out + k + 8, _mm256_sub_ps (reRe1, imIm1));
        _mm256_storeu_ps (out + bins + k + 8, _mm256_add_ps (reIm1, imRe1));
    }

    formEdgeBins (x, h, count, bins, out);
}

/** Eight interleaved complex values as real and imaginary parts, in order. */
HALVORN_WIDE inline void loadSplit (const float* from, __m256& re, __m256& im) noexcept
{
    const auto a = _mm256_loadu_ps (from), b = _mm256_loadu_ps (from + 8);
    // Even and odd floats of a and b, per 128-bit half; then the halves in order.
    const auto even = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    const auto odd = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
    re = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (even), _MM_SHUFFLE (3, 1, 2, 0)));
    im = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (odd), _MM_SHUFFLE (3, 1, 2, 0)));
}

HALVORN_WIDE inline __m256 reversed (__m256 v) noexcept
{
    return _mm256_permutevar8x32_ps (v, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
}

/** startInverse's bins from x and their mirrors m (lane i of m is the bin
    whose index added to lane i's makes `bins`). */
HALVORN_WIDE inline void inverseBins (__m256 xr, __m256 xi, __m256 mr, __m256 mi, const float* p, const float* q, float* out) noexcept
{
    const auto pk = _mm256_loadu_ps (p), qk = _mm256_loadu_ps (q);
    const auto dr = _mm256_sub_ps (xr, mr), si = _mm256_add_ps (xi, mi);
    const auto re = _mm256_fnmadd_ps (qk, si, _mm256_fmadd_ps (pk, dr, mr));
    const auto im = _mm256_sub_ps (_mm256_fmadd_ps (qk, dr, _mm256_mul_ps (pk, si)), mi);
    storeInterleaved (out, _mm256_add_ps (re, re), _mm256_add_ps (im, im));
}

HALVORN_WIDE void finishForward (float* z, const float* p, const float* q, int bins, float* packed) noexcept
{
    z[2 * bins] = z[0];
    z[2 * bins + 1] = z[1];

    for (int k = 0; k < bins; k += 8)
    {
        __m256 zr, zi, mr, mi;
        loadSplit (z + 2 * k, zr, zi);
        loadSplit (z + 2 * (bins - k - 7), mr, mi);
        mr = reversed (mr);
        mi = reversed (mi);

        const auto pk = _mm256_loadu_ps (p + k), qk = _mm256_loadu_ps (q + k);
        const auto dr = _mm256_sub_ps (zr, mr), si = _mm256_add_ps (zi, mi);
        _mm256_storeu_ps (packed + k, _mm256_fmadd_ps (qk, si, _mm256_fmadd_ps (pk, dr, mr)));
        _mm256_storeu_ps (packed + bins + k, _mm256_sub_ps (_mm256_mul_ps (pk, si), _mm256_fmadd_ps (qk, dr, mi)));
    }

    packed[bins] = z[0] - z[1];
}

HALVORN_WIDE void startInverse (const float* packed, const float* p, const float* q, int bins, float* z) noexcept
{
    const auto* re = packed;
    const auto* im = packed + bins;

    // Eight bins from the bottom and their eight mirrors from the top at a
    // time. The first top block reaches bin `bins`, the Nyquist term: its real
    // part sits where the imaginary parts start, and the zero after them
    // stands for its imaginary part.
    for (int k = 0; k < bins / 2; k += 8)
    {
        const auto top = bins - k - 7;
        const auto lowRe = _mm256_loadu_ps (re + k), lowIm = _mm256_loadu_ps (im + k);
        const auto highRe = _mm256_loadu_ps (re + top), highIm = _mm256_loadu_ps (im + top);

        inverseBins (lowRe, lowIm, reversed (highRe), reversed (highIm), p + k, q + k, z + 2 * k);
        inverseBins (highRe, highIm, reversed (lowRe), reversed (lowIm), p + top, q + top, z + 2 * top);
    }

    // Bin 0 took the Nyquist term for its imaginary part: done again with
    // DC's zero. The middle bin is its own mirror.
    inverseBin (p, q, 0, re[0], 0.0f, im[0], 0.0f, z);
    const auto h = bins / 2;
    inverseBin (p, q, h, re[h], im[h], re[h], im[h], z + 2 * h);
}

HALVORN_WIDE float dot (const float* a, const float* b, int n) noexcept
{
    __m256 sum0 = _mm256_setzero_ps(), sum1 = sum0;

    for (int i = 0; i < n; i += 16)
    {
        sum0 = _mm256_fmadd_ps (_mm256_loadu_ps (a + i), _mm256_loadu_ps (b + i), sum0);
        sum1 = _mm256_fmadd_ps (_mm256_loadu_ps (a + i + 8), _mm256_loadu_ps (b + i + 8), sum1);
    }

    const auto sum = _mm256_add_ps (sum0, sum1);
    auto half = _mm_add_ps (_mm256_castps256_ps128 (sum), _mm256_extractf128_ps (sum, 1));
    half = _mm_hadd_ps (half, half);
    half = _mm_hadd_ps (half, half);
    return _mm_cvtss_f32 (half);
}
HALVORN_WIDE void slidingDot (const float* a, const float* b, int n, int count, float* out) noexcept
{
    // Eight outputs at a time, each tap broadcast against eight neighbouring
    // windows: no sums across a register, and four running sums per output
    // keep the multiply-adds from waiting on each other.
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        const float* window = b + i;

        for (int j = 0; j < n; j += 4)
        {
            s0 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + j), _mm256_loadu_ps (window + j), s0);
            s1 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + j + 1), _mm256_loadu_ps (window + j + 1), s1);
            s2 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + j + 2), _mm256_loadu_ps (window + j + 2), s2);
            s3 = _mm256_fmadd_ps (_mm256_broadcast_ss (a + j + 3), _mm256_loadu_ps (window + j + 3), s3);
        }

        const auto sum = _mm256_add_ps (_mm256_add_ps (s0, s1), _mm256_add_ps (s2, s3));
        _mm256_storeu_ps (out + i, _mm256_add_ps (_mm256_loadu_ps (out + i), sum));
    }

    for (; i < count; ++i)
        out[i] += dot (a, b + i, n);
}

// The compiler writes these loops for AVX2 here, as it does the plain ones
// for the baseline.
HALVORN_WIDE void addTo (float* to, const float* from, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        to[i] += from[i];
}

HALVORN_WIDE void moveOut (float* from, float* to, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        to[i] = from[i];
        from[i] = 0.0f;
    }
}
} // namespace wide
} // namespace

//==============================================================================
void sumOfProducts (const float* const* x, const float* const* h, int count, int bins, float* out) noexcept
{
    if (CpuFeatures::useWidePath())
        wide::sumOfProducts (x, h, count, bins, out);
    else
        plain::sumOfProducts (x, h, count, bins, out);
}

void finishForward (float* z, const float* p, const float* q, int bins, float* packed) noexcept
{
    if (CpuFeatures::useWidePath())
        wide::finishForward (z, p, q, bins, packed);
    else
        plain::finishForward (z, p, q, bins, packed);
}

void startInverse (const float* packed, const float* p, const float* q, int bins, float* z) noexcept
{
    if (CpuFeatures::useWidePath())
        wide::startInverse (packed, p, q, bins, z);
    else
        plain::startInverse (packed, p, q, bins, z);
}

float dot (const float* a, const float* b, int n) noexcept
{
    return CpuFeatures::useWidePath() ? wide::dot (a, b, n) : plain::dot (a, b, n);
}

void slidingDot (const float* a, const float* b, int n, int count, float* out) noexcept
{
    if (CpuFeatures::useWidePath())
        wide::slidingDot (a, b, n, count, out);
    else
        plain::slidingDot (a, b, n, count, out);
}

void addTo (float* to, const float* from, int n) noexcept
{
    if (CpuFeatures::useWidePath())
        wide::addTo (to, from, n);
    else
        plain::addTo (to, from, n);
}

void moveOut (float* from, float* to, int n) noexcept
{
    if (CpuFeatures::useWidePath())
        wide::moveOut (from, to, n);
    else
        plain::moveOut (from, to, n);
}
} // namespace PartitionKernels
