// Pellam::processBlock's own sample loop against the model as it reads: the
// state-space equations in dynamic-size Eigen with four separate table
// lookups blended by rate, sample by sample. The two must agree to within
// -100 dB of the signal at every rate, gain and level, with either
// path (CpuFeatures.h), across block boundaries, gain changes and supply changes.
#include <gtest/gtest.h>

#include <kit/dsp/CpuFeatures.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <pedal/model/Pellam.h>

namespace
{
constexpr double lowSetRate = 44100.0;
constexpr double setRateSpan = 1491900.0;

/** One sample of the pedal as the model's equations read, with nothing
    packed, fused or reordered: p = G x + H u, the currents from the four
    tables blended by rate, y = D x + E u + F i, x' = A x + B u + C i. */
float referenceStep (Pellam& model, double input)
{
    auto& c = *model.circuit;
    const auto& s = model.solver;

    c.u (0, 0) = input;
    const Eigen::MatrixXd p = c.G * c.x + c.H * c.u;

    const auto w = 1.0 - (s.sampleRate - lowSetRate) / setRateSpan;
    auto blend = [&] (const std::vector<std::vector<double>>& low, const std::vector<std::vector<double>>& high) {
        return w * interpolateBilinear (p (0), p (1), s.xs, s.ys, low)
            + (1.0 - w) * interpolateBilinear (p (0), p (1), s.xs, s.ys, high);
    };

    Eigen::MatrixXd i (2, 1);
    i << blend (s.lowPort0, s.highPort0), blend (s.lowPort1, s.highPort1);

    const Eigen::MatrixXd y = c.D * c.x + c.E * c.u + c.F * i;
    const Eigen::MatrixXd next = c.A * c.x + c.B * c.u + c.C * i;
    c.x = next;
    c.p = p;
    c.i = i;
    c.y = y;
    return (float) y (0, 0);
}

/** A plucked low E: decaying harmonics of 82.4 Hz, peak about `level` V. */
std::vector<float> pluck (double rate, double seconds, double level)
{
    std::vector<float> x ((size_t) (rate * seconds));
    for (size_t n = 0; n < x.size(); ++n)
    {
        const auto t = (double) n / rate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin (2.0 * M_PI * 82.41 * h * t + h) * std::exp (-t * (2.0 + h)) / h;
        x[n] = (float) (0.6 * level * v);
    }
    return x;
}

double decibelsBelow (const std::vector<float>& signal, const std::vector<float>& difference)
{
    double s = 0.0, d = 0.0;
    for (size_t n = 0; n < signal.size(); ++n)
    {
        s += (double) signal[n] * signal[n];
        d += (double) difference[n] * difference[n];
    }
    return d == 0.0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10 (s / d);
}
} // namespace

//==============================================================================
TEST (PellamBlockLoop, MatchesTheModelAsItReadsWithinMinus100Decibels)
{
    // Rates from x1 at 44.1 kHz to x8 at 192 kHz; the loud pluck drives the
    // transistor into the tables' clamped edge.
    const struct
    {
        double rate;
        float gain;
        double level;
    } cases[] = {
        { 44100.0, 0.5f, 0.2 },
        { 96000.0, 0.0f, 0.2 },
        { 96000.0, 1.0f, 1.0 },
        { 384000.0, 0.5f, 0.05 },
        { 384000.0, 0.8f, 2.0 },
        { 1536000.0, 0.3f, 0.5 },
    };

    // Blocks of uneven lengths, so that every place in a block meets a boundary.
    const int blockLengths[] = { 1, 7, 64, 333, 2, 512 };

    CpuFeatures::forEachPath ([&] (const char* path) {
        for (const auto& c : cases)
        {
            Pellam fast, reference;
            for (auto* m : { &fast, &reference })
            {
                m->prepare (c.rate);
                m->setGain (c.gain);
                m->warmUp();
            }
            ASSERT_EQ (fast.circuit->x, reference.circuit->x);

            const auto input = pluck (c.rate, 0.15, c.level);
            auto out = input;
            std::vector<float> expected (input.size()), difference (input.size());

            size_t start = 0;
            for (int b = 0; start < input.size(); ++b)
            {
                const auto length = std::min ((size_t) blockLengths[b % 6], input.size() - start);
                fast.processBlock (out.data() + start, (int) length);
                for (size_t n = start; n < start + length; ++n)
                {
                    expected[n] = referenceStep (reference, (double) input[n]);
                    difference[n] = out[n] - expected[n];
                }
                start += length;
            }

            const auto where = ::testing::Message() << path << ", " << c.rate << " Hz, gain " << c.gain << ", level " << c.level;
            EXPECT_GT (decibelsBelow (expected, difference), 100.0) << where;

            // What the loop leaves in the circuit is the last sample's, as the
            // per-sample step leaves it.
            EXPECT_LT ((fast.circuit->x - reference.circuit->x).norm(), 1e-7 * reference.circuit->x.norm()) << where;
            EXPECT_LT ((fast.circuit->i - reference.circuit->i).norm(), 1e-7 * reference.circuit->i.norm()) << where;
            EXPECT_LT ((fast.circuit->p - reference.circuit->p).norm(), 1e-7 * reference.circuit->p.norm()) << where;
            EXPECT_NEAR (fast.circuit->y (0, 0), reference.circuit->y (0, 0), 1e-7) << where;
            EXPECT_EQ (fast.circuit->u (0, 0), (double) input.back()) << where;
        }
    });
}

