#pragma once

#include <vector>

#include <circuit/Circuit.h>

/*  The pedal's analogue circuit as a netlist, shared by the pedal model and by
    the generator of its current tables (which must see exactly the same port
    matrix K as the model that reads the tables).

    Nodes are 1-based, 0 is ground. The two-port "Q2" (entry 7) is the
    circuit's bipolar transistor seen from its collector, node 5: port 0 is
    V5 - V3 (collector to base) and port 1 is V5 - V4 (collector to emitter),
    so the base-emitter voltage is port 1 - port 0. The amplifier "Q2"
    (entry 10) holds node 5 at the bias supply through its feedback path.
*/
namespace PellamNetlist
{
/** Entries 0 and 1 are the two legs of the 5 kOhm gain potentiometer
    between node 10 and ground, wiper at node 11 (the output). */
constexpr int upperLegIndex = 0;
constexpr int lowerLegIndex = 1;

/** Track resistance of the gain potentiometer, ohms. */
constexpr float potentiometerOhms = 5000.0f;

/** Each leg keeps 1 ohm at its end stop, so neither leg ever shorts. */
constexpr float legEndOhms = 1.0f;

/** Upper leg (node 10 to the wiper) at position g in [0, 1], ohms. */
constexpr float upperLegOhms (float g) { return (1.0f - g) * potentiometerOhms + legEndOhms; }

/** Lower leg (wiper to ground) at position g in [0, 1], ohms. */
constexpr float lowerLegOhms (float g) { return g * potentiometerOhms + legEndOhms; }

/** The 27 entries in their fixed order; the potentiometer at g = 1. */
std::vector<CircuitElement> make();
} // namespace PellamNetlist
