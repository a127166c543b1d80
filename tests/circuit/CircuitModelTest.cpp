// From netlist to state-space model: element stamps checked through the
// circuit theory they must reproduce (dividers, trapezoidal companions,
// op-amp gain), the unknown-kind diagnostic, singular and degenerate systems,
// the valued-state extension, and what re-stamping keeps.

#include "CircuitFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>
#include <utility>
#include <vector>

namespace
{
using fixtures::element;
using Kind = CircuitElement::Kind;
using Matrix = Eigen::MatrixXd;

void expectSameModel (const Circuit& a, const Circuit& b)
{
    EXPECT_EQ (a.A, b.A);
    EXPECT_EQ (a.B, b.B);
    EXPECT_EQ (a.C, b.C);
    EXPECT_EQ (a.D, b.D);
    EXPECT_EQ (a.E, b.E);
    EXPECT_EQ (a.F, b.F);
    EXPECT_EQ (a.G, b.G);
    EXPECT_EQ (a.H, b.H);
    EXPECT_EQ (a.K, b.K);
}

TEST (CircuitModel, ResistorChainDividesWithSignedOutputs)
{
    // 9 V across 1k + 2k + 3k, the last leg to ground; outputs measure
    // V(3), V(2) - V(3) and, written the other way round, V(3) - V(2).
    const Circuit circuit ({ element (Kind::voltageSource, 9.0, { 1, 0 }),
                             element (Kind::resistor, 1000.0, { 1, 2 }),
                             element (Kind::resistor, 2000.0, { 2, 3 }),
                             element (Kind::resistor, 3000.0, { 3, 0 }),
                             element (Kind::output, 0.0, { 3, 0 }),
                             element (Kind::output, 0.0, { 2, 3 }),
                             element (Kind::output, 0.0, { 3, 2 }) },
                           44100.0, NonlinearityCode::defaultModel, 0, false);

    ASSERT_EQ (circuit.E.rows(), 3);
    ASSERT_EQ (circuit.E.cols(), 1);
    EXPECT_NEAR (circuit.E (0, 0), 3.0 / 6.0, 1e-12);
    EXPECT_NEAR (circuit.E (1, 0), 2.0 / 6.0, 1e-12);
    EXPECT_NEAR (circuit.E (2, 0), -2.0 / 6.0, 1e-12);
    EXPECT_EQ (circuit.x.size(), 0);
    EXPECT_EQ (circuit.A.size(), 0);
}

struct ReactiveCase
{
    const char* label;
    Kind kind;
    double value;      // F or H
    double resistance; // ohm, from the source to the element
    double sampleRate; // Hz
};

void PrintTo (const ReactiveCase& c, std::ostream* os) { *os << c.label; }

class ReactiveElement : public ::testing::TestWithParam<ReactiveCase>
{
};

TEST_P (ReactiveElement, IsTheTrapezoidalCompanionOfTheAnalogueElement)
{
    // Source -> R -> node 2 -> element -> ground, output at node 2.
    const auto& c = GetParam();
    const Circuit circuit ({ element (Kind::voltageSource, 0.0, { 1, 0 }),
                             element (Kind::resistor, c.resistance, { 1, 2 }),
                             element (c.kind, c.value, { 2, 0 }),
                             element (Kind::output, 0.0, { 2, 0 }) },
                           c.sampleRate, NonlinearityCode::defaultModel, 0, false);

    const auto T = 1.0 / c.sampleRate;
    const auto g = 1.0 / c.resistance;
    const auto isCapacitor = c.kind == Kind::capacitor;
    const auto companion = isCapacitor ? 2.0 * c.value / T : T / (2.0 * c.value); // S
    const auto z = isCapacitor ? 1.0 : -1.0;

    // The analogue pole (-1/RC or -R/L) through the bilinear map 2/T (z-1)/(z+1).
    const auto s = isCapacitor ? -1.0 / (c.resistance * c.value) : -c.resistance / c.value;
    const auto digitalPole = (1.0 + s * T / 2.0) / (1.0 - s * T / 2.0);

    ASSERT_EQ (circuit.A.rows(), 1);
    EXPECT_NEAR (circuit.A (0, 0), digitalPole, 1e-12) << c.label;

    // Node 2: (g + companion) V = g u + x, and the history updates as
    // x' = z (2 companion V - x).
    EXPECT_NEAR (circuit.D (0, 0), 1.0 / (g + companion), 1e-9 / (g + companion)) << c.label;
    EXPECT_NEAR (circuit.E (0, 0), g / (g + companion), 1e-12) << c.label;
    EXPECT_NEAR (circuit.B (0, 0), z * 2.0 * companion * g / (g + companion), 1e-12 * companion) << c.label;
    EXPECT_EQ (circuit.x, Matrix::Zero (1, 1));
}

INSTANTIATE_TEST_SUITE_P (Stamps, ReactiveElement,
                          ::testing::Values (ReactiveCase { "47 nF at 44.1 kHz (2C/T = 0.0041454 S)", Kind::capacitor, 4.7e-8, 1000.0, 44100.0 },
                                             ReactiveCase { "1 uF at 96 kHz", Kind::capacitor, 1e-6, 220.0, 96000.0 },
                                             ReactiveCase { "10 mH at 44.1 kHz", Kind::inductor, 0.01, 100.0, 44100.0 },
                                             ReactiveCase { "2 H at 8 kHz", Kind::inductor, 2.0, 4700.0, 8000.0 }));

TEST (CircuitModel, InvertingAmplifierHasItsFiniteGainClosedLoopValue)
{
    // u -> R1 -> node 2 (inverting input) -> Rf -> node 3 (output); the
    // non-inverting input is ground, Rin sits across the inputs.
    constexpr double r1 = 1000.0, rf = 10000.0, rin = 1e8, openLoop = 100000.0;
    const Circuit circuit ({ element (Kind::voltageSource, 0.0, { 1, 0 }),
                             element (Kind::resistor, r1, { 1, 2 }),
                             element (Kind::resistor, rf, { 2, 3 }),
                             element (Kind::amplifier, rin, { 2, 0, 3, 0 }),
                             element (Kind::output, 0.0, { 3, 0 }) },
                           44100.0, NonlinearityCode::defaultModel, 0, false);

    // KCL at node 2 with V3 = -A V2.
    const auto expected = -openLoop / r1 / (1.0 / r1 + 1.0 / rf + 1.0 / rin + openLoop / rf);
    EXPECT_NEAR (circuit.E (0, 0), expected, 1e-9);
    EXPECT_NEAR (circuit.E (0, 0), -9.9989, 1e-4);
}

TEST (CircuitModel, AmplifierOutputIsOpenLoopGainTimesItsInputDifference)
{
    // Two sources drive the inputs (a = 1, b = 2) directly; the output pair
    // (3, 4) floats on a load. Every solution has V3 - V4 = 1e5 (V2 - V1).
    const Circuit circuit ({ element (Kind::voltageSource, 0.0, { 1, 0 }),
                             element (Kind::voltageSource, 0.0, { 2, 0 }),
                             element (Kind::amplifier, 1e6, { 1, 2, 3, 4 }),
                             element (Kind::resistor, 10000.0, { 3, 4 }),
                             element (Kind::resistor, 10000.0, { 4, 0 }),
                             element (Kind::output, 0.0, { 3, 4 }),
                             element (Kind::output, 0.0, { 2, 1 }) },
                           44100.0, NonlinearityCode::defaultModel, 0, false);

    ASSERT_EQ (circuit.E.rows(), 2);
    ASSERT_EQ (circuit.E.cols(), 2);
    EXPECT_NEAR (circuit.E (1, 0), -1.0, 1e-12);
    EXPECT_NEAR (circuit.E (1, 1), 1.0, 1e-12);
    EXPECT_NEAR (circuit.E (0, 0), -100000.0, 1e-6);
    EXPECT_NEAR (circuit.E (0, 1), 100000.0, 1e-6);
}

TEST (CircuitModel, OneOhmSourceAndOutputPassTheInputThrough)
{
    Circuit circuit ({ element (Kind::resistor, 1.0, { 1, 0 }),
                       element (Kind::voltageSource, 0.0, { 1, 0 }),
                       element (Kind::output, 0.0, { 1, 0 }) },
                     44100.0, NonlinearityCode::defaultModel, 0, false);

    EXPECT_EQ (circuit.E, Matrix::Ones (1, 1));
    EXPECT_EQ (circuit.H.rows(), 0);
    EXPECT_EQ (circuit.H.cols(), 1);
    for (const Matrix* m : { &circuit.A, &circuit.B, &circuit.C, &circuit.D, &circuit.F, &circuit.G, &circuit.K, &circuit.x })
        EXPECT_EQ (m->size(), 0);

    // y keeps the double, the return value is its float.
    EXPECT_EQ (circuit.processSample (0.1), 0.1f);
    EXPECT_EQ (circuit.y (0, 0), 0.1);
}

TEST (CircuitModel, UnconnectedNodeFallsBackToThePseudoInverse)
{
    // Node 2 is never connected: S is singular, node 2 reads 0 V and the
    // rest of the circuit still divides correctly.
    Circuit circuit ({ element (Kind::voltageSource, 0.0, { 1, 0 }),
                       element (Kind::resistor, 1000.0, { 1, 3 }),
                       element (Kind::resistor, 1000.0, { 3, 0 }),
                       element (Kind::capacitor, 1e-6, { 3, 0 }),
                       element (Kind::output, 0.0, { 3, 0 }),
                       element (Kind::output, 0.0, { 2, 0 }) },
                     44100.0, NonlinearityCode::defaultModel, 0, false);

    EXPECT_EQ (circuit.N, 3);
    for (const Matrix* m : { &circuit.A, &circuit.B, &circuit.D, &circuit.E })
        EXPECT_TRUE (m->allFinite());
    EXPECT_EQ (circuit.E (1, 0), 0.0);
    EXPECT_EQ (circuit.D (1, 0), 0.0);

    float last = 0.0f;
    for (int n = 0; n < 5000; ++n)
        last = circuit.processSample (2.0);
    EXPECT_NEAR (last, 1.0, 1e-6); // the divider at DC
    EXPECT_EQ (circuit.y (1, 0), 0.0);
}

TEST (CircuitModel, UnknownKindsPrintKutOnEveryStampAndAreSkipped)
{
    auto netlist = fixtures::rcLowPass (1000.0, 1e-7);
    const Circuit reference (netlist, 44100.0, NonlinearityCode::defaultModel, 0, false);

    netlist.insert (netlist.begin() + 1, element (static_cast<Kind> (12), 5.0, { 1, 2 }));
    netlist.push_back (element (static_cast<Kind> (-1), 5.0, { 2, 1 }));

    ::testing::internal::CaptureStdout();
    Circuit circuit (netlist, 44100.0, NonlinearityCode::defaultModel, 0, false);
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "kut\nkut\n");

