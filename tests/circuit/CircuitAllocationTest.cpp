// The per-sample path runs on the audio thread at up to eight times the host
// rate, so once a stamp has sized everything it must not touch the heap; and
// a re-stamp after a value change runs there too.
// The counting allocator, and its check that it counts, are in tests/support.

#include "CircuitFixtures.h"

#include <AllocationCounter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

using TestSupport::allocationsDuring;

namespace
{
using fixtures::element;
using Kind = CircuitElement::Kind;


constexpr int samplesPerRun = 4000;
constexpr double twoPi = 6.283185307179586;

/** A guitar-like test signal: a 220 Hz tone with its fifth, at 4x 44.1 kHz. */
double testSignal (int n, double amplitude)
{
    const auto t = n / 176400.0;
    return amplitude * (0.7 * std::sin (twoPi * 220.0 * t) + 0.3 * std::sin (twoPi * 330.0 * t));
}

/** Common-cathode triode stage: 250 V through 100k to the plate, 1.5k and
    22 uF in the cathode, input straight to the grid through 1k. */
std::vector<CircuitElement> triodeStage()
{
    return { element (Kind::voltageSource, 0.0, { 1, 0 }),
             element (Kind::resistor, 1000.0, { 1, 2 }),
             element (Kind::voltageSource, 250.0, { 4, 0 }),
             element (Kind::resistor, 100000.0, { 4, 3 }),
             element (Kind::resistor, 1500.0, { 5, 0 }),
             element (Kind::capacitor, 22e-6, { 5, 0 }),
             element (Kind::capacitor, 1e-10, { 3, 2 }),
             element (Kind::twoPortDevice, 0.0, { 2, 5, 3, 5 }),
             element (Kind::output, 0.0, { 3, 0 }) };
}

struct AllocationCase
{
    std::string label;
    std::function<std::unique_ptr<Circuit>()> make;
    double amplitude; // V at the input
};

fixtures::TwoPortStandInSolver standInSolver;

std::vector<AllocationCase> allocationCases()
{
    return {
        { "pedal_sized_with_plugin_solver",
          [] {
              auto c = std::make_unique<Circuit> (fixtures::pedalSizedNetlist(), 176400.0, NonlinearityCode::defaultModel, 0, false);
              c->customSolver = &standInSolver;
              return c;
          },
          0.5 },
        { "pedal_sized_with_newton_on_no_device",
          [] { return std::make_unique<Circuit> (fixtures::pedalSizedNetlist(), 176400.0, NonlinearityCode::defaultModel, 0, false); },
          0.5 },
        { "diode_clipper_plain_newton",
          [] { return std::make_unique<Circuit> (fixtures::diodeClipper (2200.0, 1e-8), 176400.0, NonlinearityCode::tripleDiode, 0, false); },
          3.0 },
        { "diode_clipper_damped_newton",
          [] { return std::make_unique<Circuit> (fixtures::diodeClipper (2200.0, 1e-8), 176400.0, NonlinearityCode::tripleDiode, Circuit::dampedNewton, false); },
          3.0 },
        { "triode_stage_damped_newton",
          [] { return std::make_unique<Circuit> (triodeStage(), 176400.0, NonlinearityCode::singleTriode, Circuit::dampedNewton, true); },
          2.0 },
        { "rc_low_pass_without_ports",
          [] { return std::make_unique<Circuit> (fixtures::rcLowPass (1000.0, 1e-7), 176400.0, NonlinearityCode::defaultModel, 0, false); },
          1.0 },
    };
}

void PrintTo (const AllocationCase& c, std::ostream* os) { *os << c.label; }

class SampleLoop : public ::testing::TestWithParam<AllocationCase>
{
};

TEST_P (SampleLoop, AllocatesNothingAfterAStamp)
{
    const auto& c = GetParam();
    const auto circuit = c.make();
    int n = 0;
    double sum = 0.0;
    auto run = [&] {
        for (int k = 0; k < samplesPerRun; ++k, ++n)
            sum += circuit->processSample (testSignal (n, c.amplitude));
    };

    EXPECT_EQ (allocationsDuring (run), 0u) << "after construction";

    // A value change re-stamps on the audio thread (the pedal's gain knob), so
    // the re-stamp may not allocate either: construction sized everything.
    EXPECT_EQ (allocationsDuring ([&] {
                   circuit->elements[3].value *= 1.5;
                   circuit->stamp();
               }),
               0u);
    EXPECT_EQ (allocationsDuring (run), 0u) << "after a re-stamp";

    circuit->setSampleRate (352800.0);
    EXPECT_EQ (allocationsDuring (run), 0u) << "after a new rate";

    EXPECT_TRUE (std::isfinite (sum));
}

INSTANTIATE_TEST_SUITE_P (Circuits, SampleLoop, ::testing::ValuesIn (allocationCases()),
                          [] (const auto& testInfo) { return testInfo.param.label; });
} // namespace
