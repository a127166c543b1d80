// Running samples: the port-free and state-free paths, the Newton solve
// (plain, damped, iteration limit), the plug-in solver, and the DC operating
// point the steady-state step starts from.

#include "CircuitFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using fixtures::element;
using Kind = CircuitElement::Kind;
using Matrix = Eigen::MatrixXd;

constexpr double twoPi = 6.283185307179586;

/** Zero device that logs the first port voltage of every evaluation. */
class LoggingZeroDevice final : public DefaultNonlinearity
{
public:
    explicit LoggingZeroDevice (std::vector<double>& logTo) : log (logTo) {}

    void evaluate (const Matrix& v, Matrix& i, Matrix& J) const override
    {
        log.push_back (v (0, 0));
        DefaultNonlinearity::evaluate (v, i, J);
    }

    std::vector<double>& log;
};

/** One port with i(v) = v - atan(v): with p = 0 and K = 1 Newton solves
    atan(v) = 0, whose full steps overshoot from |v| > 1.39 and diverge. */
class ArctanDevice final : public Nonlinearity
{
public:
    explicit ArctanDevice (std::vector<double>& logTo) : log (logTo) {}

    void evaluate (const Matrix& v, Matrix& i, Matrix& J) const override
    {
        log.push_back (v (0, 0));
        i (0, 0) = v (0, 0) - std::atan (v (0, 0));
        J.resize (1, 1);
        J (0, 0) = 1.0 - 1.0 / (1.0 + v (0, 0) * v (0, 0));
    }

    /** The full Newton step on atan(v) = 0 from v. */
    static double fullStepFrom (double v) { return v - std::atan (v) * (1.0 + v * v); }

    std::vector<double>& log;
};

class FixedCurrentSolver final : public CustomSolver
{
public:
    void solve (const Matrix& p, const Matrix& K, const Matrix& x, Matrix& i) override
    {
        ++calls;
        seenP = &p;
        seenK = &K;
        seenX = &x;
        i.setConstant (current);
    }

    double current = 0.0; // A
    int calls = 0;
    const Matrix* seenP = nullptr;
    const Matrix* seenK = nullptr;
    const Matrix* seenX = nullptr;
};

/** Any one-port circuit serves the direct solves below, which bring their own p and K. */
Circuit onePortCircuit (int mode)
{
    return Circuit (fixtures::diodeClipper (1000.0, 1e-7), 44100.0, NonlinearityCode::defaultModel, mode, false);
}

//==============================================================================
TEST (CircuitSample, PortFreeCircuitRunsItsLinearModelOnly)
{
    std::vector<double> evaluations;
    Circuit circuit (fixtures::rcLowPass (1000.0, 1e-7), 44100.0, NonlinearityCode::defaultModel, 0, false);
    circuit.nonlinearity = std::make_unique<LoggingZeroDevice> (evaluations);

    // From rest, the first sample is the instantaneous divider E u.
    EXPECT_FLOAT_EQ (circuit.processSample (1.0), static_cast<float> (circuit.E (0, 0)));

    // A held input charges the capacitor to the input voltage.
    float out = 0.0f;
    for (int n = 0; n < 2000; ++n)
        out = circuit.processSample (1.0);
    EXPECT_NEAR (out, 1.0, 1e-6);
    EXPECT_TRUE (evaluations.empty());
}

struct StaticDiodeCase
{
    int solverMode;
    std::vector<double> inputs; // V, one per sample
};

std::vector<double> slowSine (double amplitude, int samples)
{
    std::vector<double> values;
    for (int n = 0; n < samples; ++n)
        values.push_back (amplitude * std::sin (twoPi * n / samples));
    return values;
}

void PrintTo (const StaticDiodeCase& c, std::ostream* os)
{
    *os << "solver mode " << c.solverMode << ", " << c.inputs.size() << " samples";
}

class StaticDiodeCircuit : public ::testing::TestWithParam<StaticDiodeCase>
{
};

