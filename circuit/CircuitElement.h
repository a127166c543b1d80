#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** One netlist entry: an element of some kind between numbered nodes.

    Nodes are 1-based; 0 is ground and has no column in the circuit's matrices.
    A node pair (a, b) measures V(a) - V(b). Values are in SI units (ohm, farad,
    henry, volt); the output, ignored and nonlinear kinds do not read theirs.
*/
struct CircuitElement
{
    /** Element kinds and the nodes each one reads. */
    enum Kind : std::int32_t
    {
        resistor = 0,          // (n0, n1), value in ohms
        capacitor = 1,         // (n0, n1), value in farads
        inductor = 2,          // (n0, n1), value in henries
        voltageSource = 3,     // (n0, n1), value in volts; the first one is the circuit input
        output = 4,            // (n0, n1), the first one is the circuit output
        ignored = 5,           // counted, stamps nothing
        amplifier = 6,         // input (n0, n1) with value ohms across it, output (n2, n3)
        twoPortDevice = 7,     // ports (n0, n1), (n2, n3)
        threePortDevice = 8,   // ports (n0, n1), (n2, n3), (n4, n5)
        onePortDevice = 9,     // port (n0, n1)
        onePortDeviceAlt = 10, // same as onePortDevice
        valuedState = 11       // (n0, n1); must follow every capacitor and inductor
    };

    std::int32_t kind = resistor;
    double value = 0.0;
    std::vector<std::int32_t> nodes;
    std::string name; // label only, nothing reads it
};
