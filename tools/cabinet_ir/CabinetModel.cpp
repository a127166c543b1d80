#include "CabinetModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace cabinet_ir
{
namespace
{
constexpr double twoPi = 2.0 * pi;

// ---- air ------------------------------------------------------------------------
constexpr double speedOfSound = 343.0; // m/s at 20 degC

// ---- the 12-inch speaker (origin: its centre on the plane of the surround's
// outer rim; z points out of the cabinet towards the microphone) -------------------
constexpr double coneRadius = 0.125;        // m, outer edge of the cone proper
constexpr double voiceCoilRadius = 0.022;   // m, 1.75-inch coil: where the cone is driven
constexpr double dustCapRadius = 0.045;     // m, the cap covers the cone inside this radius
constexpr double dustCapDomeHeight = 0.015; // m, crown of the cap above its rim
constexpr double coneDepth = 0.05;          // m, depth of the cone's neck behind the surround plane
constexpr double surroundWidth = 0.015;     // m, half-roll surround outside the cone edge

// Cone breakup: a bending wave on a lossy line from the coil to the surround.
// Constant speed (membrane-like conical shell) puts the quarter-wave
// resonances of the 103 mm cone at about 2.7, 8 and 13 kHz.
constexpr double coneWaveSpeed = 1100.0;                    // m/s
constexpr double coneLossFactor = 0.08;                     // paper cone: loss factor eta of the wave number
constexpr double surroundReflection = 0.5;                  // stiff cloth edge reflects half the wave
constexpr double coneLength = coneRadius - voiceCoilRadius; // m, from the coil to the surround

// Moving masses. Above the neck's own resonance the cone no longer follows the
// coil: the cone's motion falls away while the motor pushes less mass and the
// coil, with the dust cap on its former, accelerates more (by up to
// (coil + cone) / coil). That is what makes a guitar speaker's centre bright
// close up and its outer cone dark.
constexpr double coilMass = 0.008;        // kg: coil, former and dust cap
constexpr double coneMass = 0.012;        // kg: paper cone and the surround's moving half
constexpr double coneDecoupling = 3000.0; // Hz: the neck's compliance against the cone's mass
constexpr double coneDecouplingQ = 1.2;   // lossy paper

// Dust cap on its glue joint to the coil former: base-excited mass-spring resonance.
constexpr double dustCapResonance = 5500.0; // Hz
constexpr double dustCapQ = 2.5;

// Motor and box: closed-box alignment of a 4x12 and the coil's inductance.
constexpr double boxResonance = 95.0;           // Hz, system resonance in the sealed box
constexpr double boxQ = 1.1;                    // total Q of the closed box
constexpr double coilInductanceCorner = 2500.0; // Hz, Re / (2 pi Le); eddy currents keep the lossy coil's corner high

// Axial standing waves inside the box (0.72 m wide and high, 0.33 m deep inside)
// load the back of the cone and show up as small ripples with long ring-out.
constexpr double boxInnerWidth = 0.72; // m
constexpr double boxInnerDepth = 0.33; // m
constexpr double widthModeGain = 0.12; // relative strength of the first width mode
constexpr double widthModeQ = 8.0;
constexpr double depthModeGain = -0.08; // the depth mode pushes against the cone
constexpr double depthModeQ = 10.0;

// ---- the cabinet and the floor ---------------------------------------------------
constexpr double speakerSpacing = 0.34;   // m between the centres of neighbouring speakers
constexpr double floorBelowCentre = 0.30; // m from the miked (lower) speaker's centre to the floor
constexpr double floorReflection = 0.85;  // hard floor, flat over the speaker's band

// The front, centred on the four speakers. On its casters the cabinet's lower
// edge stands 9 cm above the floor, so all four edges of the front release.
constexpr double frontWidth = 0.76;   // m
constexpr double frontHeight = 0.76;  // m
constexpr double cabinetDepth = 0.36; // m
constexpr double frontLeft = 0.5 * (speakerSpacing - frontWidth);
constexpr double frontBottom = 0.5 * (speakerSpacing - frontHeight);
constexpr int rimDirections = 256; // directions around each speaker to its front's rim

// ---- the microphone ------------------------------------------------------------
constexpr double capsuleAtGrille = 0.04;       // m from the surround plane when touching the grille
constexpr double micTravelBack = 0.30;         // m added at distance 1.0
constexpr double micTravelAcross = coneRadius; // position 1.0 sits over the cone's edge
constexpr double cardioidGradientShare = 0.5;  // cardioid: half pressure, half pressure gradient

// Capsule of a generic dynamic cardioid: diaphragm resonance at the bottom, a
// presence rise and the top-end roll-off of a heavy moving coil.
constexpr double capsuleLowCorner = 160.0; // Hz
constexpr double capsuleLowQ = 0.6;
constexpr double capsulePresence = 5000.0; // Hz
constexpr double capsulePresenceQ = 1.0;
constexpr double capsulePresenceDb = 6.0;
constexpr double capsuleHighCorner = 13000.0; // Hz
constexpr double capsuleHighQ = 0.8;

// Recording band: the model stops at 24 kHz, faded from 16 kHz so that
// truncating the spectrum cannot ring. The speaker is 50 dB down there already.
constexpr double bandFadeStart = 16000.0; // Hz
constexpr double bandEdge = 24000.0;      // Hz

// ---- the room ------------------------------------------------------------------
// A small isolation booth for a cabinet, lined with thick absorbers so that
// the close microphone's sound is the cabinet's: its reverberation has died
// away (60 dB) within 70 ms.
constexpr double roomVolume = 1.8 * 1.6 * 2.0;                            // m^3
constexpr double roomSurface = 2.0 * (1.8 * 1.6 + 1.8 * 2.0 + 1.6 * 2.0); // m^2
constexpr double roomReverbTime = 0.07;                                   // s, RT60
constexpr double roomFirstReflection = 0.004;                             // s after the direct sound: the nearest wall
constexpr double roomTailAttack = 0.001;                                  // s, the diffuse field builds up
constexpr double roomTailSpan = 0.75;                                     // share of the FFT frame the noise may fill (no wrap-around)
constexpr double cardioidDiffuseShare = 1.0 / 3.0;                        // a cardioid's random-incidence energy response
constexpr std::uint32_t roomSeed = 8800;                                  // one realisation of the diffuse field for every placement

// The cabinet's power over its front half space, from its far field: polar
// steps of the integral.
constexpr int powerPolarSteps = 90;

// ---- the mesh ------------------------------------------------------------------
constexpr double ringWidth = 0.004;       // m, radial step: a tenth of the shortest bending wave, a third of the shortest sound wave
constexpr double nearElementSize = 0.005; // m along a ring of the miked speaker
constexpr double farElementSize = 0.02;   // m for sources at least 0.3 m away
constexpr int minElementsPerRing = 6;

// ---- the processed set's voicing -----------------------------------------------
constexpr double voicingLowCut = 75.0; // Hz, tightens the closed-box bump
constexpr double voicingLowCutQ = 0.707;
constexpr double voicingBoxCut = 400.0; // Hz, cardboard "box" region
constexpr double voicingBoxCutQ = 1.0;
constexpr double voicingBoxCutDb = -4.0;
constexpr double voicingPresence = 2800.0; // Hz, pick attack
constexpr double voicingPresenceQ = 1.5;
constexpr double voicingPresenceDb = 2.0;
constexpr double voicingHighCut = 6500.0; // Hz, takes the fizz off the breakup
constexpr double voicingHighCutQ = 0.707;

double coneHeight (double radius)
{
    // Straight-sided cone from the coil (deepest) to the surround plane.
    return -coneDepth * (coneRadius - radius) / (coneRadius - voiceCoilRadius);
}

/** Axial velocity at a distance x along the cone from the coil, per unit coil
    velocity: forward wave plus its reflection at the surround, summed over all
    round trips (the coil is a velocity source, so nothing reflects there). */
Complex coneVelocity (double omega, double x)
{
    const Complex kappa = (omega / coneWaveSpeed) * Complex (1.0, -0.5 * coneLossFactor);
    const Complex j (0.0, 1.0);
    const Complex edgeEcho = surroundReflection * std::exp (-2.0 * j * kappa * coneLength);
    return (std::exp (-j * kappa * x) + edgeEcho * std::exp (j * kappa * x)) / (1.0 + edgeEcho);
}

/** Motion of a mass on a damped spring whose base is driven, per unit base
    motion: (s w0 / Q + w0^2) / (s^2 + s w0 / Q + w0^2). */
Complex transmissibility (Complex s, double w0, double q)
{
    return (s * (w0 / q) + w0 * w0) / (s * s + s * (w0 / q) + w0 * w0);
}

/** Bessel function J0 from the rational approximations of Abramowitz and
    Stegun (9.4.1 and 9.4.3), within 5e-8 everywhere: much faster than the
    standard library's, which the power integral would wait for. */
double besselJ0 (double x)
{
    x = std::abs (x);

    if (x <= 3.0)
    {
        const double y = (x / 3.0) * (x / 3.0);
        return 1.0 + y * (-2.2499997 + y * (1.2656208 + y * (-0.3163866 + y * (0.0444479 + y * (-0.0039444 + y * 0.0002100)))));
    }

    const double y = 3.0 / x;
    const double amplitude = 0.79788456
        + y * (-0.00000077 + y * (-0.00552740 + y * (-0.00009512 + y * (0.00137237 + y * (-0.00072805 + y * 0.00014476)))));
    const double phase = x - 0.78539816
        + y * (-0.04166397 + y * (-0.00003954 + y * (0.00262573 + y * (-0.00054125 + y * (-0.00029333 + y * 0.00013558)))));
    return amplitude * std::cos (phase) / std::sqrt (x);
}

/** A point source on a rigid sphere of radius a against the same source in an
    infinite baffle, at ka (Rayleigh's series in spherical Hankel functions
    h_n = j_n + i y_n, h_n' their derivatives):
      far on the source's axis  S = -(e^{ika} / 2(ka)^2) sum (2n + 1)(-i)^{n+1} / h_n'(ka)
      radiated power            P = sum (2n + 1) / |h_n'(ka)|^2 / 2(ka)^4
    Both are 1/2 for a small sphere (full space) and tend to 1 (half space)
    as it grows. S is returned for this model's e^{-jkR} convention, the
    complex conjugate of the series' e^{ikr}. */
struct RigidSphere
{
    Complex onAxis;
    double power;
};

RigidSphere rigidSphere (double ka)
{
    const Complex i (0.0, 1.0);
    const int terms = (int) ka + 25; // beyond n ~ ka the terms vanish fast

    // Upward recurrence h_{n+1} = (2n + 1) / x h_n - h_{n-1}, stable for the
    // growing y_n that dominates h_n where j_n is lost.
    Complex previous = -i * std::exp (i * ka) / ka;              // h_0
    Complex current = -std::exp (i * ka) * (ka + i) / (ka * ka); // h_1
    Complex axisSum = (-i) / (-current), turn = (-i) * (-i);     // n = 0: h_0' = -h_1
    double powerSum = 1.0 / std::norm (current);

    for (int n = 1; n <= terms; ++n)
    {
        const Complex next = (2.0 * n + 1.0) / ka * current - previous;
        const Complex derivative = previous - (n + 1.0) / ka * current; // h_n' = h_{n-1} - (n + 1) / x h_n
        axisSum += (2.0 * n + 1.0) * turn / derivative;
        powerSum += (2.0 * n + 1.0) / std::norm (derivative);
        turn *= -i;
        previous = current;
        current = next;
    }

    const Complex onAxis = -std::exp (i * ka) / (2.0 * ka * ka) * axisSum;
    return { std::conj (onAxis), powerSum / (2.0 * ka * ka * ka * ka) };
}

/** Distance from a point inside a rectangle to its edge, along (ux, uy). */
double distanceToRim (double x, double y, double ux, double uy, double left, double right, double bottom, double top)
{
    double d = std::numeric_limits<double>::infinity();

    if (ux > 0.0)
        d = std::min (d, (right - x) / ux);
    else if (ux < 0.0)
        d = std::min (d, (left - x) / ux);

    if (uy > 0.0)
        d = std::min (d, (top - y) / uy);
    else if (uy < 0.0)
        d = std::min (d, (bottom - y) / uy);

    return d;
}

/** Standard normal deviates from the fully specified mt19937 (the library's
    normal_distribution differs between standard libraries). */
class Gaussian
{
public:
    explicit Gaussian (std::uint32_t seed) : engine (seed) {}

    double next()
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }

        const double u1 = ((double) engine() + 0.5) / 4294967296.0;
        const double u2 = ((double) engine() + 0.5) / 4294967296.0;
        const double radius = std::sqrt (-2.0 * std::log (u1));
        spare = radius * std::sin (twoPi * u2);
        hasSpare = true;
        return radius * std::cos (twoPi * u2);
    }

private:
    std::mt19937 engine;
    double spare = 0.0;
    bool hasSpare = false;
};
} // namespace