    ::testing::internal::CaptureStdout();
    circuit.stamp();
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "kut\nkut\n");

    expectSameModel (circuit, reference);

    // Their nodes still count: a node only an unknown element names is a gap.
    ::testing::internal::CaptureStdout();
    const Circuit widened ({ element (Kind::voltageSource, 1.0, { 1, 0 }),
                             element (Kind::resistor, 1.0, { 1, 0 }),
                             element (Kind::output, 0.0, { 1, 0 }),
                             element (static_cast<Kind> (12), 0.0, { 4 }) },
                           44100.0, NonlinearityCode::defaultModel, 0, false);
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "kut\n");
    EXPECT_EQ (widened.N, 4);
    EXPECT_NEAR (widened.E (0, 0), 1.0, 1e-12);
}

TEST (CircuitModel, CountsSourcesPortsAndIgnoredElements)
{
    const Circuit circuit ({ element (Kind::voltageSource, 0.0, { 1, 0 }),
                             element (Kind::resistor, 1000.0, { 1, 2 }),
                             element (Kind::voltageSource, 12.0, { 3, 0 }),
                             element (Kind::ignored, 3.0, {}),
                             element (Kind::resistor, 1000.0, { 3, 2 }),
                             element (Kind::twoPortDevice, 0.0, { 2, 0, 3, 2 }),
                             element (Kind::onePortDevice, 0.0, { 2, 0 }),
                             element (Kind::voltageSource, -5.0, { 4, 0 }),
                             element (Kind::resistor, 1000.0, { 4, 2 }),
                             element (Kind::output, 0.0, { 2, 0 }) },
                           44100.0, NonlinearityCode::defaultModel, 0, false);

    EXPECT_EQ (circuit.nR, 3);
    EXPECT_EQ (circuit.nU, 3);
    EXPECT_EQ (circuit.nN, 3);
    EXPECT_EQ (circuit.n5, 1);
    EXPECT_EQ (circuit.N, 4);
    EXPECT_EQ (circuit.u, (Matrix (3, 1) << 0.0, 12.0, -5.0).finished());
    EXPECT_EQ (circuit.v, Matrix::Zero (3, 1));
    EXPECT_EQ (circuit.i, Matrix::Zero (3, 1));
    EXPECT_EQ (circuit.K.rows(), 3);
    EXPECT_EQ (circuit.H.cols(), 3);

    // The two one-port kinds are the same element.
    auto asKind9 = fixtures::diodeClipper (1000.0, 1e-7);
    auto asKind10 = asKind9;
    asKind10.back().kind = Kind::onePortDeviceAlt;
    expectSameModel (Circuit (asKind9, 48000.0, NonlinearityCode::tripleDiode, 0, false),
                     Circuit (asKind10, 48000.0, NonlinearityCode::tripleDiode, 0, false));
}

