#pragma once

// Small netlists shared by the circuit tests and benchmarks.

#include <circuit/Circuit.h>

#include <algorithm>
#include <vector>

namespace fixtures
{
using Kind = CircuitElement::Kind;

inline CircuitElement element (Kind kind, double value, std::vector<std::int32_t> nodes)
{
    return { kind, value, std::move (nodes), {} };
}

/** Input source at node 1, r (ohm) from node 1 to 2, c (farad) from node 2 to
    ground, output at node 2: a first-order low-pass. */
inline std::vector<CircuitElement> rcLowPass (double r, double c, double sourceValue = 0.0)
{
    return { element (Kind::voltageSource, sourceValue, { 1, 0 }),
             element (Kind::resistor, r, { 1, 2 }),
             element (Kind::capacitor, c, { 2, 0 }),
             element (Kind::output, 0.0, { 2, 0 }) };
}

/** The low-pass with a one-port device across the capacitor: a diode clipper
    when built with the triple-diode model. */
inline std::vector<CircuitElement> diodeClipper (double r, double c)
{
    auto netlist = rcLowPass (r, c);
    netlist.push_back (element (Kind::onePortDevice, 0.0, { 2, 0 }));
    return netlist;
}

/** A circuit the size of the gain pedal's: 16 nodes, 13 resistors, 8
    capacitors, 3 sources (input and two supplies), an amplifier and a
    two-port device, one output. */
inline std::vector<CircuitElement> pedalSizedNetlist()
{
    return { element (Kind::resistor, 1.0, { 10, 11 }),
             element (Kind::resistor, 5001.0, { 11, 0 }),
             element (Kind::voltageSource, 0.0, { 1, 0 }),
             element (Kind::resistor, 4700.0, { 1, 2 }),
             element (Kind::capacitor, 4.7e-8, { 2, 3 }),
             element (Kind::resistor, 1e6, { 3, 6 }),
             element (Kind::resistor, 1e5, { 5, 7 }),
             element (Kind::twoPortDevice, 0.0, { 5, 3, 5, 4 }),
             element (Kind::resistor, 220000.0, { 4, 8 }),
             element (Kind::capacitor, 1e-10, { 5, 8 }),
             element (Kind::amplifier, 1e8, { 6, 5, 8, 0 }),
             element (Kind::capacitor, 1e-6, { 4, 9 }),
             element (Kind::resistor, 16700.0, { 9, 12 }),
             element (Kind::capacitor, 1e-8, { 12, 10 }),
             element (Kind::resistor, 2200.0, { 10, 13 }),
             element (Kind::resistor, 167.0, { 13, 14 }),
             element (Kind::capacitor, 4.7e-8, { 13, 14 }),
             element (Kind::resistor, 21000.0, { 14, 0 }),
             element (Kind::capacitor, 4.7e-7, { 14, 0 }),
             element (Kind::resistor, 3900.0, { 14, 9 }),
             element (Kind::resistor, 2620.0, { 9, 15 }),
             element (Kind::resistor, 220.0, { 16, 0 }),
             element (Kind::capacitor, 1e-7, { 15, 16 }),
             element (Kind::voltageSource, 24.381, { 6, 0 }),
             element (Kind::voltageSource, 27.66, { 7, 0 }),
             element (Kind::capacitor, 4.7e-6, { 8, 10 }),
             element (Kind::output, 0.0, { 11, 0 }) };
}

/** A cheap stand-in for a table-driven two-port answer: port 1 draws about
    201 times the port-0 current, both growing with p1 - p0 like a transistor
    biased through its ports. Writes both currents, reads nothing else. */
class TwoPortStandInSolver final : public CustomSolver
{
public:
    /** Scale of the port-0 current, A/V^2. */
    static constexpr double transconductance = 1e-8;
    /** Port-1 current per unit of port-0 current. */
    static constexpr double currentRatio = -201.0;

    void solve (const Eigen::MatrixXd& p, const Eigen::MatrixXd&, const Eigen::MatrixXd&, Eigen::MatrixXd& i) override
    {
        const auto drive = std::max (0.0, p (1, 0) - p (0, 0));
        i (0, 0) = transconductance * drive * drive;
        i (1, 0) = currentRatio * i (0, 0);
    }
};
} // namespace fixtures
