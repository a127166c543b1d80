// Solves the pedal's transistor against the rest of its circuit on a grid of
// predicted port voltages and writes the current tables the pedal model reads.
//
// The circuit's port equation is v = p + K i(v) (p: predicted port voltages,
// K: the circuit's port matrix at one sampling rate). Port 0 is V5 - V3 and
// port 1 is V5 - V4 (collector to base, collector to emitter), so the device
// sees Vbe = v1 - v0 and its currents are
//     i0 = Ib = (Is / beta) (exp (Vbe / (n Vt)) - 1)      (base current, drawn from node 3)
//     i1 = -(beta + 1) Ib                                  (emitter current, into node 4)
// Because i depends on Vbe alone, the two-port equation reduces to one
// monotonic scalar equation in Vbe, which is solved by bisection to the
// precision of a double.
//
// Output files (little-endian): an axis is a uint32 count and count float32
// values; a table is uint32 rows, uint32 columns and rows x columns float32
// values, row-major, entry [r][c] at port-0 voltage xs[r] and port-1 voltage ys[c].

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <circuit/Circuit.h>
#include <pedal/model/PellamNetlist.h>

namespace
{
// Grid of predicted port voltages: 0 to 30 V in 0.1 V steps on both axes,
// which covers the 27.66 V collector supply with headroom.
constexpr int gridPoints = 301;
constexpr double gridStepVolts = 0.1;

// The two rates the tables are solved at, Hz: the lowest host rate the pedal
// expects, and 32 x 48 kHz, beyond its highest oversampled rate.
constexpr double lowSetRate = 44100.0;
constexpr double highSetRate = 1536000.0;

// Small-signal silicon NPN at room temperature.
constexpr double boltzmann = 1.380649e-23;         // J/K
constexpr double electronCharge = 1.602176634e-19; // C
constexpr double junctionKelvin = 293.15;          // 20 degrees C
constexpr double emissionCoefficient = 1.0;        // ideal junction
constexpr double saturationAmps = 1.1435e-14;      // Is, fitted once to the pedal's measured currents
constexpr double currentGain = 200.0;              // beta, collector current over base current

constexpr double junctionVolts = emissionCoefficient * boltzmann * junctionKelvin / electronCharge; // n Vt, V

double baseCurrent (double vbe)
{
    return saturationAmps / currentGain * std::expm1 (vbe / junctionVolts);
}

/*  Solves Vbe = d + kEff Ib(Vbe) for the base current, where d = p1 - p0 and
        kEff is the circuit's resistance seen by the base current at Vbe
        (negative: the emitter resistor feeds back). With kEff < 0 the residual
        Vbe - d - kEff Ib(Vbe) rises monotonically and changes sign between 0 and d. */
double solveBaseCurrent (double d, double kEff)
{
    auto lo = std::fmin (d, 0.0);
    auto hi = std::fmax (d, 0.0);

    for (;;)
    {
        const auto mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi)
            break;

        if (mid - d - kEff * baseCurrent (mid) > 0.0)
            hi = mid;
        else
            lo = mid;
    }

    return baseCurrent (0.5 * (lo + hi));
}

std::vector<float> makeAxis()
{
    std::vector<float> axis;
    for (int k = 0; k < gridPoints; ++k)
        axis.push_back ((float) (k * gridStepVolts));
    return axis;
}

void putUint32 (std::ofstream& out, std::uint32_t value)
{
    const char bytes[4] = { (char) (value & 0xff), (char) ((value >> 8) & 0xff),
                            (char) ((value >> 16) & 0xff), (char) ((value >> 24) & 0xff) };
    out.write (bytes, sizeof (bytes));
}

void putFloat32 (std::ofstream& out, float value)
{
    std::uint32_t bits;
    static_assert (sizeof (bits) == sizeof (value), "float32 expected");
    std::memcpy (&bits, &value, sizeof (bits));
    putUint32 (out, bits);
}

bool writeAxis (const std::string& path, const std::vector<float>& axis)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    putUint32 (out, (std::uint32_t) axis.size());
    for (auto v : axis)
        putFloat32 (out, v);
    return (bool) out;
}

bool writeTable (const std::string& path, const std::vector<std::vector<float>>& table)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    putUint32 (out, (std::uint32_t) table.size());
    putUint32 (out, (std::uint32_t) table.front().size());
    for (const auto& row : table)
        for (auto v : row)
            putFloat32 (out, v);
    return (bool) out;
}

struct TableSet
{
    std::vector<std::vector<float>> port0, port1;
};

// Port matrix of the pedal's circuit discretised at this rate. It does not
// depend on the gain potentiometer: the amplifier holds the node it hangs
// from, so the transistor never sees it.
Eigen::MatrixXd portMatrix (double sampleRate)
{
    Circuit circuit (PellamNetlist::make(), sampleRate, NonlinearityCode::defaultModel, 0, false);
    return circuit.K;
}

// Resistance, ohms, that the circuit presents to the base current as seen
// at Vbe = v1 - v0, with the emitter carrying beta + 1 times the base current.
double effectiveResistance (const Eigen::MatrixXd& K)
{
    return (K (1, 0) - K (0, 0)) - (currentGain + 1.0) * (K (1, 1) - K (0, 1));
}

TableSet solveTables (const std::vector<float>& xs, const std::vector<float>& ys, double kEff)
{
    TableSet set;
    for (auto x : xs)
    {
        std::vector<float> row0, row1;
        for (auto y : ys)
        {
            const auto ib = solveBaseCurrent ((double) y - (double) x, kEff);
            row0.push_back ((float) ib);
            row1.push_back ((float) (-(currentGain + 1.0) * ib));
        }
        set.port0.push_back (std::move (row0));
        set.port1.push_back (std::move (row1));
    }

    return set;
}
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    const std::string folder = argv[1];
    const auto axis = makeAxis();

    // The scalar reduction needs a two-port circuit that opposes the base
    // current (kEff < 0); anything else means the netlist changed underneath us.
    std::vector<TableSet> sets;
    for (auto rate : { lowSetRate, highSetRate })
    {
        const auto K = portMatrix (rate);
        if (! (K.rows() == 2 && K.cols() == 2 && effectiveResistance (K) < 0.0))
        {
            std::fprintf (stderr, "unexpected port matrix at %g Hz\n", rate);
            return 1;
        }
        sets.push_back (solveTables (axis, axis, effectiveResistance (K)));
    }

    const auto& low = sets[0];
    const auto& high = sets[1];

    const bool ok = writeAxis (folder + "/pellam_xs.lut", axis)
        && writeAxis (folder + "/pellam_ys.lut", axis)
        && writeTable (folder + "/pellam_low_igs.lut", low.port0)
        && writeTable (folder + "/pellam_low_ips.lut", low.port1)
        && writeTable (folder + "/pellam_high_igs.lut", high.port0)
        && writeTable (folder + "/pellam_high_ips.lut", high.port1);

    if (! ok)
    {
        std::fprintf (stderr, "could not write the tables into %s\n", folder.c_str());
        return 1;
    }

    return 0;
}
