#include <AlignedFloats.h>
#include <PartitionKernels.h>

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

AlignedFloats randomArray (size_t count, std::mt19937& generator)
{
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    AlignedFloats a (count);

    for (size_t i = 0; i < count; ++i)
        a.get()[i] = distribution (generator);

    return a;
}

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

    for (const auto shape : { Shape { 16, 1 }, Shape { 16, 4 }, Shape { 64, 3 }, Shape { 256, 15 }, Shape { 2048, 2 } })
    {
        std::mt19937 generator (7);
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

        // Inputs in packed split form (bin 0 holds DC in its real slot and
        // Nyquist in its imaginary slot); the sum comes out interleaved for
        // bins 0 to `bins`, DC and Nyquist with zero imaginary parts.
        std::vector<double> expected (size + 2, 0.0);

        for (int i = 0; i < shape.count; ++i)
        {
            expected[0] += (double) x[(size_t) i][0] * h[(size_t) i][0];
            expected[size] += (double) x[(size_t) i][shape.bins] * h[(size_t) i][shape.bins];

            for (int k = 1; k < shape.bins; ++k)
            {
                const std::complex<double> a (x[(size_t) i][k], x[(size_t) i][shape.bins + k]);
                const std::complex<double> b (h[(size_t) i][k], h[(size_t) i][shape.bins + k]);
                expected[2 * (size_t) k] += (a * b).real();
                expected[2 * (size_t) k + 1] += (a * b).imag();
            }
        }

        AlignedFloats out (size + 2);
        PartitionKernels::plain::sumOfProducts (x.data(), h.data(), shape.count, shape.bins, out.get());
        EXPECT_LT (relativeError (out.get(), expected), tolerance) << "plain, " << shape.bins << " bins x " << shape.count;

        if (PartitionKernels::usesWideVersions())
        {
            AlignedFloats wideOut (size + 2);
            PartitionKernels::wide::sumOfProducts (x.data(), h.data(), shape.count, shape.bins, wideOut.get());
            EXPECT_LT (relativeError (wideOut.get(), expected), tolerance) << "wide, " << shape.bins << " bins x " << shape.count;
        }
    }
}

TEST (PartitionKernels, BothVersionsPackATransformIntoSplitFormWithNyquistBesideDc)
{
    for (const int bins : { 16, 64, 256 })
    {
        std::mt19937 generator ((unsigned) bins);
        const auto interleaved = randomArray (2 * (size_t) bins + 2, generator);
        std::vector<double> expected (2 * (size_t) bins);

        for (int k = 0; k < bins; ++k)
        {
            expected[(size_t) k] = interleaved.get()[2 * k];
            expected[(size_t) (bins + k)] = interleaved.get()[2 * k + 1];
        }

        expected[(size_t) bins] = interleaved.get()[2 * bins];

        AlignedFloats packed (2 * (size_t) bins);
        PartitionKernels::plain::pack (interleaved.get(), bins, packed.get());
        EXPECT_EQ (relativeError (packed.get(), expected), 0.0) << "plain, " << bins;

        if (PartitionKernels::usesWideVersions())
        {
            AlignedFloats widePacked (2 * (size_t) bins);
            PartitionKernels::wide::pack (interleaved.get(), bins, widePacked.get());
            EXPECT_EQ (relativeError (widePacked.get(), expected), 0.0) << "wide, " << bins;
        }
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

        EXPECT_NEAR (PartitionKernels::plain::dot (a.get(), b.get(), n), expected, tolerance * n) << n;

        if (PartitionKernels::usesWideVersions())
        {
            EXPECT_NEAR (PartitionKernels::wide::dot (a.get(), b.get(), n), expected, tolerance * n) << n;
        }
    }
}

TEST (PartitionKernels, BothVersionsOfTheSlidingDotProductAddEveryOutputsSum)
{
    // Output counts around the wide version's groups of eight, onto outputs
    // that already hold something.
    constexpr int n = 64;

    for (const int count : { 1, 7, 8, 16, 21, 64 })
    {
        std::mt19937 generator ((unsigned) count);
        const auto a = randomArray ((size_t) n, generator), b = randomArray ((size_t) (n + count - 1), generator);
        const auto start = randomArray ((size_t) count, generator);

        std::vector<double> expected ((size_t) count);

        for (int i = 0; i < count; ++i)
        {
            expected[(size_t) i] = start.get()[i];

            for (int j = 0; j < n; ++j)
                expected[(size_t) i] += (double) a.get()[j] * b.get()[i + j];
        }

        const auto check = [&] (const char* version, auto&& slidingDot) {
            std::vector<float> out (start.get(), start.get() + count);
            slidingDot (a.get(), b.get(), n, count, out.data());

            for (int i = 0; i < count; ++i)
                EXPECT_NEAR (out[(size_t) i], expected[(size_t) i], tolerance * n) << version << ", count " << count << ", output " << i;
        };

        check ("plain", PartitionKernels::plain::slidingDot);

        if (PartitionKernels::usesWideVersions())
            check ("wide", PartitionKernels::wide::slidingDot);
    }
}