CabinetModel::CabinetModel (double rate, int size, Scene sceneToMeasure)
    : sampleRate (rate), fftSize (size), scene (sceneToMeasure), numBins (size / 2 + 1)
{
    lastModelledBin = std::min (numBins - 1, (int) std::floor (bandEdge * fftSize / sampleRate));

    // Rings of one speaker, with their velocity bases: 0 = dust cap,
    // 1..n = cone rings, n + 1 = surround.
    const int coneRings = (int) std::ceil ((coneRadius - dustCapRadius) / ringWidth);
    const double coneRingStep = (coneRadius - dustCapRadius) / coneRings;
    numBases = coneRings + 2;

    const int capRings = (int) std::ceil (dustCapRadius / ringWidth);
    const double capStep = dustCapRadius / capRings;

    auto addRing = [this] (double inner, double outer, double z, double share, int basis) {
        rings.push_back ({ 0.5 * (inner + outer), z, pi * (outer * outer - inner * inner) * share, basis });
    };

    for (int r = 0; r < capRings; ++r)
    {
        const double inner = r * capStep, outer = (r + 1) * capStep;
        const double mid = 0.5 * (inner + outer) / dustCapRadius;
        addRing (inner, outer, coneHeight (dustCapRadius) + dustCapDomeHeight * (1.0 - mid * mid), 1.0, 0);
    }

    for (int r = 0; r < coneRings; ++r)
    {
        const double inner = dustCapRadius + r * coneRingStep, outer = inner + coneRingStep;
        addRing (inner, outer, coneHeight (0.5 * (inner + outer)), 1.0, r + 1);
    }

    // The half-roll moves with the cone at its inner edge and not at all at the
    // frame: a linear taper, in rings as fine as the cone's.
    const int surroundRings = std::max (1, (int) std::ceil (surroundWidth / ringWidth));
    const double surroundStep = surroundWidth / surroundRings;

    for (int r = 0; r < surroundRings; ++r)
    {
        const double inner = coneRadius + r * surroundStep, outer = inner + surroundStep;
        addRing (inner, outer, 0.0, 1.0 - (r + 0.5) / surroundRings, numBases - 1);
    }

    // The miked speaker, then the other three to the right of and above it,
    // and the mirror images of them all in the floor.
    std::vector<std::pair<double, double>> centres { { 0.0, 0.0 } };

    if (scene.neighbours)
        centres.insert (centres.end(), { { speakerSpacing, 0.0 }, { 0.0, speakerSpacing }, { speakerSpacing, speakerSpacing } });

    const double frontRight = frontLeft + frontWidth, frontTop = frontBottom + frontHeight;

    for (size_t i = 0; i < centres.size(); ++i)
    {
        const auto [x, y] = centres[i];
        addSpeaker (i == 0 ? nearMesh : farMesh, x, y, i == 0 ? nearElementSize : farElementSize, false);
        sources.push_back ({ x, y, 1.0, frontLeft, frontRight, frontBottom, frontTop, false });

        if (scene.floor)
        {
            addSpeaker (farMesh, x, y, farElementSize, true);
            const double mirror = -2.0 * floorBelowCentre;
            sources.push_back ({ x, mirror - y, floorReflection, frontLeft, frontRight, mirror - frontTop, mirror - frontBottom, true });
        }
    }

    basisAcceleration.assign ((size_t) numBases, std::vector<Complex> ((size_t) numBins));
    grazing.assign ((size_t) numBins, Complex {});
    frontStep.assign ((size_t) numBins, Complex (1.0, 0.0));
    frontPowerStep.assign ((size_t) numBins, 1.0);

    // The cabinet as the rigid sphere of its volume, for its release into
    // full space below the baffle step.
    const double sphereRadius = std::cbrt (3.0 * frontWidth * frontHeight * cabinetDepth / (4.0 * pi));
    chain.assign ((size_t) numBins, Complex {});

    const double widthMode = speedOfSound / (2.0 * boxInnerWidth);
    const double depthMode = speedOfSound / (2.0 * boxInnerDepth);

    for (int k = 1; k <= lastModelledBin; ++k)
    {
        const double f = k * sampleRate / fftSize;
        const double w = twoPi * f;
        const Complex s (0.0, w);

        const Complex boxModes = 1.0 + widthModeGain * bandPass2 (s, twoPi * widthMode, widthModeQ)
            + depthModeGain * bandPass2 (s, twoPi * depthMode, depthModeQ);

        // Two-mass decoupling: the cone hangs on the coil through its neck's
        // stiffness and damping, so the cone moves as the coil's motion times
        // the neck's base-excited transmissibility, and the force it takes is
        // its mass times that acceleration.
        const Complex coneFollows = transmissibility (s, twoPi * coneDecoupling, coneDecouplingQ);
        const Complex massDecoupling = (coilMass + coneMass) / (coilMass + coneMass * coneFollows);

        const Complex coilAcceleration = highPass2 (s, twoPi * boxResonance, boxQ)
            * lowPass1 (s, twoPi * coilInductanceCorner) * boxModes * massDecoupling;
        const Complex neckAcceleration = coilAcceleration * coneFollows;

        basisAcceleration[0][(size_t) k] = coilAcceleration * transmissibility (s, twoPi * dustCapResonance, dustCapQ);

        for (int r = 0; r < coneRings; ++r)
        {
            const double radius = dustCapRadius + (r + 0.5) * coneRingStep;
            basisAcceleration[(size_t) r + 1][(size_t) k] = neckAcceleration * coneVelocity (w, radius - voiceCoilRadius);
        }

        basisAcceleration[(size_t) numBases - 1][(size_t) k] = neckAcceleration * coneVelocity (w, coneLength);

        // Along the baffle every ring radiates as its azimuthal mean of
        // e^{jk rho cos(phi)}, which is J0(k rho).
        const double waveNumber = w / speedOfSound;

        for (const auto& ring : rings)
            grazing[(size_t) k] += basisAcceleration[(size_t) ring.basis][(size_t) k] * ring.area
                * besselJ0 (waveNumber * ring.radius);

        if (scene.finiteFront)
        {
            const auto sphere = rigidSphere (waveNumber * sphereRadius);
            frontStep[(size_t) k] = sphere.onAxis;
            frontPowerStep[(size_t) k] = sphere.power;
        }

        double band = 1.0;

        if (f > bandFadeStart)
        {
            const double c = std::cos (0.5 * pi * (f - bandFadeStart) / (bandEdge - bandFadeStart));
            band = c * c;
        }

        chain[(size_t) k] = band * highPass2 (s, twoPi * capsuleLowCorner, capsuleLowQ)
            * peaking (s, twoPi * capsulePresence, capsulePresenceQ, capsulePresenceDb)
            * lowPass2 (s, twoPi * capsuleHighCorner, capsuleHighQ);
    }

    prepareRoomTail();
}