TEST_P (StaticDiodeCircuit, SettlesOnKirchhoffsCurrentLawEverySample)
{
    // Source -> 1k -> diodes to ground, no capacitor: no state, the port
    // equation alone decides the node voltage.
    constexpr double resistance = 1000.0;
    Circuit circuit ({ element (Kind::voltageSource, 0.0, { 1, 0 }),
                       element (Kind::resistor, resistance, { 1, 2 }),
                       element (Kind::onePortDeviceAlt, 0.0, { 2, 0 }),
                       element (Kind::output, 0.0, { 2, 0 }) },
                     44100.0, NonlinearityCode::tripleDiode, GetParam().solverMode, false);
    const TripleDiodeNonlinearity diodes;

    for (const auto input : GetParam().inputs)
    {
        circuit.processSample (input);
        ASSERT_EQ (circuit.x.size(), 0);
        EXPECT_NEAR (circuit.p (0, 0), input, 1e-12); // H u: the port voltage without the diodes

        // The currents are the device's at the solved port voltage...
        const auto v = circuit.v (0, 0);
        Matrix current (1, 1), slope (1, 1);
        diodes.evaluate (circuit.v, current, slope);
        EXPECT_EQ (circuit.i (0, 0), current (0, 0));

        // ...what flows through the resistor is what the diodes take, and the
        // output node is the port, to within the Newton tolerance.
        ASSERT_NEAR ((input - v) / resistance, -current (0, 0), 1e-9) << input << " V in, " << v << " V at the port";
        EXPECT_NEAR (circuit.y (0, 0), v, circuit.tolerance);
    }
}

// Plain steps follow a signal sampled finely enough; damped steps also take
// jumps of several volts from one sample to the next.
INSTANTIATE_TEST_SUITE_P (NewtonModes, StaticDiodeCircuit,
                          ::testing::Values (StaticDiodeCase { 0, slowSine (3.0, 400) },
                                             StaticDiodeCase { Circuit::dampedNewton, slowSine (3.0, 400) },
                                             StaticDiodeCase { Circuit::dampedNewton, { 0.2, 3.0, -2.0, 10.0, 0.0, -0.3, -8.0 } }));

TEST (CircuitNewton, ZeroDeviceLandsOnThePredictionInTwoIterations)
{
    std::vector<double> evaluations;
    Circuit circuit (fixtures::diodeClipper (1000.0, 1e-7), 44100.0, NonlinearityCode::defaultModel, 0, false);
    circuit.nonlinearity = std::make_unique<LoggingZeroDevice> (evaluations);

    circuit.processSample (0.8);

    // M = -I: the first step moves v onto p, the second is zero and stops,
    // then the currents are taken once more at the answer.
    const auto p = circuit.p (0, 0);
    EXPECT_NE (p, 0.0);
    EXPECT_EQ (evaluations, (std::vector<double> { 0.0, p, p }));
    EXPECT_EQ (circuit.v (0, 0), p);
    EXPECT_EQ (circuit.i (0, 0), 0.0);
}

TEST (CircuitNewton, DampingHalvesRejectedStepsAndRestoresFullSteps)
{
    // From v = 5 the full step lands near -30.7 and a half step near -12.9,
    // both with a larger |atan v|; the quarter step is accepted.
    std::vector<double> evaluations;
    auto circuit = onePortCircuit (Circuit::dampedNewton);
    circuit.nonlinearity = std::make_unique<ArctanDevice> (evaluations);

    const Matrix p = Matrix::Zero (1, 1), K = Matrix::Ones (1, 1);
    Matrix v = Matrix::Constant (1, 1, 5.0), i = Matrix::Zero (1, 1);
    circuit.solveNonlinear (p, K, v, i);

    const auto start = 5.0;
    const auto step = start - ArctanDevice::fullStepFrom (start);
    const auto accepted = start - step / 4.0;

    ASSERT_GE (evaluations.size(), 8u);
    const std::vector<double> expected { start, start - step,                               // full step, rejected
                                         start, start - step / 2.0,                         // half, rejected
                                         start, accepted,                                   // quarter, accepted
                                         accepted, ArctanDevice::fullStepFrom (accepted) }; // full step again
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR (evaluations[k], expected[k], 1e-9 * std::abs (expected[k])) << "evaluation " << k;

    EXPECT_NEAR (v (0, 0), 0.0, 1e-6);
    EXPECT_EQ (i (0, 0), v (0, 0) - std::atan (v (0, 0)));
    EXPECT_EQ (evaluations.back(), v (0, 0));
}