TEST (CircuitModel, NonlinearityCodesPickTheirModels)
{
    Circuit circuit (fixtures::diodeClipper (1000.0, 1e-7), 44100.0, NonlinearityCode::tripleDiode, 0, false);
    const auto& model = circuit.nonlinearity;

    const std::vector<std::pair<int, const std::type_info*>> codes {
        { NonlinearityCode::tripleDiode, &typeid (TripleDiodeNonlinearity) },
        { NonlinearityCode::singleTriode, &typeid (SingleTriodeNonlinearity) },
        { NonlinearityCode::doubleTriode, &typeid (DoubleTriodeNonlinearity) },
        { NonlinearityCode::tripleTriode, &typeid (TripleTriodeNonlinearity) },
        { NonlinearityCode::quadTriode, &typeid (QuadTriodeNonlinearity) },
        { NonlinearityCode::double6l6, &typeid (Double6l6Nonlinearity) },
        { 0, &typeid (DefaultNonlinearity) },
        { 1, &typeid (DefaultNonlinearity) },
        { -4, &typeid (DefaultNonlinearity) },
        { 8, &typeid (DefaultNonlinearity) },
    };

    for (const auto& [code, type] : codes)
    {
        circuit.setNonlinearity (code);
        ASSERT_NE (model, nullptr);
        EXPECT_EQ (typeid (*model), *type) << "code " << code;
    }
}