TEST (PellamBlockLoop, FollowsGainChangesSupplyChangesAndOutsideWritesToTheState)
{
    // Each change between two blocks must reach the next block: a loop that
    // kept its old copy of the model would drift far from the reference. The
    // outside writes to the state throw the port voltages off the tables'
    // grid, above and below, where both clamp.
    constexpr double rate = 96000.0;
    constexpr int blockLength = 96;
    constexpr int blocksPerChange = 8;

    const struct
    {
        const char* what;
        std::function<void (Pellam&)> change;
    } changes[] = {
        { "nothing yet", [] (Pellam&) {} },
        { "a gain change", [] (Pellam& m) { m.setGain (0.9f); } },
        { "a sagging collector supply", [] (Pellam& m) { m.circuit->u (2, 0) *= 0.98; } },
        { "a state moved a little", [] (Pellam& m) { m.circuit->x *= 0.99; } },
        { "port 0 pushed above the grid", [] (Pellam& m) { m.circuit->x (0, 0) += 0.3; } },
        { "port 1 pushed below the grid", [] (Pellam& m) { m.circuit->x (1, 0) -= 0.01; } },
        { "a new rate, from a cleared state", [] (Pellam& m) { m.prepare (2.0 * rate); } },
    };

    const auto input = pluck (rate, (double) (std::size (changes) * blocksPerChange * blockLength) / rate, 0.3);

    CpuFeatures::forEachPath ([&] (const char* path) {
        Pellam fast, reference;
        for (auto* m : { &fast, &reference })
        {
            m->prepare (rate);
            m->setGain (0.5f);
            m->warmUp();
        }

        auto out = input;
        size_t start = 0;
        for (const auto& c : changes)
        {
            c.change (fast);
            c.change (reference);

            const auto length = (size_t) (blocksPerChange * blockLength);
            std::vector<float> expected (length), difference (length);
            for (size_t b = 0; b < length; b += blockLength)
            {
                fast.processBlock (out.data() + start + b, blockLength);
                for (size_t n = b; n < b + blockLength; ++n)
                {
                    expected[n] = referenceStep (reference, (double) input[start + n]);
                    difference[n] = out[start + n] - expected[n];
                }
            }

            EXPECT_GT (decibelsBelow (expected, difference), 100.0) << path << ", after " << c.what;
            start += length;
        }
    });
}

TEST (PellamLutSolver, EqualsTheBlendOfFourSeparateLookupsToTheBit)
{
    // The solver's lookup handles both axes and both ports at once; it must
    // still round exactly as interpolateBilinear does, edges included.
    Pellam model;
    auto& s = model.solver;
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    const double queries[][2] = {
        { 0.0, 0.0 },
        { 0.1, 0.3 },
        { 1.07, 29.96 },
        { 12.35, 17.77 },
        { 29.95, 29.99 },
        { 30.0, 30.0 },
        { 31.0, 5.0 },
        { -1.0, 40.0 },
        { -0.0, 2.2 },
        { nan, 3.0 },
        { 4.0, nan },
        { inf, -inf },
        { 1e300, 0.05 },
        { 0.1 + 1e-12, 0.2 - 1e-12 },
    };

    for (const auto rate : { lowSetRate, 200000.0, 1536000.0, 3072000.0 })
    {
        s.sampleRate = rate;

        // The solver blends the tables once per rate and then interpolates
        // the blend: blend first here too.
        const auto w = 1.0 - (rate - lowSetRate) / setRateSpan;
        auto blend = [w] (const std::vector<std::vector<double>>& low, const std::vector<std::vector<double>>& high) {
            auto table = low;
            for (size_t r = 0; r < table.size(); ++r)
                for (size_t c = 0; c < table[r].size(); ++c)
                    table[r][c] = w * low[r][c] + (1.0 - w) * high[r][c];
            return table;
        };
        const std::vector<std::vector<double>> blended[] = { blend (s.lowPort0, s.highPort0), blend (s.lowPort1, s.highPort1) };

        for (const auto& q : queries)
        {
            Eigen::MatrixXd p (2, 1), i = Eigen::MatrixXd::Zero (2, 1);
            p << q[0], q[1];
            s.solve (p, Eigen::MatrixXd(), Eigen::MatrixXd(), i);

            for (int port = 0; port < 2; ++port)
            {
                const auto expected = interpolateBilinear (q[0], q[1], s.xs, s.ys, blended[port]);
                EXPECT_EQ (std::memcmp (&i (port), &expected, sizeof (double)), 0)
                    << "port " << port << " at (" << q[0] << ", " << q[1] << ") V, " << rate << " Hz: "
                    << i (port) << " against " << expected;
            }
        }
    }

    s.sampleRate = lowSetRate;
}
