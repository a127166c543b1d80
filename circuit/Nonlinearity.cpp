/*
 * Evaluates each device model: every evaluate() turns port voltages v into port currents i and
 * their Jacobian J, writing the negated device current as the circuit's nonlinear equations
 * expect. The four triode models all hand their work to evaluateTriodes, which pairs the
 * knee-shaped grid current with the softplus plate law per triode; the 6L6 pair does the same per
 * tube with grid, screen and plate currents. The softplus and logistic helpers keep the
 * exponentials in the plate laws from overflowing. The caller sizes i; the diode, triode and 6L6
 * models size J themselves.
 */
#include "Nonlinearity.h"

#include <cmath>
#include <cstdio>

namespace
{
/** Beyond this argument ln(1 + e^z) equals z in double precision. */
constexpr double softplusLinearFrom = 100.0;
} // namespace

double tubemath::softplus (double z)
{
    // Besides saving work, the cut-off keeps exp from overflowing to infinity for z above about
    // 709.
    if (z >= softplusLinearFrom)
        return z;

    return std::log1p (std::exp (z));
}

double tubemath::logistic (double z)
{
    // Exponentiate only non-positive arguments so that e^z cannot overflow.
    if (z >= 0.0)
        return 1.0 / (1.0 + std::exp (-z));

    // Here z < 0, so e lies in (0, 1) and the sum cannot overflow.
    const auto e = std::exp (z);
    return e / (1.0 + e);
}

//==============================================================================
void Nonlinearity::evaluate (const Eigen::MatrixXd&, Eigen::MatrixXd&, Eigen::MatrixXd&) const
{
    std::fputs ("Implement your own :(\n", stdout);
}