void CabinetModel::addSpeaker (std::vector<Element>& mesh, double centreX, double centreY, double elementSize, bool floorImage) const
{
    const double weight = floorImage ? floorReflection : 1.0;

    for (const auto& ring : rings)
    {
        const int count = std::max (minElementsPerRing, (int) std::ceil (twoPi * ring.radius / elementSize));

        for (int i = 0; i < count; ++i)
        {
            const double phi = twoPi * (i + 0.5) / count;
            double y = centreY + ring.radius * std::sin (phi);

            if (floorImage)
                y = -2.0 * floorBelowCentre - y;

            mesh.push_back ({ centreX + ring.radius * std::cos (phi), y, ring.z, ring.area * weight / count, ring.basis });
        }
    }
}

std::vector<Complex> CabinetModel::directSpectrum (double micX, double micZ, double& firstArrival) const
{
    // Per basis, the sum over its elements of area * e^{-jkR} / R, split into the
    // cardioid's pressure part (P) and the gradient's near-field part (Q), which
    // still has to be divided by j omega.
    const auto bins = (size_t) lastModelledBin + 1;
    std::vector<std::vector<Complex>> pressureSums ((size_t) numBases, std::vector<Complex> (bins));
    std::vector<std::vector<Complex>> nearFieldSums ((size_t) numBases, std::vector<Complex> (bins));

    const double binOmega = twoPi * sampleRate / fftSize;
    double nearest = std::numeric_limits<double>::infinity();

    for (const auto* mesh : { &nearMesh, &farMesh })
        for (const auto& e : *mesh)
        {
            const double dx = micX - e.x, dy = -e.y, dz = micZ - e.z;
            const double range = std::sqrt (dx * dx + dy * dy + dz * dz);
            const double cosine = dz / range; // angle off the microphone's axis, which faces the baffle
            nearest = std::min (nearest, range);

            const double pressureWeight = e.area * ((1.0 - cardioidGradientShare) + cardioidGradientShare * cosine) / range;
            const double nearFieldWeight = e.area * cardioidGradientShare * cosine * speedOfSound / (range * range);

            const Complex step = std::polar (1.0, -binOmega * range / speedOfSound);
            Complex phase (1.0, 0.0);
            auto* p = pressureSums[(size_t) e.basis].data();
            auto* q = nearFieldSums[(size_t) e.basis].data();

            for (size_t k = 0; k < bins; ++k)
            {
                p[k] += pressureWeight * phase;
                q[k] += nearFieldWeight * phase;
                phase *= step;
            }
        }

    firstArrival = nearest / speedOfSound;
    std::vector<Complex> spectrum ((size_t) numBins);

    for (size_t k = 1; k < bins; ++k)
    {
        const Complex s (0.0, binOmega * (double) k);
        Complex sum;

        for (size_t b = 0; b < (size_t) numBases; ++b)
            sum += basisAcceleration[b][k] * (pressureSums[b][k] + nearFieldSums[b][k] / s);

        spectrum[k] = sum;
    }

    return spectrum;
}

