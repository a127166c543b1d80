/*
 * Builds the pedal's netlist as a vector of elements, appended in a fixed order through one local
 * helper so that each entry's index is stable. The order carries meaning: the potentiometer's two
 * legs must be entries 0 and 1, where upperLegIndex and lowerLegIndex point. The input source must
 * also come before the two supply sources, which matches the kernel's source layout (input first,
 * then the two supplies it keeps in packedSupplies).
 */
#include "PellamNetlist.h"

#include <cstdint>
#include <utility>

namespace PellamNetlist
{
namespace
{
// Short aliases keep the element table below readable.
constexpr auto resistor = CircuitElement::resistor;
constexpr auto capacitor = CircuitElement::capacitor;
constexpr auto voltageSource = CircuitElement::voltageSource;
constexpr auto output = CircuitElement::output;
constexpr auto amplifier = CircuitElement::amplifier;
constexpr auto twoPortDevice = CircuitElement::twoPortDevice;

// Supplies: bias reference at node 6 and collector supply at node 7, volts.
constexpr double biasSupplyVolts = 24.381;
constexpr double collectorSupplyVolts = 27.66;

// Input resistance of the feedback amplifier, ohms: high enough to draw no
// measurable current from the bias divider.
constexpr double amplifierInputOhms = 1e8;
}

std::vector<CircuitElement> make()
{
    std::vector<CircuitElement> netlist;
    // There is one add call per entry below, 27 in all, so the vector allocates once.
    netlist.reserve (27);

    // The node list is moved into the element and the element is moved into the netlist, so each
    // call copies no vector.
    auto add = [&netlist] (const char* name, CircuitElement::Kind kind, double value, std::vector<std::int32_t> nodes) {
        CircuitElement e;
        e.kind = kind;
        e.value = value;
        e.nodes = std::move (nodes);
        e.name = name;
        netlist.push_back (std::move (e));
    };

    // At position g = 1 the upper leg is (1 - 1) * 5000 + 1 = 1 ohm and the lower leg is 1 * 5000
    // + 1 = 5001 ohms. Moving these two lines changes which elements the leg indices name.
    add ("C8", resistor, upperLegOhms (1.0f), { 10, 11 });
    add ("C8", resistor, lowerLegOhms (1.0f), { 11, 0 });
    // The input source comes first among the sources, ahead of the two supplies added near the
    // end.
    add ("IN 2", voltageSource, 0.0, { 1, 0 });
    add ("R2", resistor, 4700.0, { 1, 2 });
    add ("C8", capacitor, 4.7e-8, { 2, 3 });
    add ("R bias", resistor, 1e6, { 3, 6 });
    add ("R bias", resistor, 1e5, { 5, 7 });
    // Each pair of nodes defines one port: (5, 3) is port 0 and (5, 4) is port 1.
    add ("Q2", twoPortDevice, 0.0, { 5, 3, 5, 4 });
    add ("R bias", resistor, 220000.0, { 4, 8 });
    add ("C8", capacitor, 1e-10, { 5, 8 });
    add ("Q2", amplifier, amplifierInputOhms, { 6, 5, 8, 0 });
    add ("C8", capacitor, 1e-6, { 4, 9 });
    add ("C8", resistor, 16700.0, { 9, 12 });
    add ("C8", capacitor, 1e-8, { 12, 10 });
    add ("C8", resistor, 2200.0, { 10, 13 });
    add ("C8", resistor, 167.0, { 13, 14 });
    add ("C8", capacitor, 4.7e-8, { 13, 14 });
    add ("C8", resistor, 21000.0, { 14, 0 });
    add ("C8", capacitor, 4.7e-7, { 14, 0 });
    add ("C8", resistor, 3900.0, { 14, 9 });
    add ("C8", resistor, 2620.0, { 9, 15 });
    add ("C8", resistor, 220.0, { 16, 0 });
    add ("C8", capacitor, 1e-7, { 15, 16 });
    add ("VR", voltageSource, biasSupplyVolts, { 6, 0 });
    add ("VC", voltageSource, collectorSupplyVolts, { 7, 0 });
    add ("C8", capacitor, 4.7e-6, { 8, 10 });
    add ("OUT 2", output, 0.0, { 11, 0 });

    return netlist;
}
}
