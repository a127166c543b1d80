// What one sample costs through the circuit, in nanoseconds per sample (one
// sample per iteration), and what a re-stamp costs.
//
// The pedal-sized step races two baselines, the same state-space equations on
// the same matrices written out as they read: once in dynamic-size Eigen (what
// a plain implementation costs) and once on copies in fixed-size Eigen types
// (what fixed sizes alone buy).
#include "CircuitFixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double oversampledRate = 176400.0; // 4x 44.1 kHz, a typical pedal setting
constexpr int signalLength = 4096;
constexpr double twoPi = 6.283185307179586;

/** A 220 Hz tone at the oversampled rate, looped by the benchmarks. */
std::vector<double> testSignal (double amplitude)
{
    std::vector<double> s (signalLength);
    for (int n = 0; n < signalLength; ++n)
        s[(size_t) n] = amplitude * std::sin (twoPi * 220.0 * n / oversampledRate);
    return s;
}

void runSamples (benchmark::State& state, Circuit& circuit, double amplitude)
{
    const auto signal = testSignal (amplitude);
    size_t n = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (circuit.processSample (signal[n]));
        n = (n + 1) % signal.size();
    }
    state.SetItemsProcessed (state.iterations());
}
} // namespace

static void BM_PedalSizedSample (benchmark::State& state)
{
    Circuit circuit (fixtures::pedalSizedNetlist(), oversampledRate, NonlinearityCode::defaultModel, 0, false);
    fixtures::TwoPortStandInSolver solver;
    circuit.customSolver = &solver;
    runSamples (state, circuit, 0.5);
}
BENCHMARK (BM_PedalSizedSample);

static void BM_PedalSizedSampleDynamicSizeBaseline (benchmark::State& state)
{
    Circuit circuit (fixtures::pedalSizedNetlist(), oversampledRate, NonlinearityCode::defaultModel, 0, false);
    fixtures::TwoPortStandInSolver solver;

    const Eigen::MatrixXd A = circuit.A, B = circuit.B, C = circuit.C, D = circuit.D, E = circuit.E;
    const Eigen::MatrixXd F = circuit.F, G = circuit.G, H = circuit.H, K = circuit.K;
    Eigen::MatrixXd x = Eigen::MatrixXd::Zero (A.rows(), 1), u = circuit.u;
    Eigen::MatrixXd p (G.rows(), 1), i = Eigen::MatrixXd::Zero (G.rows(), 1);
    Eigen::MatrixXd y (D.rows(), 1), next (A.rows(), 1);

    const auto signal = testSignal (0.5);
    size_t n = 0;
    for (auto _ : state)
    {
        u (0) = signal[n];
        p.noalias() = G * x;
        p.noalias() += H * u;
        solver.solve (p, K, x, i);
        y.noalias() = D * x;
        y.noalias() += E * u;
        y.noalias() += F * i;
        next.noalias() = A * x;
        next.noalias() += B * u;
        next.noalias() += C * i;
        x = next;
        benchmark::DoNotOptimize (static_cast<float> (y (0, 0)));
        n = (n + 1) % signal.size();
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_PedalSizedSampleDynamicSizeBaseline);

static void BM_PedalSizedSampleFixedSizeBaseline (benchmark::State& state)
{
    Circuit circuit (fixtures::pedalSizedNetlist(), oversampledRate, NonlinearityCode::defaultModel, 0, false);
    fixtures::TwoPortStandInSolver solver;

    using Mat88 = Eigen::Matrix<double, 8, 8>;
    using Mat83 = Eigen::Matrix<double, 8, 3>;
    using Mat82 = Eigen::Matrix<double, 8, 2>;
    const Mat88 A = circuit.A;
    const Mat83 B = circuit.B;
    const Mat82 C = circuit.C;
    const Eigen::Matrix<double, 1, 8> D = circuit.D;
    const Eigen::Matrix<double, 1, 3> E = circuit.E;
    const Eigen::Matrix<double, 1, 2> F = circuit.F;
    const Eigen::Matrix<double, 2, 8> G = circuit.G;
    const Eigen::Matrix<double, 2, 3> H = circuit.H;
    Eigen::Matrix<double, 8, 1> x = Eigen::Matrix<double, 8, 1>::Zero();
    Eigen::Matrix<double, 3, 1> u = circuit.u;

    // The solver interface takes dynamic matrices; keep those outside the loop.
    Eigen::MatrixXd p (2, 1), i = Eigen::MatrixXd::Zero (2, 1);

    const auto signal = testSignal (0.5);
    size_t n = 0;
    for (auto _ : state)
    {
        u (0) = signal[n];
        p.noalias() = G * x + H * u;
        solver.solve (p, circuit.K, circuit.x, i);
        const Eigen::Matrix<double, 2, 1> currents = i;
        const double y = (D * x + E * u + F * currents) (0, 0);
        x = A * x + B * u + C * currents;
        benchmark::DoNotOptimize (static_cast<float> (y));
        n = (n + 1) % signal.size();
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_PedalSizedSampleFixedSizeBaseline);

static void BM_DiodeClipperNewtonSample (benchmark::State& state)
{
    const auto mode = static_cast<int> (state.range (0));
    Circuit circuit (fixtures::diodeClipper (1000.0, 100e-9), oversampledRate, NonlinearityCode::tripleDiode, mode, false);
    runSamples (state, circuit, 3.0);
    state.SetLabel (mode == Circuit::dampedNewton ? "damped" : "plain");
}
BENCHMARK (BM_DiodeClipperNewtonSample)->Arg (0)->Arg (Circuit::dampedNewton);

static void BM_PedalSizedRestamp (benchmark::State& state)
{
    Circuit circuit (fixtures::pedalSizedNetlist(), oversampledRate, NonlinearityCode::defaultModel, 0, false);
    float g = 0.0f;
    for (auto _ : state)
    {
        // The gain potentiometer's two legs, as a gain change writes them.
        g = g >= 1.0f ? 0.0f : g + 0.01f;
        circuit.elements[0].value = (1.0f - g) * 5000.0f + 1.0f;
        circuit.elements[1].value = g * 5000.0f + 1.0f;
        circuit.stamp();
        benchmark::DoNotOptimize (circuit.A.data());
    }
}
BENCHMARK (BM_PedalSizedRestamp);