std::vector<Complex> CabinetModel::frontSpectrum (double micX, double micZ) const
{
    // The release of every speaker and image from its front's rim (see the
    // model's overview): the integral over directions psi as a sum over
    // rimDirections equal steps, split like the direct sound into the
    // cardioid's pressure and near-field parts.
    const auto bins = (size_t) lastModelledBin + 1;
    std::vector<Complex> pressureSum (bins), nearFieldSum (bins);
    const double binOmega = twoPi * sampleRate / fftSize;

    for (const auto& source : sources)
        for (int i = 0; i < rimDirections; ++i)
        {
            const double psi = twoPi * (i + 0.5) / rimDirections;
            const double ux = std::cos (psi), uy = std::sin (psi);
            const double toRim = distanceToRim (source.x, source.y, ux, uy, source.left, source.right, source.bottom, source.top);
            const double rimX = source.x + toRim * ux, rimY = source.y + toRim * uy;

            const double dx = micX - rimX, dy = -rimY, dz = micZ;
            const double range = std::sqrt (dx * dx + dy * dy + dz * dz);
            const double cosine = dz / range;
            const double strength = source.weight / rimDirections;

            const double pressureWeight = strength * ((1.0 - cardioidGradientShare) + cardioidGradientShare * cosine) / range;
            const double nearFieldWeight = strength * cardioidGradientShare * cosine * speedOfSound / (range * range);

            const Complex step = std::polar (1.0, -binOmega * range / speedOfSound);
            Complex phase (1.0, 0.0);

            for (size_t k = 0; k < bins; ++k)
            {
                pressureSum[k] += pressureWeight * phase;
                nearFieldSum[k] += nearFieldWeight * phase;
                phase *= step;
            }
        }

    std::vector<Complex> spectrum ((size_t) numBins);

    for (size_t k = 1; k < bins; ++k)
        spectrum[k] = (frontStep[k] - 1.0) * grazing[k] * (pressureSum[k] + nearFieldSum[k] / Complex (0.0, binOmega * (double) k));

    return spectrum;
}

