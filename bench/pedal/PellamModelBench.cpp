// The pedal model's hot loop in nanoseconds per sample, at 384 kHz: x8
// oversampling of a 48 kHz host, the pedal's heaviest setting. The processor
// benchmark adds the oversampler and the block handling on top of this.
//
// Pellam::processBlock's own loop (BM_PellamBlock, each instruction set)
// races two baselines: the circuit's general per-sample step with the
// solver behind its interface (BM_PellamSample), and the model written out
// as it reads, in dynamic-size Eigen with four separate table lookups
// blended by rate (BM_PellamStraightforwardBaseline). The lookup alone races
// the same four lookups.
#include <benchmark/benchmark.h>

#include <kit/dsp/CpuFeatures.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <pedal/model/Pellam.h>

namespace
{
constexpr double oversampledRate = 384000.0;
constexpr int signalLength = 4096;
constexpr double twoPi = 6.283185307179586;

// Building a model widens about 2.9 MB of tables; the benchmarks share one.
// (The circuit points at the model's own solver, so the model stays put.)
Pellam& preparedModel()
{
    static Pellam model;
    static const bool prepared = [] {
        model.prepare (oversampledRate);
        model.setGain (0.5f);
        return true;
    }();
    static_cast<void> (prepared);
    return model;
}

/** Port voltages along a path through the conducting region of the tables,
    V: each step moves a little, as consecutive samples at a high rate do. */
std::vector<std::pair<double, double>> portVoltagePath()
{
    std::vector<std::pair<double, double>> path (signalLength);
    for (int n = 0; n < signalLength; ++n)
    {
        const auto phase = twoPi * n / signalLength;
        path[(size_t) n] = { 21.0 + 2.0 * std::sin (phase), 26.0 + 1.5 * std::sin (phase + 1.0) };
    }
    return path;
}
} // namespace

static void BM_PellamSample (benchmark::State& state)
{
    auto& model = preparedModel();
    std::vector<double> signal (signalLength);
    for (int n = 0; n < signalLength; ++n)
        signal[(size_t) n] = 0.1 * std::sin (twoPi * 220.0 * n / oversampledRate);

    size_t n = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (model.circuit->processSample (signal[n]));
        n = (n + 1) % signal.size();
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_PellamSample);

static void BM_PellamStraightforwardBaseline (benchmark::State& state)
{
    auto& model = preparedModel();
    const auto& c = *model.circuit;
    const auto& s = model.solver;
    const auto w = 1.0 - (s.sampleRate - Pellam::LutSolver::lowSetRate) / Pellam::LutSolver::setRateSpan;

    Eigen::MatrixXd x = c.x, u = c.u, p (2, 1), i (2, 1), y (1, 1), next (8, 1);
    std::vector<double> signal (signalLength);
    for (int n = 0; n < signalLength; ++n)
        signal[(size_t) n] = 0.1 * std::sin (twoPi * 220.0 * n / oversampledRate);

    size_t n = 0;
    for (auto _ : state)
    {
        u (0) = signal[n];
        p.noalias() = c.G * x;
        p.noalias() += c.H * u;
        i (0) = w * interpolateBilinear (p (0), p (1), s.xs, s.ys, s.lowPort0) + (1.0 - w) * interpolateBilinear (p (0), p (1), s.xs, s.ys, s.highPort0);
        i (1) = w * interpolateBilinear (p (0), p (1), s.xs, s.ys, s.lowPort1) + (1.0 - w) * interpolateBilinear (p (0), p (1), s.xs, s.ys, s.highPort1);
        y.noalias() = c.D * x;
        y.noalias() += c.E * u;
        y.noalias() += c.F * i;
        next.noalias() = c.A * x;
        next.noalias() += c.B * u;
        next.noalias() += c.C * i;
        x = next;
        benchmark::DoNotOptimize ((float) y (0, 0));
        n = (n + 1) % signal.size();
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_PellamStraightforwardBaseline);

// The same samples through Pellam::processBlock's own loop, 512 at a time,
// on each path (CpuFeatures.h); the per-sample loop above is its baseline.
static void runPellamBlock (benchmark::State& state)
{
    auto& model = preparedModel();
    constexpr int blockLength = 512;
    std::vector<float> signal (signalLength), block (blockLength);
    for (int n = 0; n < signalLength; ++n)
        signal[(size_t) n] = (float) (0.1 * std::sin (twoPi * 220.0 * n / oversampledRate));

    size_t start = 0;
    for (auto _ : state)
    {
        std::copy (signal.begin() + (long) start, signal.begin() + (long) start + blockLength, block.begin());
        model.processBlock (block.data(), blockLength);
        benchmark::DoNotOptimize (block.data());
        start = (start + blockLength) % signal.size();
    }
    state.SetItemsProcessed (state.iterations() * blockLength);
}

static void BM_PellamBlockPlain (benchmark::State& state)
{
    const CpuFeatures::ScopedPlainPath plain;
    runPellamBlock (state);
    state.SetLabel ("SSE2");
}
BENCHMARK (BM_PellamBlockPlain);

static void BM_PellamBlockWide (benchmark::State& state)
{
    if (! CpuFeatures::hasAvx2Fma())
        return state.SkipWithError ("AVX2 with FMA not available");

    runPellamBlock (state);
    state.SetLabel ("AVX2+FMA");
}
BENCHMARK (BM_PellamBlockWide);

static void BM_LutSolve (benchmark::State& state)
{
    auto& solver = preparedModel().solver;
    const auto path = portVoltagePath();
    Eigen::MatrixXd p (2, 1), i = Eigen::MatrixXd::Zero (2, 1);
    const Eigen::MatrixXd unused;

    size_t n = 0;
    for (auto _ : state)
    {
        p << path[n].first, path[n].second;
        solver.solve (p, unused, unused, i);
        benchmark::DoNotOptimize (i.data());
        n = (n + 1) % path.size();
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_LutSolve);

static void BM_LutSolveFourLookupsBaseline (benchmark::State& state)
{
    const auto& s = preparedModel().solver;
    const auto path = portVoltagePath();
    const auto w = 1.0 - (s.sampleRate - Pellam::LutSolver::lowSetRate) / Pellam::LutSolver::setRateSpan;
    double currents[2] = {};

    size_t n = 0;
    for (auto _ : state)
    {
        const auto [p0, p1] = path[n];
        currents[0] = w * interpolateBilinear (p0, p1, s.xs, s.ys, s.lowPort0) + (1.0 - w) * interpolateBilinear (p0, p1, s.xs, s.ys, s.highPort0);
        currents[1] = w * interpolateBilinear (p0, p1, s.xs, s.ys, s.lowPort1) + (1.0 - w) * interpolateBilinear (p0, p1, s.xs, s.ys, s.highPort1);
        benchmark::DoNotOptimize (currents);
        n = (n + 1) % path.size();
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_LutSolveFourLookupsBaseline);
