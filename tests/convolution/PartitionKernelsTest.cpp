/*
 * Checks the convolution's low-level spectral kernels and its real FFT against double-precision
 * references built from seeded random data. Each kernel test runs once for each code path that
 * CpuFeatures::forEachPath offers, tags any failure with that path's name, and judges the result
 * with relativeError. Spectra are in packed split form. The real parts of bins 0 to bins - 1 fill
 * the first half and the imaginary parts fill the second. Bin 0's imaginary slot, which is always
 * zero for real input, carries the Nyquist value instead. References come from a direct DFT, whose
 * cost grows with the square of the size.
 */
#include <kit/dsp/AlignedFloats.h>
#include <kit/dsp/CpuFeatures.h>
#include <convolution/PartitionKernels.h>
#include <convolution/RealFft.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
/** Relative to the reference's largest magnitude: float sums of a few
    thousand products stay well inside this. */
constexpr double tolerance = 1e-5;

// Draws each value uniformly from [-1, 1) with the caller's generator. A test that seeds one
// generator and draws several arrays from it therefore sees the same data on every run, in the
// order drawn.
AlignedFloats randomArray (size_t count, std::mt19937& generator)
{
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    AlignedFloats a (count);

    for (size_t i = 0; i < count; ++i)
        a.get()[i] = distribution (generator);

    return a;
}

// Returns the worst absolute difference over expected.size() values, divided by the reference's
// peak magnitude rather than the output's, so actual must hold at least that many floats. An
// output off by a wrong factor still shows as error: an output of 1.1 times the reference gives
// 0.1.
double relativeError (const float* actual, const std::vector<double>& expected)
{
    double peak = 0.0, error = 0.0;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        peak = std::max (peak, std::abs (expected[i]));
        error = std::max (error, std::abs ((double) actual[i] - expected[i]));
    }

    return error / peak;
}
} // namespace

TEST (PartitionKernels, BothVersionsSumComplexProductsWithDcAndNyquistMultipliedAsReals)
{
    struct Shape
    {
        int bins, count;
    };

    // Partition counts run from 1 to 15 and bin counts from 16 to 2048. The generator is reseeded
    // with 7 for each shape, so a shape's data does not depend on which shapes ran before it.
    for (const auto shape : { Shape { 16, 1 }, Shape { 16, 4 }, Shape { 64, 3 }, Shape { 256, 15 }, Shape { 2048, 2 } })
    {
        std::mt19937 generator (7);
        // A spectrum of `bins` bins takes 2 * bins floats in packed split form; 16 bins take 32
        // floats.
        const auto size = 2 * (size_t) shape.bins;
        std::vector<AlignedFloats> xs, hs;
        std::vector<const float*> x, h;

        for (int i = 0; i < shape.count; ++i)
        {
            xs.push_back (randomArray (size, generator));
            hs.push_back (randomArray (size, generator));
            x.push_back (xs.back().get());
            h.push_back (hs.back().get());
        }

        // Inputs and sum in packed split form (bin 0 holds DC in its real slot
        // and Nyquist in its imaginary slot); the sum is followed by a zero.
        std::vector<double> expected (size + 1, 0.0);

        for (int i = 0; i < shape.count; ++i)
        {
            // DC and Nyquist are real values in separate slots, so each is multiplied as a real.
            // Taking x[0] and x[bins] as one complex number would mix the two.
            expected[0] += (double) x[(size_t) i][0] * h[(size_t) i][0];
            expected[(size_t) shape.bins] += (double) x[(size_t) i][shape.bins] * h[(size_t) i][shape.bins];

            // Bin k's real part sits at k and its imaginary part at bins + k; the product's two
            // parts go back to the same two slots of the sum.
            for (int k = 1; k < shape.bins; ++k)
            {
                const std::complex<double> a (x[(size_t) i][k], x[(size_t) i][shape.bins + k]);
                const std::complex<double> b (h[(size_t) i][k], h[(size_t) i][shape.bins + k]);
                expected[(size_t) k] += (a * b).real();
                expected[(size_t) (shape.bins + k)] += (a * b).imag();
            }
        }

        CpuFeatures::forEachPath ([&] (const char* path) {
            // Filled with something else, so the trailing zero must be written.
            AlignedFloats out (size + 2);
            std::fill_n (out.get(), size + 2, 1.0f);
            PartitionKernels::sumOfProducts (x.data(), h.data(), shape.count, shape.bins, out.get());
            EXPECT_LT (relativeError (out.get(), expected), tolerance) << path << ", " << shape.bins << " bins x " << shape.count;
        });
    }
}