std::vector<Complex> CabinetModel::radiatedPower() const
{
    // W(w) = integral over the front half space of |p(theta, phi)|^2 at 1 m.
    // Each speaker's far field is axisymmetric,
    //   D(theta) = sum over rings  A a J0(k rho sin theta) e^{jkz cos theta},
    // and the speakers' array adds, integrated over phi,
    //   2 pi sum over pairs (i, j) of J0(k |c_i - c_j| sin theta).
    std::vector<double> separations;

    for (const auto& a : sources)
        for (const auto& b : sources)
            if (! a.image && ! b.image) // the speakers themselves; the floor belongs to the room
                separations.push_back (std::hypot (a.x - b.x, a.y - b.y));

    const auto bins = (size_t) lastModelledBin + 1;
    const double binWaveNumber = twoPi * sampleRate / fftSize / speedOfSound;
    const double polarStep = 0.5 * pi / powerPolarSteps;
    std::vector<double> sum (bins, 0.0);
    std::vector<Complex> pattern (bins);

    for (int t = 0; t < powerPolarSteps; ++t)
    {
        const double theta = (t + 0.5) * polarStep;
        const double across = binWaveNumber * std::sin (theta), along = binWaveNumber * std::cos (theta);
        std::fill (pattern.begin(), pattern.end(), Complex {});

        for (const auto& ring : rings)
        {
            const auto& acceleration = basisAcceleration[(size_t) ring.basis];
            const Complex step = std::polar (1.0, along * ring.z);
            Complex phase (1.0, 0.0);

            for (size_t k = 0; k < bins; ++k)
            {
                pattern[k] += acceleration[k] * (ring.area * besselJ0 (across * (double) k * ring.radius)) * phase;
                phase *= step;
            }
        }

        for (size_t k = 1; k < bins; ++k)
        {
            double array = 0.0;

            for (auto d : separations)
                array += besselJ0 (across * (double) k * d);

            sum[k] += std::norm (pattern[k]) * array * std::sin (theta) * polarStep;
        }
    }

    // Below the baffle step the finite front radiates into full space, half
    // the power: the rigid sphere's power against the infinite baffle's.
    std::vector<Complex> power ((size_t) numBins);

    for (size_t k = 1; k < bins; ++k)
    {
        const double front = frontPowerStep[k];
        power[k] = twoPi * sum[k] * front;
    }

    return power;
}