TEST (CircuitModel, ValuedStateExtensionMatchesItsHandSolution)
{
    // Source -> R -> node 2, valued-state element w from node 2 to ground.
    // Eliminating the extension's unknowns by hand gives, with
    // a = (2 w / T) w g / 400, a first-order section
    //   V2 = (x + a u) / (1 + a),  x' = ((a - 1) x - 2 a u) / (1 + a).
    constexpr double rate = 48000.0, resistance = 2000.0, w = 0.3;
    const Circuit circuit ({ element (Kind::voltageSource, 0.0, { 1, 0 }),
                             element (Kind::resistor, resistance, { 1, 2 }),
                             element (Kind::valuedState, w, { 2, 0 }),
                             element (Kind::output, 0.0, { 2, 0 }) },
                           rate, NonlinearityCode::defaultModel, 0, false);

    const auto a = (2.0 * rate * w) * w / resistance / 400.0;

    ASSERT_EQ (circuit.x.rows(), 1);
    ASSERT_EQ (circuit.A.rows(), 1);
    EXPECT_NEAR (circuit.A (0, 0), (a - 1.0) / (a + 1.0), 1e-12);
    EXPECT_NEAR (circuit.B (0, 0), -2.0 * a / (a + 1.0), 1e-12);
    EXPECT_NEAR (circuit.D (0, 0), 1.0 / (a + 1.0), 1e-12);
    EXPECT_NEAR (circuit.E (0, 0), a / (a + 1.0), 1e-12);
    EXPECT_EQ (circuit.K.rows(), 0);
    EXPECT_EQ (circuit.C.cols(), 0);
}