namespace
{
using Complex = std::complex<double>;

/** The DFT of n points of `in`, in double: sign -1 forward, +1 backward, unscaled. */
std::vector<Complex> dft (const std::vector<Complex>& in, int sign)
{
    const auto n = in.size();
    std::vector<Complex> out (n);

    // Each of the n outputs sums n terms, so 4096 points cost about 16.8 million complex products.
    // Taking k * t modulo n keeps the angle within one turn before it is scaled, so large index
    // products lose no phase precision.
    for (size_t k = 0; k < n; ++k)
        for (size_t t = 0; t < n; ++t)
            out[k] += in[t] * std::polar (1.0, sign * 2.0 * juce::MathConstants<double>::pi * (double) ((k * t) % n) / (double) n);

    return out;
}

/** The passes' weights for `bins`, as RealFft makes them. */
struct Weights
{
    // Sets only k = 0 to bins, with p[k] = (1 - sin(pi k / bins)) / 2 and q[k] = cos(pi k / bins)
    // / 2. At k = 0 both are 0.5. At k = bins / 2, p is 0 and q is 0 up to rounding. At k = bins,
    // p is 0.5 and q is -0.5.
    explicit Weights (int bins)
        : p ((size_t) bins + 16), q ((size_t) bins + 16)
    {
        for (int k = 0; k <= bins; ++k)
        {
            p.get()[k] = (float) (0.5 * (1.0 - std::sin (juce::MathConstants<double>::pi * k / bins)));
            q.get()[k] = (float) (0.5 * std::cos (juce::MathConstants<double>::pi * k / bins));
        }
    }

    AlignedFloats p, q;
};

} // namespace

// Forward: finishForward gets the half-size complex DFT of the samples taken as (even, odd) pairs,
// interleaved, and must give the real DFT in packed split form. Inverse: startInverse gets a
// packed spectrum and must give interleaved complex values. The backward half-size DFT of those
// values, read back as pairs, must equal the backward DFT of the full real spectrum. Neither
// direction is scaled.
TEST (PartitionKernels, BothVersionsTurnAHalfSizeComplexTransformIntoTheRealOneAndBack)
{
    for (const int bins : { 16, 32, 64, 256, 1024 })
    {
        const auto size = 2 * (size_t) bins;
        const Weights weights (bins);
        std::mt19937 generator ((unsigned) bins);
        const auto samples = randomArray (size, generator);

        // Forward: the complex transform of the samples in pairs, in; the
        // real transform in packed split form (Nyquist beside DC), out.
        std::vector<Complex> pairs ((size_t) bins), real (size);

        // Sample 2n becomes the real part of pair n, and sample 2n + 1 its imaginary part.
        for (size_t n = 0; n < (size_t) bins; ++n)
            pairs[n] = { samples.get()[2 * n], samples.get()[2 * n + 1] };

        for (size_t n = 0; n < size; ++n)
            real[n] = samples.get()[n];

        const auto halfSpectrum = dft (pairs, -1);
        const auto fullSpectrum = dft (real, -1);
        std::vector<double> expectedPacked (size);

        for (int k = 0; k < bins; ++k)
        {
            expectedPacked[(size_t) k] = fullSpectrum[(size_t) k].real();
            expectedPacked[(size_t) (bins + k)] = fullSpectrum[(size_t) k].imag();
        }

        // Bin `bins` is Nyquist, which is real for real input, so it takes index bins, bin 0's
        // imaginary slot.
        expectedPacked[(size_t) bins] = fullSpectrum[(size_t) bins].real();

        // Inverse: a real spectrum in packed split form, with the zero after
        // it, in; what the complex backward transform turns into the samples
        // in pairs, out.
        auto spectrum = randomArray (size + 1, generator);
        spectrum.get()[size] = 0.0f;
        // Builds the whole size-point spectrum of a real signal: bins 1 to bins - 1 are mirrored
        // as conjugates at size - k, and DC and Nyquist stay real. Its backward DFT then has
        // imaginary parts of zero up to rounding, so only the real parts are kept as the expected
        // signal.
        std::vector<Complex> hermitian (size);
        hermitian[0] = spectrum.get()[0];
        hermitian[(size_t) bins] = spectrum.get()[bins];

        for (size_t k = 1; k < (size_t) bins; ++k)
        {
            hermitian[k] = { spectrum.get()[k], spectrum.get()[(size_t) bins + k] };
            hermitian[size - k] = std::conj (hermitian[k]);
        }

        const auto signal = dft (hermitian, 1);
        std::vector<double> expectedSignal (size);

        for (size_t n = 0; n < size; ++n)
            expectedSignal[n] = signal[n].real();

        CpuFeatures::forEachPath ([&] (const char* path) {
            AlignedFloats z (size + 2), packed (size);

            for (size_t k = 0; k < (size_t) bins; ++k)
            {
                // Interleaved, unlike the packed split form that finishForward writes.
                z.get()[2 * k] = (float) halfSpectrum[k].real();
                z.get()[2 * k + 1] = (float) halfSpectrum[k].imag();
            }

            PartitionKernels::finishForward (z.get(), weights.p.get(), weights.q.get(), bins, packed.get());
            EXPECT_LT (relativeError (packed.get(), expectedPacked), tolerance) << path << ", forward, " << bins << " bins";

            AlignedFloats s (size + 2);
            // s is read back as bins interleaved complex values. The test applies the backward DFT
            // itself, so startInverse only has to produce that transform's input.
            PartitionKernels::startInverse (spectrum.get(), weights.p.get(), weights.q.get(), bins, s.get());

            std::vector<Complex> prepared ((size_t) bins);

            for (size_t k = 0; k < (size_t) bins; ++k)
                prepared[k] = { s.get()[2 * k], s.get()[2 * k + 1] };

            const auto inPairs = dft (prepared, 1);
            std::vector<float> result (size);

            for (size_t n = 0; n < (size_t) bins; ++n)
            {
                result[2 * n] = (float) inPairs[n].real();
                result[2 * n + 1] = (float) inPairs[n].imag();
            }

            EXPECT_LT (relativeError (result.data(), expectedSignal), tolerance) << path << ", inverse, " << bins << " bins";
        });
    }
}