void CabinetModel::prepareRoomTail()
{
    roomTail.assign ((size_t) numBins, Complex {});

    if (! scene.room)
        return;

    // The room constant from Eyring's mean absorption: T = 0.161 V / (-S ln(1 - alpha)).
    const double sabine = 24.0 * std::log (10.0) / speedOfSound;
    const double alpha = 1.0 - std::exp (-sabine * roomVolume / (roomSurface * roomReverbTime));
    const double roomConstant = roomSurface * alpha / (1.0 - alpha);

    // The diffuse field's spectrum as the cardioid hears it, per bin.
    const auto power = radiatedPower();
    std::vector<double> level ((size_t) numBins, 0.0);
    double expectedEnergy = 0.0;

    for (size_t k = 0; k < level.size(); ++k)
    {
        level[k] = 4.0 / roomConstant * cardioidDiffuseShare * power[k].real();
        expectedEnergy += level[k];
    }

    // Steady noise of that colour (unit-variance white noise through the
    // level's square root), then the room's envelope, of unit energy: the
    // tail's energy per bin is then the level on average.
    Gaussian noise (roomSeed);
    std::vector<double> white ((size_t) fftSize);

    for (auto& v : white)
        v = noise.next();

    auto coloured = forwardRealFft (white);

    for (size_t k = 0; k < coloured.size(); ++k)
        coloured[k] *= std::sqrt (level[k]);

    auto tail = inverseRealFft (coloured, fftSize);

    const double decay = std::log (1000.0) / roomReverbTime; // amplitude falls 60 dB in RT60
    const auto last = (size_t) (roomTailSpan * fftSize);
    std::vector<double> envelope ((size_t) fftSize, 0.0);
    double envelopeEnergy = 0.0;

    for (size_t i = 0; i < last; ++i)
    {
        const double t = (double) i / sampleRate;
        const double attack = t < roomTailAttack ? std::sin (0.5 * pi * t / roomTailAttack) : 1.0;
        envelope[i] = attack * std::exp (-decay * t);
        envelopeEnergy += envelope[i] * envelope[i];
    }

    for (size_t i = 0; i < tail.size(); ++i)
        tail[i] *= envelope[i] / std::sqrt (envelopeEnergy);

    roomTail = forwardRealFft (tail);

    // This one realisation carries exactly the expected energy, whatever the
    // frame, so that every sample rate hears the same room level.
    double energy = 0.0;

    for (const auto& v : roomTail)
        energy += std::norm (v);

    const double gain = energy > 0.0 ? std::sqrt (expectedEnergy / energy) : 0.0;

    for (auto& v : roomTail)
        v *= gain;
}

