// Device laws pinned to numbers worked out away from this code base.
//
// Each row is one device at one operating point with the currents flowing
// INTO the device through each port (A); a model returns their negatives. The
// numbers were computed with mpmath at 40 significant digits and rounded to 17,
// from the published laws and constants:
//
//   softplus(z) = ln(1 + e^z) (z itself from 100 on)
//   knee(v; t, k, R) = 0 below t - k, (v - t) / R above t + k,
//                      (v - t + k)^2 / (4 k R) in between
//
//   diode pair   I   = 8e-14 (e^(v / 0.052) - e^(-v / 0.026))
//
//   triode       mu 100, ex 1.4, kg1 1060, kp 600, kvb 300 V^2
//                Ig  = knee(Vgk; 0.35, 0.5, 1300)
//                h   = sqrt(kvb + Vpk^2), E1 = Vpk / kp softplus(kp (1/mu + Vgk / h))
//                Ia  = 2 E1^ex / kg1 for E1 >= 0, else 0
//
//   6L6 pentode  mu 8.7, kp 48, ex 1.35, kg1 1460, kg2 4500, kvb 12 V
//                Ig1 = knee(Vg1; 13, 3, 6000)
//                Ig2 = (Vg2 / mu + Vg1)^ex / kg2 when the base is >= 0, else 0
//                E1  = Vg2 / kp softplus(kp (1/mu + Vg1 / Vg2))
//                Ip  = E1^ex / kg1 atan(Vp / kvb) for E1 > 0, else 0
//
// The script, to reproduce or extend the table:
//
//   from mpmath import mp, mpf, exp, log, sqrt, atan
//   mp.dps = 40
//   softplus = lambda z: z if z >= 100 else log(1 + exp(z))
//   def knee(v, t, k, r):
//       if v < t - k: return mpf(0)
//       if v > t + k: return (v - t) / r
//       return (v - t + k) ** 2 / (4 * k * r)
//   def diode(v):
//       return mpf('8e-14') * (exp(v / mpf('0.052')) - exp(-v / mpf('0.026')))
//   def triode(vgk, vpk, mu=100, ex=mpf('1.4'), kg1=1060, kp=600, kvb=300):
//       h = sqrt(kvb + vpk ** 2)
//       e1 = vpk / kp * softplus(kp * (mpf(1) / mu + vgk / h))
//       return knee(vgk, mpf('0.35'), mpf('0.5'), 1300), (2 * e1 ** ex / kg1 if e1 >= 0 else mpf(0))
//   def pentode(vg1, vg2, vp, mu=mpf('8.7'), kp=48, ex=mpf('1.35'), kg1=1460, kg2=4500, kvb=12):
//       c = vg2 / mu + vg1
//       ig2 = c ** ex / kg2 if c >= 0 else mpf(0)
//       e1 = vg2 / kp * softplus(kp * (1 / mu + vg1 / vg2))
//       ip = e1 ** ex / kg1 * atan(vp / kvb) if e1 > 0 else mpf(0)
//       return knee(vg1, 13, 3, 6000), ig2, ip
//   print(mp.nstr(triode(mpf('-1.5'), mpf('250'))[1], 17))   # and so on, per row
//
// The operating points are chosen so that every constant moves some current:
// low plate voltages for the triode's kvb, a plate below the pentode's knee for
// its kvb, grids in and above each knee, cut-off and reversed electrodes.

#include <circuit/Nonlinearity.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Matrix = Eigen::MatrixXd;

enum class Device
{
    diodePair,
    triode,
    pentode6l6,
    none
};

struct Model
{
    std::string name;
    std::unique_ptr<Nonlinearity> model;
    int numPorts;
};

/** Every model built from the device, each holding one or more of it. */
std::vector<Model> modelsOf (Device device)
{
    std::vector<Model> models;

    switch (device)
    {
        case Device::diodePair:
            models.push_back ({ "diodes", std::make_unique<TripleDiodeNonlinearity>(), TripleDiodeNonlinearity::numPorts });
            break;
        case Device::triode:
            models.push_back ({ "1 triode", std::make_unique<SingleTriodeNonlinearity>(), SingleTriodeNonlinearity::numPorts });
            models.push_back ({ "2 triodes", std::make_unique<DoubleTriodeNonlinearity>(), DoubleTriodeNonlinearity::numPorts });
            models.push_back ({ "3 triodes", std::make_unique<TripleTriodeNonlinearity>(), TripleTriodeNonlinearity::numPorts });
            models.push_back ({ "4 triodes", std::make_unique<QuadTriodeNonlinearity>(), QuadTriodeNonlinearity::numPorts });
            break;
        case Device::pentode6l6:
            models.push_back ({ "2 6L6", std::make_unique<Double6l6Nonlinearity>(), Double6l6Nonlinearity::numPorts });
            break;
        case Device::none:
            models.push_back ({ "no device", std::make_unique<DefaultNonlinearity>(), 3 });
            break;
    }

    return models;
}

struct LawRow
{
    Device device;
    const char* point;
    std::vector<double> volts; // one device's ports
    std::vector<double> amps;  // into the device, same ports
};