TEST (CircuitNewton, PlainStepsAreTakenEvenWhenTheyOvershoot)
{
    std::vector<double> evaluations;
    auto circuit = onePortCircuit (0);
    circuit.nonlinearity = std::make_unique<ArctanDevice> (evaluations);
    circuit.maxIterations = 1;

    const Matrix p = Matrix::Zero (1, 1), K = Matrix::Ones (1, 1);
    Matrix v = Matrix::Constant (1, 1, 2.0), i = Matrix::Zero (1, 1);
    circuit.solveNonlinear (p, K, v, i);

    // One iteration, no residual check, then the final evaluation.
    const auto overshoot = ArctanDevice::fullStepFrom (2.0);
    ASSERT_EQ (evaluations.size(), 2u);
    EXPECT_EQ (evaluations[0], 2.0);
    EXPECT_NEAR (evaluations[1], overshoot, 1e-12);
    EXPECT_EQ (v (0, 0), evaluations[1]);
    EXPECT_EQ (i (0, 0), v (0, 0) - std::atan (v (0, 0)));
}

TEST (CircuitNewton, ZeroIterationsTakesTheCurrentsAtTheIncomingVoltage)
{
    std::vector<double> evaluations;
    auto circuit = onePortCircuit (Circuit::dampedNewton);
    circuit.nonlinearity = std::make_unique<ArctanDevice> (evaluations);
    circuit.maxIterations = 0;

    const Matrix p = Matrix::Constant (1, 1, 3.0), K = Matrix::Ones (1, 1);
    Matrix v = Matrix::Constant (1, 1, 0.5), i = Matrix::Zero (1, 1);
    circuit.solveNonlinear (p, K, v, i);

    EXPECT_EQ (evaluations, std::vector<double> { 0.5 });
    EXPECT_EQ (v (0, 0), 0.5);
    EXPECT_EQ (i (0, 0), 0.5 - std::atan (0.5));
}

TEST (CircuitNewton, PluginSolverReplacesTheDeviceModel)
{
    // 1 mA pushed into the capacitor node raises it by R * 1 mA at DC.
    constexpr double resistance = 1000.0, current = 1e-3;
    std::vector<double> evaluations;
    Circuit circuit (fixtures::diodeClipper (resistance, 1e-7), 44100.0, NonlinearityCode::tripleDiode, 0, false);
    circuit.nonlinearity = std::make_unique<LoggingZeroDevice> (evaluations);

    FixedCurrentSolver solver;
    solver.current = current;
    circuit.customSolver = &solver;

    float out = 0.0f;
    for (int n = 0; n < 3000; ++n)
        out = circuit.processSample (0.5);

    EXPECT_NEAR (out, 0.5 + resistance * current, 1e-6);
    EXPECT_EQ (solver.calls, 3000);
    EXPECT_EQ (solver.seenP, &circuit.p);
    EXPECT_EQ (solver.seenK, &circuit.K);
    EXPECT_EQ (solver.seenX, &circuit.x);
    EXPECT_TRUE (evaluations.empty());
    EXPECT_EQ (circuit.v, Matrix::Zero (1, 1)); // the plug-in answers currents only
    EXPECT_EQ (circuit.i, Matrix::Constant (1, 1, current));
}