TEST (CircuitModel, RestampKeepsTheStateAndRestartsSourcesAndPorts)
{
    auto netlist = fixtures::diodeClipper (2200.0, 1e-8);
    netlist.front().value = 0.25; // the input source's netlist value
    Circuit circuit (netlist, 96000.0, NonlinearityCode::tripleDiode, 0, true);

    for (int n = 0; n < 200; ++n)
        circuit.processSample (2.0 * std::sin (0.05 * n));

    const Matrix state = circuit.x;
    const Matrix poleBefore = circuit.A;
    ASSERT_FALSE (state.isZero (0.0));
    ASSERT_FALSE (circuit.v.isZero (0.0));

    circuit.elements[1].value = 1000.0;
    circuit.stamp();

    EXPECT_EQ (circuit.x, state); // neither reset nor moved to the operating point
    EXPECT_NE (circuit.A, poleBefore);
    EXPECT_EQ (circuit.u, Matrix::Constant (1, 1, 0.25));
    EXPECT_EQ (circuit.v, Matrix::Zero (1, 1));
    EXPECT_EQ (circuit.i, Matrix::Zero (1, 1));
}

TEST (CircuitModel, NewRateRebuildsFromAnEmptyState)
{
    Circuit circuit (fixtures::pedalSizedNetlist(), 44100.0, NonlinearityCode::defaultModel, 0, false);
    fixtures::TwoPortStandInSolver solver;
    circuit.customSolver = &solver;

    for (int n = 0; n < 100; ++n)
        circuit.processSample (0.1 * std::sin (0.01 * n));
    ASSERT_FALSE (circuit.x.isZero (0.0));

    circuit.setSampleRate (176400.0);

    const Circuit fresh (fixtures::pedalSizedNetlist(), 176400.0, NonlinearityCode::defaultModel, 0, false);
    expectSameModel (circuit, fresh);
    EXPECT_EQ (circuit.T, 1.0 / 176400.0);
    EXPECT_EQ (circuit.x, Matrix::Zero (8, 1));
    EXPECT_EQ (circuit.customSolver, &solver);

    // The pedal-sized system: 8 states, 3 sources, 2 ports, 1 output.
    EXPECT_EQ (circuit.A.rows(), 8);
    EXPECT_EQ (circuit.B.cols(), 3);
    EXPECT_EQ (circuit.C.cols(), 2);
    EXPECT_EQ (circuit.D.rows(), 1);
    EXPECT_EQ (circuit.K.rows(), 2);
    EXPECT_EQ (circuit.u, (Matrix (3, 1) << 0.0, 24.381, 27.66).finished());
}

TEST (CircuitModel, DegenerateNetlistsRunWithoutFaults)
{
    // Everything between ground and ground: no node columns at all.
    Circuit grounded ({ element (Kind::voltageSource, 1.0, { 0, 0 }),
                        element (Kind::capacitor, 1e-6, { 0, 0 }),
                        element (Kind::output, 0.0, { 0, 0 }) },
                      44100.0, NonlinearityCode::defaultModel, 0, false);
    EXPECT_EQ (grounded.N, 0);
    EXPECT_EQ (grounded.x.rows(), 1);
    EXPECT_EQ (grounded.A.rows(), 1); // x always comes with its update
    EXPECT_EQ (grounded.processSample (0.5), 0.0f);
    EXPECT_TRUE (grounded.x.allFinite());

    // No output element: nothing to report, so the sample reads 0.
    Circuit silent ({ element (Kind::voltageSource, 0.0, { 1, 0 }), element (Kind::resistor, 10.0, { 1, 0 }) },
                    44100.0, NonlinearityCode::defaultModel, 0, false);
    EXPECT_EQ (silent.processSample (0.7), 0.0f);
    EXPECT_EQ (silent.y.size(), 0);

    // No source: the input has nowhere to go.
    Circuit sourceless ({ element (Kind::resistor, 10.0, { 1, 0 }), element (Kind::output, 0.0, { 1, 0 }) },
                        44100.0, NonlinearityCode::defaultModel, 0, false);
    EXPECT_EQ (sourceless.processSample (0.7), 0.0f);
}
} // namespace