// clang-format off
const std::vector<LawRow> lawTable {
    // Diode pair: v across the port, I through it.
    { Device::diodePair, "pair just conducting",      { 0.45 },  { 4.5857209004460976e-10 } },
    { Device::diodePair, "pair conducting",           { 0.8 },   { 3.8418778685668677e-7 } },
    { Device::diodePair, "pair hard on",              { 1.1 },   { 1.2305199031743002e-4 } },
    { Device::diodePair, "single diode leaking",      { -0.3 },  { -8.2069190472830861e-9 } },
    { Device::diodePair, "single diode on",           { -0.62 }, { -1.816950170339789e-3 } },

    // Triode: (Vgk, Vpk) -> (Ig, Ia).
    { Device::triode, "class A",                      { -1.5, 250.0 }, { 0.0, 1.9918738868462231e-3 } },
    { Device::triode, "towards cut-off",              { -4.0, 300.0 }, { 0.0, 4.044399946339653e-5 } },
    { Device::triode, "deep cut-off",                 { -8.0, 200.0 }, { 0.0, 5.2233440708608232e-15 } },
    { Device::triode, "grid at the cathode",          { 0.0, 100.0 },  { 8.6538461538461538e-6, 1.8878824670408843e-3 } },
    { Device::triode, "plate at 10 V",                { -0.5, 10.0 },  { 0.0, 2.0614100663267049e-11 } },
    { Device::triode, "grid in its knee, plate low",  { 0.5, 20.0 },   { 1.625e-4, 8.7576126494031761e-4 } },
    { Device::triode, "grid conducting",              { 1.2, 150.0 },  { 6.5384615384615385e-4, 7.5482846112631811e-3 } },
    { Device::triode, "plate reversed",               { -1.0, -20.0 }, { 0.0, 0.0 } },

    // 6L6: (Vg1, Vg2, Vp) -> (Ig1, Ig2, Ip).
    { Device::pentode6l6, "class AB idle",            { -20.0, 400.0, 350.0 }, { 0.0, 1.8050236146458283e-2, 8.7091305037192148e-2 } },
    { Device::pentode6l6, "near cut-off",             { -35.0, 400.0, 420.0 }, { 0.0, 5.642103475845091e-3, 3.3541375422824082e-2 } },
    { Device::pentode6l6, "plate below its knee",     { 0.0, 250.0, 30.0 },    { 0.0, 2.0684999126734288e-2, 7.5961544208698751e-2 } },
    { Device::pentode6l6, "grid in its knee",         { 14.0, 300.0, 200.0 },  { 2.2222222222222222e-4, 4.1911226661009545e-2, 1.9518611298101124e-1 } },
    { Device::pentode6l6, "grid conducting",          { 19.0, 250.0, 60.0 },   { 1.0e-3, 4.1041677383361847e-2, 1.7373556759518991e-1 } },
    { Device::pentode6l6, "screen cut off",           { -45.0, 300.0, 300.0 }, { 0.0, 0.0, 1.1421652612764382e-3 } },
    { Device::pentode6l6, "screen reversed",          { 20.0, -10.0, 100.0 },  { 1.1666666666666667e-3, 1.1707810651735487e-2, 0.0 } },
    { Device::pentode6l6, "plate reversed",           { -10.0, 300.0, -30.0 }, { 0.0, 1.6662837532096983e-2, -6.1546392037779818e-2 } },

    // No device: nothing flows whatever the voltages.
    { Device::none, "any voltages",                   { 0.3, -2.0, 7.0 }, { 0.0, 0.0, 0.0 } },
};
// clang-format on

TEST (DeviceLaws, CurrentsMatchTheLawsAtFixedOperatingPoints)
{
    // Double rounding in exp, log and pow stays far below this; a constant
    // off by even a part in a thousand moves some row far above it.
    constexpr double relativeTolerance = 1e-12;

    for (const auto& row : lawTable)
    {
        ASSERT_EQ (row.volts.size(), row.amps.size()) << row.point;
        const auto perDevice = static_cast<int> (row.volts.size());

        for (const auto& [name, model, numPorts] : modelsOf (row.device))
        {
            ASSERT_EQ (numPorts % perDevice, 0) << name;

            // Every device of a bank at the same point: each must give the row.
            Matrix v (numPorts, 1);
            for (int port = 0; port < numPorts; ++port)
                v (port, 0) = row.volts[(size_t) (port % perDevice)];

            Matrix i = Matrix::Constant (numPorts, 1, std::nan (""));
            Matrix J = Matrix::Zero (numPorts, numPorts);
            model->evaluate (v, i, J);

            for (int port = 0; port < numPorts; ++port)
            {
                const auto expected = -row.amps[(size_t) (port % perDevice)];
                const auto got = i (port, 0);

                if (expected == 0.0)
                    EXPECT_EQ (got, 0.0) << name << ", " << row.point << ", port " << port;
                else
                    EXPECT_NEAR (got, expected, relativeTolerance * std::abs (expected))
                        << name << ", " << row.point << ", port " << port;
            }
        }
    }
}
} // namespace
