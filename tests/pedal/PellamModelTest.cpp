// The pedal's circuit model: table lookups, the rate blend, the gain
// potentiometer and preparation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <pedal/model/Pellam.h>
#include <pedal/model/PellamNetlist.h>

namespace
{
using Table = std::vector<std::vector<double>>;

constexpr double lowSetRate = 44100.0;
constexpr double highSetRate = 1536000.0;

// Building a model widens about 2.9 MB of tables; share one where the test
// only reads.
Pellam& sharedModel()
{
    static Pellam model;
    return model;
}

// Runs n samples of value s and returns the last output, V.
float run (Pellam& model, int n, float s = 0.0f)
{
    float y = 0.0f;
    for (int k = 0; k < n; ++k)
        y = model.circuit->processSample ((double) s);
    return y;
}

Eigen::MatrixXd currentsAt (Pellam::LutSolver& solver, double p0, double p1)
{
    Eigen::MatrixXd p (2, 1), i = Eigen::MatrixXd::Zero (2, 1);
    p << p0, p1;
    solver.solve (p, Eigen::MatrixXd(), Eigen::MatrixXd(), i);
    return i;
}
} // namespace

//==============================================================================
TEST (InterpolateBilinear, IsExactForAPlaneAndClampsToTheGridEdge)
{
    // T[r][c] = 10 r + c on a 0..2 grid: bilinear interpolation reproduces a
    // plane exactly, so every in-range query has a closed-form answer.
    const std::vector<double> axis { 0.0, 1.0, 2.0 };
    const Table plane { { 0, 1, 2 }, { 10, 11, 12 }, { 20, 21, 22 } };
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    const struct
    {
        double x, y, expected;
    } cases[] = {
        { 0.5, 1.5, 6.5 },    // inside a cell
        { 1.0, 1.0, 11.0 },   // on a grid point
        { 2.0, 2.0, 22.0 },   // the far corner uses the last cell with weight 1
        { -3.0, -0.1, 0.0 },  // below both axes: the near corner
        { 7.0, 0.25, 20.25 }, // beyond the rows: the last row
        { 0.75, 99.0, 9.5 },  // beyond the columns: the last column
        { nan, 0.0, 20.0 },   // NaN is taken as the upper end
        { 0.0, nan, 2.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (interpolateBilinear (c.x, c.y, axis, axis, plane), c.expected)
            << "query (" << c.x << ", " << c.y << ")";
}

TEST (PellamLutSolver, OutOfRangeAndNaNVoltagesReadTheTableEdge)
{
    auto& s = sharedModel().solver;
    const auto& low0 = s.lowPort0;
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto last = s.xs.size() - 1;

    const struct
    {
        double x, y, expected;
        const char* what;
    } cases[] = {
        { -5.0, 2.0, low0[0][20], "below 0 V on port 0" },
        { 0.0, -1.0, low0[0][0], "below 0 V on port 1" },
        { 0.0, 45.0, low0[0][last], "above 30 V on port 1" },
        { 31.0, 31.0, low0[last][last], "above 30 V on both" },
        { 0.0, 30.0, low0[0][last], "exactly 30 V" },
        { 0.0, nan, low0[0][last], "NaN on port 1 reads 30 V" },
        { nan, 30.0, low0[last][last], "NaN on port 0 reads 30 V" },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (interpolateBilinear (c.x, c.y, s.xs, s.ys, low0), c.expected, 1e-6 * std::fabs (c.expected) + 1e-18)
            << c.what;
}

TEST (PellamLutSolver, BlendsTheTwoSetsLinearlyInSampleRate)
{
    Pellam::LutSolver& s = sharedModel().solver;
    const auto savedRate = s.sampleRate;

    // Grid points and points between them, all with the junction conducting.
    const double queries[][2] = { { 0.0, 0.6 }, { 0.0, 5.0 }, { 3.0, 12.35 }, { 1.07, 29.96 } };

    const struct
    {
        double rate, lowWeight;
    } rates[] = {
        { lowSetRate, 1.0 },
        { highSetRate, 0.0 },
        { 790050.0, 0.5 },       // half way between the two sets
        { 32000.0, 1.00811 },    // below the low set: extrapolates
        { 3072000.0, -1.02956 }, // above the high set: extrapolates
    };

    for (const auto& q : queries)
    {
        const auto low0 = interpolateBilinear (q[0], q[1], s.xs, s.ys, s.lowPort0);
        const auto low1 = interpolateBilinear (q[0], q[1], s.xs, s.ys, s.lowPort1);
        const auto high0 = interpolateBilinear (q[0], q[1], s.xs, s.ys, s.highPort0);
        const auto high1 = interpolateBilinear (q[0], q[1], s.xs, s.ys, s.highPort1);
        ASSERT_GT (high0, low0); // the sets differ, so the blend is visible

        for (const auto& r : rates)
        {
            s.sampleRate = r.rate;
            const auto i = currentsAt (s, q[0], q[1]);
            const auto w = r.lowWeight;
            const auto tolerance = 1e-5 * std::fabs (high1 - low1) + 1e-12 * std::fabs (low1);

            EXPECT_NEAR (i (0), w * low0 + (1 - w) * high0, 1e-5 * std::fabs (high0 - low0)) << r.rate << " Hz";
            EXPECT_NEAR (i (1), w * low1 + (1 - w) * high1, tolerance) << r.rate << " Hz";
        }

        s.sampleRate = lowSetRate;
        const auto atLow = currentsAt (s, q[0], q[1]);
        EXPECT_EQ (atLow (0), low0);
        EXPECT_EQ (atLow (1), low1);

        s.sampleRate = highSetRate;
        const auto atHigh = currentsAt (s, q[0], q[1]);
        EXPECT_EQ (atHigh (0), high0);
        EXPECT_EQ (atHigh (1), high1);
    }

    s.sampleRate = savedRate;
}

//==============================================================================
TEST (Pellam, FreshModelHasNoGainYetAndIsBuiltAtFullGain)
{
    Pellam model;
    EXPECT_EQ (model.gain, -1.0f);
    EXPECT_EQ (model.sampleRate, lowSetRate);
    EXPECT_EQ (model.solver.sampleRate, lowSetRate);
    EXPECT_EQ (model.circuit->customSolver, &model.solver);

    const auto& e = model.circuit->elements;
    ASSERT_EQ (e.size(), 27u);
    EXPECT_EQ (e[0].value, 1.0);
    EXPECT_EQ (e[1].value, 5001.0);

    // 16 nodes, 8 capacitors, 3 sources, 1 output, 2 transistor ports.
    EXPECT_EQ (model.circuit->A.rows(), 8);
    EXPECT_EQ (model.circuit->B.cols(), 3);
    EXPECT_EQ (model.circuit->K.rows(), 2);
    EXPECT_EQ (model.circuit->D.rows(), 1);
}

TEST (Pellam, PotentiometerLegsFollowThePosition)
{
    Pellam& model = sharedModel();
    const auto savedGain = model.gain;

    const struct
    {
        float g;
        double upper, lower;
    } cases[] = {
        { 0.0f, 5001.0, 1.0 },
        { 0.5f, 2501.0, 2501.0 },
        { 1.0f, 1.0, 5001.0 },
    };

    // The current tables were solved with one port matrix for every position:
    // the transistor must not see the potentiometer.
    const auto K = model.circuit->K;

    for (const auto& c : cases)
    {
        model.setGain (c.g);
        EXPECT_TRUE (model.circuit->K.isApprox (K, 1e-9)) << "g = " << c.g;
        EXPECT_EQ (model.gain, c.g);
        EXPECT_EQ (model.circuit->elements[PellamNetlist::upperLegIndex].value, c.upper) << "g = " << c.g;
        EXPECT_EQ (model.circuit->elements[PellamNetlist::lowerLegIndex].value, c.lower) << "g = " << c.g;
    }

    model.setGain (savedGain < 0.0f ? 1.0f : savedGain);
}

TEST (Pellam, APositionThatIsNoNumberLeavesThePotentiometerAlone)
{
    // A NaN leg would make every matrix of the re-stamp NaN, and with it the
    // state and every later sample.
    Pellam model;
    model.prepare (2 * lowSetRate);
    model.setGain (0.25f);
    const auto A = model.circuit->A;

    for (const auto g : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        model.setGain (g);
        EXPECT_EQ (model.gain, 0.25f) << g;
        EXPECT_EQ (model.circuit->elements[PellamNetlist::upperLegIndex].value, 3751.0) << g;
        EXPECT_EQ (model.circuit->A, A) << g;
    }

    EXPECT_TRUE (std::isfinite (run (model, 1000)));
}

TEST (Pellam, WiperScalesTheOutputAndAGainChangeKeepsTheState)
{
    // The potentiometer's total resistance never changes, so the node above it
    // sees the same load at every position and the wiper is a plain divider:
    // halving the position halves the output of the same signal exactly.
    constexpr double fs = 96000.0;
    constexpr int settle = 200000;
    constexpr int length = 2000;

    auto render = [&] (float g) {
        auto model = std::make_unique<Pellam>();
        model->prepare (fs);
        model->setGain (g);
        run (*model, settle);

        std::vector<float> out;
        for (int n = 0; n < length; ++n)
            out.push_back (model->circuit->processSample (0.05 * std::sin (2.0 * M_PI * 440.0 * n / fs)));
        return out;
    };

    const auto full = render (1.0f);
    const auto half = render (0.5f);

    double peak = 0.0;
    for (int n = 0; n < length; ++n)
    {
        peak = std::fmax (peak, std::fabs (full[(size_t) n]));
        EXPECT_NEAR (half[(size_t) n], full[(size_t) n] * (2501.0 / 5001.0), 1e-5 + 1e-5 * std::fabs (full[(size_t) n])) << "sample " << n;
    }
    EXPECT_GT (peak, 0.05); // the pedal amplifies the 50 mV input

    // A position change re-stamps the circuit but keeps its state: the next
    // output continues the settled signal instead of restarting from zero.
    Pellam model;
    model.prepare (fs);
    model.setGain (1.0f);
    run (model, settle);
    const auto stateBefore = model.circuit->x;
    model.setGain (0.25f);
    EXPECT_EQ (model.circuit->x, stateBefore);
}

TEST (Pellam, PrepareRediscretisesAndClearsTheState)
{
    Pellam model;
    const auto A = model.circuit->A;
    const auto K = model.circuit->K;

    run (model, 1000);
    ASSERT_GT (model.circuit->x.norm(), 0.0); // the supplies charge the capacitors

    model.prepare (lowSetRate);
    EXPECT_EQ (model.circuit->A, A);
    EXPECT_EQ (model.circuit->K, K);
    EXPECT_EQ (model.circuit->x, Eigen::MatrixXd::Zero (8, 1));

    model.prepare (4 * 48000.0);
    EXPECT_EQ (model.sampleRate, 192000.0);
    EXPECT_EQ (model.solver.sampleRate, 192000.0);
    EXPECT_EQ (model.circuit->sampleRate, 192000.0);
    EXPECT_NE (model.circuit->A, A);
    EXPECT_EQ (model.circuit->x, Eigen::MatrixXd::Zero (8, 1));
}

TEST (Pellam, SettlesAtABiasedOperatingPointWithNoOutputOffset)
{
    // From a cleared state the supplies charge the coupling capacitors. After
    // the processor's warm-up (64,000 samples, 1.45 s at 44.1 kHz) the
    // transistor sits at its bias point and only the slowest coupling network
    // (220 kOhm with 1 uF, 0.22 s) still leaves a small, decaying offset at the
    // output; a few seconds later it is gone.
    Pellam model;
    model.prepare (lowSetRate);
    model.setGain (0.5f);
    const auto afterWarmUp = run (model, 64000);

    const auto ib = model.circuit->i (0);
    EXPECT_GT (ib, 1e-7); // conducting: about 0.16 uA of base current
    EXPECT_LT (ib, 1e-6);
    EXPECT_NEAR (model.circuit->i (1), -201.0 * ib, 1e-3 * 201.0 * ib);
    EXPECT_LT (std::fabs (afterWarmUp), 0.05f);

    const auto later = run (model, 3 * 44100);
    EXPECT_LT (std::fabs (later), 1e-4f);
    EXPECT_NEAR (model.circuit->i (0), ib, 1e-3 * ib);
}

TEST (Pellam, ProcessBlockRunsInPlaceAndIgnoresEmptyCounts)
{
    Pellam model;
    model.prepare (lowSetRate);
    run (model, 5000);
    const auto state = model.circuit->x;

    float samples[3] = { 0.1f, -0.2f, 0.3f };
    model.processBlock (samples, 0);
    model.processBlock (samples, -4);
    EXPECT_EQ (samples[0], 0.1f);
    EXPECT_EQ (samples[2], 0.3f);
    EXPECT_EQ (model.circuit->x, state);

    // Same input, same state: the block and the per-sample loop agree exactly.
    Pellam twin;
    twin.prepare (lowSetRate);
    run (twin, 5000);
    model.processBlock (samples, 3);
    EXPECT_EQ (samples[0], twin.circuit->processSample ((double) 0.1f));
    EXPECT_EQ (samples[1], twin.circuit->processSample ((double) -0.2f));
    EXPECT_EQ (samples[2], twin.circuit->processSample ((double) 0.3f));
}