std::vector<double> CabinetModel::measure (MicPlacement placement) const
{
    return measureAt (-micTravelAcross * placement.position, // away from the neighbouring speakers
                      capsuleAtGrille + micTravelBack * placement.distance);
}

std::vector<double> CabinetModel::measureAt (double micX, double micZ) const
{
    double firstArrival = 0.0;
    auto spectrum = directSpectrum (micX, micZ, firstArrival);

    if (scene.finiteFront)
    {
        const auto front = frontSpectrum (micX, micZ);

        for (size_t k = 0; k < spectrum.size(); ++k)
            spectrum[k] += front[k];
    }

    // The room's one tail, heard from the first wall reflection after this
    // placement's direct sound.
    const double tailStart = firstArrival + roomFirstReflection;
    const double binOmega = twoPi * sampleRate / fftSize;

    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = (spectrum[k] + roomTail[k] * std::polar (1.0, -binOmega * (double) k * tailStart)) * chain[k];

    return inverseRealFft (spectrum, fftSize);
}

double CabinetModel::capEdgePosition()
{
    return dustCapRadius / micTravelAcross;
}

std::vector<Complex> CabinetModel::processedVoicing() const
{
    std::vector<Complex> eq ((size_t) numBins);

    for (int k = 0; k < numBins; ++k)
    {
        const Complex s (0.0, twoPi * k * sampleRate / fftSize);
        eq[(size_t) k] = highPass2 (s, twoPi * voicingLowCut, voicingLowCutQ)
            * peaking (s, twoPi * voicingBoxCut, voicingBoxCutQ, voicingBoxCutDb)
            * peaking (s, twoPi * voicingPresence, voicingPresenceQ, voicingPresenceDb)
            * lowPass2 (s, twoPi * voicingHighCut, voicingHighCutQ);
    }

    return eq;
}

} // namespace cabinet_ir