TEST (RealFft, ForwardIsTheRealTransformAndInverseUndoesItTimesTheSize)
{
    for (const int size : { 32, 128, 512, 4096 })
    {
        // For each size, forward must give the real DFT in packed split form and leave its input
        // unchanged. inverse is unscaled, so it returns each sample times the size: times 32 for
        // size 32.
        const auto& fft = RealFft::forSize (size);
        const auto bins = size / 2;
        std::mt19937 generator ((unsigned) size);
        const auto samples = randomArray ((size_t) size, generator);
        const std::vector<float> original (samples.get(), samples.get() + size);

        std::vector<Complex> real ((size_t) size);

        for (size_t n = 0; n < (size_t) size; ++n)
            real[n] = samples.get()[n];

        const auto spectrum = dft (real, -1);
        std::vector<double> expectedPacked ((size_t) size), expectedSignal ((size_t) size);

        for (int k = 0; k < bins; ++k)
        {
            expectedPacked[(size_t) k] = spectrum[(size_t) k].real();
            expectedPacked[(size_t) (bins + k)] = spectrum[(size_t) k].imag();
        }

        expectedPacked[(size_t) bins] = spectrum[(size_t) bins].real();

        for (size_t n = 0; n < (size_t) size; ++n)
            expectedSignal[n] = (double) size * original[n];

        AlignedFloats work ((size_t) size + 2), packed ((size_t) size + 1), out ((size_t) size);
        fft.forward (samples.get(), work.get(), packed.get());
        EXPECT_LT (relativeError (packed.get(), expectedPacked), tolerance) << size;
        EXPECT_TRUE (std::equal (original.begin(), original.end(), samples.get())) << "the input is left as it was, " << size;

        // Fed forward's own packed output, so the round trip is compared with size times the
        // original samples.
        fft.inverse (packed.get(), work.get(), out.get());
        EXPECT_LT (relativeError (out.get(), expectedSignal), tolerance) << size;
    }
}

TEST (PartitionKernels, BothVersionsOfTheDotProductSumEveryProduct)
{
    for (const int n : { 16, 32, 64 })
    {
        std::mt19937 generator ((unsigned) n);
        const auto a = randomArray ((size_t) n, generator), b = randomArray ((size_t) n, generator);
        double expected = 0.0;

        for (int i = 0; i < n; ++i)
            expected += (double) a.get()[i] * b.get()[i];

        CpuFeatures::forEachPath ([&] (const char* path) {
            // The allowed absolute error grows with the number of products summed: 64 products may
            // be off by 6.4e-4 in all.
            EXPECT_NEAR (PartitionKernels::dot (a.get(), b.get(), n), expected, tolerance * n) << path << ", " << n;
        });
    }
}

// slidingDot must add the sum over j of a[j] * b[i + j] to each out[i]. b holds n + count - 1
// values, so the last output reads up to b[n + count - 2], which is b[126] for count 64.
TEST (PartitionKernels, BothVersionsOfTheSlidingDotProductAddEveryOutputsSum)
{
    // Output counts around the wide version's groups of eight, onto outputs
    // that already hold something.
    constexpr int n = 64;

    // Counts 1 and 7 stay below one group of eight, 8 and 16 fill whole groups, and 21 leaves five
    // after two groups.
    for (const int count : { 1, 7, 8, 16, 21, 64 })
    {
        std::mt19937 generator ((unsigned) count);
        const auto a = randomArray ((size_t) n, generator), b = randomArray ((size_t) (n + count - 1), generator);
        const auto start = randomArray ((size_t) count, generator);

        std::vector<double> expected ((size_t) count);

        for (int i = 0; i < count; ++i)
        {
            // out starts with these values, so a kernel that overwrote the outputs instead of
            // adding to them would lose them and fail.
            expected[(size_t) i] = start.get()[i];

            for (int j = 0; j < n; ++j)
                expected[(size_t) i] += (double) a.get()[j] * b.get()[i + j];
        }

        CpuFeatures::forEachPath ([&] (const char* path) {
            std::vector<float> out (start.get(), start.get() + count);
            PartitionKernels::slidingDot (a.get(), b.get(), n, count, out.data());

            for (int i = 0; i < count; ++i)
                EXPECT_NEAR (out[(size_t) i], expected[(size_t) i], tolerance * n) << path << ", count " << count << ", output " << i;
        });
    }
}