void DefaultNonlinearity::evaluate (const Eigen::MatrixXd&, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const
{
    // J keeps whatever size it arrived with; only its entries are cleared.
    i.setZero();
    J.setZero();
}

void TripleDiodeNonlinearity::evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const
{
    // Example: at v = 0.52 V, forward = e^10 ≈ 22026 and reverse = e^-20 is negligible, so i ≈
    // -8e-14 × 22026 ≈ -1.76 nA.
    const auto forward = std::exp (v (0, 0) / seriesPairVoltage); // the series pair conducts
    const auto reverse = std::exp (-v (0, 0) / thermalVoltage);   // the single diode conducts

    i (0, 0) = -saturationCurrent * (forward - reverse);
    // The resize comes before the write because J may arrive with any size; the single entry is
    // then set.
    J.resize (numPorts, numPorts);
    J (0, 0) = -saturationCurrent * (forward / seriesPairVoltage + reverse / thermalVoltage);
}

//==============================================================================
KneeCurrent KneeCurrent::at (double voltage, double threshold, double halfWidth, double resistance)
{
    if (voltage < threshold - halfWidth)
        return {};

    if (voltage > threshold + halfWidth)
        return { (voltage - threshold) / resistance, 1.0 / resistance };

    // Example with the triode's grid values (0.35 V, 0.5 V, 1300 ohm): at 0.85 V, intoKnee = 1,
    // current = 1 / 2600 A and slope = 1 / 1300 S, matching the straight branch at its start.
    const auto intoKnee = voltage - threshold + halfWidth;
    return { intoKnee * intoKnee / (4.0 * halfWidth * resistance), intoKnee / (2.0 * halfWidth * resistance) };
}

KneeCurrent TubeCurrentProvider::gridCurrent (double vgk) const
{
    return KneeCurrent::at (vgk, gridThreshold, gridKnee, gridResistance);
}

TubeCurrentProvider::PlateCurrent TubeCurrentProvider::plateCurrent (double vgk, double vpk) const
{
    // The model's plate current carries a fixed factor of two over Koren's form.
    constexpr double plateScale = 2.0;

    const auto h2 = kvb + vpk * vpk;
    const auto h = std::sqrt (h2);
    const auto l = kp * (1.0 / mu + vgk / h);
    const auto soft = tubemath::softplus (l);
    const auto e1 = vpk / kp * soft; // effective drive voltage, V

    PlateCurrent result;

    // For negative Vpk, e1 is negative and pow with a fractional exponent would give not-a-number,
    // so the current stays zero.
    if (e1 >= 0.0)
        result.current = plateScale * std::pow (e1, ex) / kg1;

    // At Vpk = 0, e1 is 0 and pow (0, ex - 1) is 0 for ex > 1, so both slopes come out zero.
    if (vpk >= 0.0)
    {
        const auto sigma = tubemath::logistic (l);
        const auto common = plateScale * ex * std::pow (e1, ex - 1.0) / kg1;
        result.byVgk = common * vpk * sigma / h;
        result.byVpk = common * (soft / kp - vgk * vpk * vpk * sigma / (h2 * h));
    }

    return result;
}

void TubeCurrentProvider::evaluateTriodes (int numTriodes, const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const
{
    // Zeroing the whole matrix leaves dIg/dVpk and every cross-triode entry at 0, since only three
    // entries per triode are written below.
    J.setZero (2 * numTriodes, 2 * numTriodes);

    for (int t = 0; t < numTriodes; ++t)
    {
        const auto a = 2 * t;
        const auto vgk = v (a, 0);
        const auto vpk = v (a + 1, 0);

        const auto grid = gridCurrent (vgk);
        const auto plate = plateCurrent (vgk, vpk);

        i (a, 0) = -grid.current;
        i (a + 1, 0) = -plate.current;

        J (a, a) = -grid.slope;
        J (a + 1, a) = -plate.byVgk;
        J (a + 1, a + 1) = -plate.byVpk;
    }
}

void SingleTriodeNonlinearity::evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const
{
    // Two ports per triode, so numPorts 2, 4, 6 and 8 give one to four triodes.
    evaluateTriodes (numPorts / 2, v, i, J);
}

void DoubleTriodeNonlinearity::evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const
{
    evaluateTriodes (numPorts / 2, v, i, J);
}

void TripleTriodeNonlinearity::evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const
{
    evaluateTriodes (numPorts / 2, v, i, J);
}

void QuadTriodeNonlinearity::evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const
{
    evaluateTriodes (numPorts / 2, v, i, J);
}

//==============================================================================
KneeCurrent PentodeCurrentProvider::gridCurrent (double vg1) const
{
    return KneeCurrent::at (vg1, gridThreshold, gridKnee, gridResistance);
}

PentodeCurrentProvider::ScreenCurrent PentodeCurrentProvider::screenCurrent (double vg1, double vg2) const
{
    const auto c = vg2 / mu + vg1; // effective grid voltage seen by the screen, V
    // This is c^ex; at c = 0 the log is minus infinity and the current comes out 0 rather than
    // not-a-number.
    const auto current = std::exp (ex * std::log (c)) / kg2;

    // A negative effective voltage gives log's not-a-number: the screen is cut off.
    if (std::isnan (current))
        return {};

    const auto slope = ex * std::pow (c, ex - 1.0) / kg2;
    // The Vg2 slope is the Vg1 slope over mu because c grows by 1 / mu per volt of Vg2.
    return { current, slope, slope / mu };
}

PentodeCurrentProvider::PlateCurrent PentodeCurrentProvider::plateCurrent (double vg1, double vg2, double vp) const
{
    // The law divides by the screen voltage. At exactly 0 V there is no
    // accelerating field, so the plate is taken as cut off, as it is below 0 V.
    if (vg2 == 0.0)
        return {};

    const auto d = kp * (1.0 / mu + vg1 / vg2);
    const auto soft = tubemath::softplus (d);
    const auto e1 = vg2 / kp * soft; // effective drive voltage, V

    // With positive kp the softplus is positive, so e1 ≤ 0 exactly when Vg2 < 0.
    if (e1 <= 0.0)
        return {};

    const auto sigma = tubemath::logistic (d);
    // Example with the 6L6's kvb of 12 V: at Vp = 12 V the knee factor is pi / 4, rising toward pi
    // / 2 at high plate voltage.
    const auto knee = std::atan (vp / kvb); // plate knee, rad
    const auto e1PowEx = std::pow (e1, ex);
    const auto slopeCommon = ex * std::pow (e1, ex - 1.0) * knee / kg1;

    PlateCurrent result;
    result.current = e1PowEx / kg1 * knee;
    result.byVg1 = slopeCommon * sigma;
    result.byVg2 = slopeCommon * (soft / kp - sigma * vg1 / vg2);
    // The derivative of atan (vp / kvb) is kvb / (kvb^2 + vp^2), scaled by the drive term.
    result.byVp = e1PowEx * kvb / ((kvb * kvb + vp * vp) * kg1);
    return result;
}

_6L6CurrentProvider::_6L6CurrentProvider()
{
    gridThreshold = 13.0;
    gridResistance = 6000.0;
    gridKnee = 3.0;
    mu = 8.7;
    kp = 48.0;
    ex = 1.35;
    kg1 = 1460.0;
    kg2 = 4500.0;
    kvb = 12.0;
}

void Double6l6Nonlinearity::evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const
{
    constexpr int portsPerTube = 3;
    // Each tube's block is lower-triangular: the grid depends on Vg1 only, the screen on Vg1 and
    // Vg2, and the plate on all three; entries between tubes stay zero.
    J.setZero (numPorts, numPorts);

    // b steps through the ports three at a time, so the two tubes start at ports 0 and 3.
    for (int b = 0; b < numPorts; b += portsPerTube)
    {
        const auto vg1 = v (b, 0);
        const auto vg2 = v (b + 1, 0);
        const auto vp = v (b + 2, 0);

        const auto grid = gridCurrent (vg1);
        const auto screen = screenCurrent (vg1, vg2);
        const auto plate = plateCurrent (vg1, vg2, vp);

        i (b, 0) = -grid.current;
        i (b + 1, 0) = -screen.current;
        i (b + 2, 0) = -plate.current;

        J (b, b) = -grid.slope;
        J (b + 1, b) = -screen.byVg1;
        J (b + 1, b + 1) = -screen.byVg2;
        J (b + 2, b) = -plate.byVg1;
        J (b + 2, b + 1) = -plate.byVg2;
        J (b + 2, b + 2) = -plate.byVp;
    }
}