//==============================================================================
TEST (CircuitSteadyState, LowPassStartsChargedToItsSource)
{
    constexpr double rate = 44100.0, capacitance = 4.7e-8, source = 1.5;
    Circuit circuit (fixtures::rcLowPass (1000.0, capacitance, source), rate, NonlinearityCode::defaultModel, 0, true);

    // The companion history of a capacitor held at u is (2C/T) u.
    ASSERT_EQ (circuit.x.rows(), 1);
    EXPECT_NEAR (circuit.x (0, 0), 2.0 * capacitance * rate * source, 1e-12 * circuit.x (0, 0));
    for (int n = 0; n < 100; ++n)
        ASSERT_NEAR (circuit.processSample (source), source, 1e-6) << "sample " << n;
    EXPECT_NEAR (circuit.y (0, 0), source, 1e-12);

    // A new rate starts again from the operating point at that rate.
    circuit.processSample (0.0);
    circuit.elements.front().value = 2.0;
    circuit.setSampleRate (2.0 * rate);
    EXPECT_NEAR (circuit.x (0, 0), 2.0 * capacitance * 2.0 * rate * 2.0, 1e-12 * circuit.x (0, 0));

    // Switched off, the state stays at rest.
    const Circuit cold (fixtures::rcLowPass (1000.0, capacitance, source), rate, NonlinearityCode::defaultModel, 0, false);
    EXPECT_EQ (cold.x, Matrix::Zero (1, 1));

    // Without reactive elements there is no state to place.
    const Circuit resistive ({ element (Kind::voltageSource, 1.0, { 1, 0 }),
                               element (Kind::resistor, 10.0, { 1, 0 }),
                               element (Kind::output, 0.0, { 1, 0 }) },
                             rate, NonlinearityCode::defaultModel, 0, true);
    EXPECT_EQ (resistive.x.size(), 0);
}

TEST (CircuitSteadyState, NonlinearOperatingPointIsAFixedPointOfTheUpdate)
{
    // A 1.5 V supply through 1k and the input through 10k meet at node 2,
    // which is clamped by the diodes and filtered by 100 nF.
    const std::vector<CircuitElement> netlist { element (Kind::voltageSource, 0.0, { 1, 0 }),
                                                element (Kind::resistor, 10000.0, { 1, 2 }),
                                                element (Kind::voltageSource, 1.5, { 3, 0 }),
                                                element (Kind::resistor, 1000.0, { 3, 2 }),
                                                element (Kind::capacitor, 1e-7, { 2, 0 }),
                                                element (Kind::onePortDevice, 0.0, { 2, 0 }),
                                                element (Kind::output, 0.0, { 2, 0 }) };

    for (const auto mode : { 0, Circuit::dampedNewton })
    {
        Circuit circuit (netlist, 48000.0, NonlinearityCode::tripleDiode, mode, true);
        const Matrix operatingPoint = circuit.x;
        const auto clamp = circuit.v (0, 0);
        EXPECT_GT (clamp, 0.6);
        EXPECT_LT (clamp, 1.5);

        for (int n = 0; n < 50; ++n)
            circuit.processSample (0.0);

        EXPECT_NEAR (circuit.x (0, 0), operatingPoint (0, 0), 1e-9 * std::abs (operatingPoint (0, 0))) << "mode " << mode;
        EXPECT_NEAR (circuit.y (0, 0), clamp, 1e-9) << "mode " << mode;
    }
}
//==============================================================================
struct StepCase
{
    std::string label;
    std::vector<CircuitElement> netlist;
};

void PrintTo (const StepCase& c, std::ostream* os) { *os << c.label; }

class SampleStep : public ::testing::TestWithParam<StepCase>
{
};

/** Entry-wise bound on the rounding of M z: a small multiple of |M| |z|. */
Matrix roundingBound (const Matrix& M, const Matrix& z)
{
    constexpr double relative = 1e-12;
    constexpr double smallest = 1e-15; // where every term is zero
    return relative * (M.cwiseAbs() * z.cwiseAbs()).array() + smallest;
}

void expectWithin (const Matrix& actual, const Matrix& expected, const Matrix& bound, const char* what, int n)
{
    ASSERT_EQ (actual.rows(), expected.rows()) << what;
    for (Eigen::Index r = 0; r < expected.rows(); ++r)
        EXPECT_NEAR (actual (r, 0), expected (r, 0), bound (r, 0)) << what << "[" << r << "] at sample " << n;
}

TEST_P (SampleStep, FollowsTheStateSpaceEquationsOnTheCircuitsOwnMatrices)
{
    // Each sample is checked against the equations evaluated afresh from the
    // x and u the circuit holds before it, so nothing the step carries from
    // one sample to the next can hide: not after the owner overwrites the
    // state or a supply, not after a re-stamp changes the matrices.
    constexpr int samples = 1200, ownerWritesState = 400, ownerWritesSupply = 600, valueChanges = 800;
    constexpr double rate = 176400.0;

    Circuit circuit (GetParam().netlist, rate, NonlinearityCode::defaultModel, 0, false);
    fixtures::TwoPortStandInSolver solver;
    circuit.customSolver = &solver;

    const auto numStacked = circuit.A.cols() + circuit.B.cols() + circuit.C.cols();
    Matrix previousStacked = Matrix::Zero (numStacked, 1);

    for (int n = 0; n < samples; ++n)
    {
        if (n == ownerWritesState)
            circuit.x = 0.5 * circuit.x + Matrix::Constant (circuit.x.rows(), 1, 1e-3);

        if (n == ownerWritesSupply)
            circuit.u (1, 0) *= 0.9;

        if (n == valueChanges)
        {
            circuit.elements[3].value *= 1.7; // R2
            circuit.stamp();
        }

        const auto input = 0.5 * std::sin (twoPi * 220.0 * n / rate);
        const Matrix x = circuit.x;
        Matrix u = circuit.u;
        u (0, 0) = input;

        const auto out = circuit.processSample (input);

        // The port voltages may reach the step as G (A x + B u + C i) formed
        // from the sample before, so their bound covers that product too.
        Matrix step (circuit.A.rows(), numStacked);
        step << circuit.A, circuit.B, circuit.C;
        const Matrix portBound = roundingBound (circuit.G, x) + roundingBound (circuit.H, u)
            + roundingBound (circuit.G.cwiseAbs() * step.cwiseAbs(), previousStacked);
        expectWithin (circuit.p, circuit.G * x + circuit.H * u, portBound, "p", n);

        // The currents are the solver's answer to those port voltages; the
        // output and the next state follow from them.
        const Matrix& i = circuit.i;
        Matrix answer = Matrix::Zero (2, 1);
        solver.solve (circuit.p, circuit.K, x, answer);
        EXPECT_EQ (i, answer) << "at sample " << n;

        Matrix stacked (numStacked, 1);
        stacked << x, u, i;
        expectWithin (circuit.y, circuit.D * x + circuit.E * u + circuit.F * i,
                      roundingBound (circuit.D, x) + roundingBound (circuit.E, u) + roundingBound (circuit.F, i), "y", n);
        expectWithin (circuit.x, step * stacked, roundingBound (step, stacked), "x", n);
        EXPECT_EQ (out, static_cast<float> (circuit.y (0, 0)));

        if (HasFailure())
            return;

        previousStacked = stacked;
    }
}

std::vector<StepCase> stepCases()
{
    auto withSecondOutput = fixtures::pedalSizedNetlist();
    withSecondOutput.push_back (element (Kind::output, 0.0, { 14, 0 }));

    return { { "pedal_sized", fixtures::pedalSizedNetlist() },
             { "pedal_sized_with_a_second_output", withSecondOutput } };
}

INSTANTIATE_TEST_SUITE_P (Circuits, SampleStep, ::testing::ValuesIn (stepCases()),
                          [] (const auto& testInfo) { return testInfo.param.label; });
} // namespace
