#include "CabinetModel.h"

#include <algorithm>
#include <cmath>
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
// coil, the motor pushes less mass and the coil's acceleration rises (by up to
// (coil + cone) / coil): that is what makes a guitar speaker bright close up.
constexpr double coilMass = 0.008;        // kg: coil, former and dust cap
constexpr double coneMass = 0.012;        // kg: paper cone and the surround's moving half
constexpr double coneDecoupling = 1500.0; // Hz: the neck's compliance against the cone's mass
constexpr double coneDecouplingQ = 1.2;   // lossy paper

// Dust cap on its glue joint: base-excited mass-spring resonance.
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
constexpr double capsulePresenceDb = 4.0;
constexpr double capsuleHighCorner = 13000.0; // Hz
constexpr double capsuleHighQ = 0.8;

// Recording band: the model stops at 24 kHz, faded from 16 kHz so that
// truncating the spectrum cannot ring. The speaker is 50 dB down there already.
constexpr double bandFadeStart = 16000.0; // Hz
constexpr double bandEdge = 24000.0;      // Hz

// ---- the room ------------------------------------------------------------------
constexpr double roomReverbTime = 0.35;       // s, RT60 of a small live room
constexpr double roomFirstReflection = 0.004; // s after the direct sound: the nearest wall
constexpr double roomTailAttack = 0.001;      // s, the diffuse field builds up
constexpr double roomCriticalDistance = 1.2;  // m, where this cardioid hears as much room as speaker
constexpr double roomTailSpan = 0.75;         // share of the FFT frame the noise may fill (no wrap-around)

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

CabinetModel::CabinetModel (double rate, int size)
    : sampleRate (rate), fftSize (size), numBins (size / 2 + 1)
{
    lastModelledBin = std::min (numBins - 1, (int) std::floor (bandEdge * fftSize / sampleRate));

    // Velocity bases: 0 = dust cap, 1..n = cone rings, n + 1 = surround.
    const int coneRings = (int) std::ceil ((coneRadius - dustCapRadius) / ringWidth);
    numBases = coneRings + 2;

    addSpeaker (nearMesh, 0.0, 0.0, nearElementSize, false);
    addSpeaker (farMesh, 0.0, 0.0, farElementSize, true);

    // The other three speakers sit to the right of and above the miked one.
    for (auto [dx, dy] : { std::pair { speakerSpacing, 0.0 }, std::pair { 0.0, speakerSpacing }, std::pair { speakerSpacing, speakerSpacing } })
    {
        addSpeaker (farMesh, dx, dy, farElementSize, false);
        addSpeaker (farMesh, dx, dy, farElementSize, true);
    }

    const double coneRingStep = (coneRadius - dustCapRadius) / coneRings;

    basisAcceleration.assign ((size_t) numBases, std::vector<Complex> ((size_t) numBins));
    chain.assign ((size_t) numBins, Complex {});
    tailColour.assign ((size_t) numBins, Complex {});

    const double widthMode = speedOfSound / (2.0 * boxInnerWidth);
    const double depthMode = speedOfSound / (2.0 * boxInnerDepth);
    const double pistonCorner = speedOfSound / coneRadius; // rad/s where ka = 1: beaming begins

    for (int k = 1; k <= lastModelledBin; ++k)
    {
        const double f = k * sampleRate / fftSize;
        const double w = twoPi * f;
        const Complex s (0.0, w);

        const Complex boxModes = 1.0 + widthModeGain * bandPass2 (s, twoPi * widthMode, widthModeQ)
            + depthModeGain * bandPass2 (s, twoPi * depthMode, depthModeQ);

        // Two-mass decoupling: the cone hangs on the coil through its own
        // stiffness and damping, so the force it takes is its mass times the
        // coil's acceleration times the base-excited transmissibility.
        const Complex coneFollows = transmissibility (s, twoPi * coneDecoupling, coneDecouplingQ);
        const Complex massDecoupling = (coilMass + coneMass) / (coilMass + coneMass * coneFollows);

        const Complex coilAcceleration = highPass2 (s, twoPi * boxResonance, boxQ)
            * lowPass1 (s, twoPi * coilInductanceCorner) * boxModes * massDecoupling;

        const Complex capJoint = transmissibility (s, twoPi * dustCapResonance, dustCapQ);

        basisAcceleration[0][(size_t) k] = coilAcceleration * coneVelocity (w, dustCapRadius - voiceCoilRadius) * capJoint;

        for (int r = 0; r < coneRings; ++r)
        {
            const double radius = dustCapRadius + (r + 0.5) * coneRingStep;
            basisAcceleration[(size_t) r + 1][(size_t) k] = coilAcceleration * coneVelocity (w, radius - voiceCoilRadius);
        }

        basisAcceleration[(size_t) numBases - 1][(size_t) k] = coilAcceleration * coneVelocity (w, coneLength);

        double band = 1.0;

        if (f > bandFadeStart)
        {
            const double c = std::cos (0.5 * pi * (f - bandFadeStart) / (bandEdge - bandFadeStart));
            band = c * c;
        }

        chain[(size_t) k] = band * highPass2 (s, twoPi * capsuleLowCorner, capsuleLowQ)
            * peaking (s, twoPi * capsulePresence, capsulePresenceQ, capsulePresenceDb)
            * lowPass2 (s, twoPi * capsuleHighCorner, capsuleHighQ);

        // A piston's radiated power follows its on-axis response up to ka = 1
        // and falls 6 dB per octave above: that is what excites the room.
        tailColour[(size_t) k] = coilAcceleration * lowPass1 (s, pistonCorner);
    }
}

void CabinetModel::addSpeaker (std::vector<Element>& mesh, double centreX, double centreY, double elementSize, bool floorImage) const
{
    const int coneRings = numBases - 2;
    const double coneRingStep = (coneRadius - dustCapRadius) / coneRings;

    auto addRing = [&] (double inner, double outer, double z, double share, int basis) {
        const double radius = 0.5 * (inner + outer);
        const int count = std::max (minElementsPerRing, (int) std::ceil (twoPi * radius / elementSize));
        const double area = pi * (outer * outer - inner * inner) * share / count;
        const double weight = floorImage ? floorReflection : 1.0;

        for (int i = 0; i < count; ++i)
        {
            const double phi = twoPi * (i + 0.5) / count;
            double y = centreY + radius * std::sin (phi);

            if (floorImage)
                y = -2.0 * floorBelowCentre - y;

            mesh.push_back ({ centreX + radius * std::cos (phi), y, z, area * weight, basis });
        }
    };

    const int capRings = (int) std::ceil (dustCapRadius / ringWidth);
    const double capStep = dustCapRadius / capRings;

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
        const double share = 1.0 - (r + 0.5) / surroundRings;
        addRing (inner, outer, 0.0, share, numBases - 1);
    }
}

std::vector<Complex> CabinetModel::directSpectrum (double micX, double micZ) const
{
    // Per basis, the sum over its elements of area * e^{-jkR} / R, split into the
    // cardioid's pressure part (P) and the gradient's near-field part (Q), which
    // still has to be divided by j omega.
    const auto bins = (size_t) lastModelledBin + 1;
    std::vector<std::vector<Complex>> pressureSums ((size_t) numBases, std::vector<Complex> (bins));
    std::vector<std::vector<Complex>> nearFieldSums ((size_t) numBases, std::vector<Complex> (bins));

    const double binOmega = twoPi * sampleRate / fftSize;

    for (const auto* mesh : { &nearMesh, &farMesh })
        for (const auto& e : *mesh)
        {
            const double dx = micX - e.x, dy = -e.y, dz = micZ - e.z;
            const double range = std::sqrt (dx * dx + dy * dy + dz * dz);
            const double cosine = dz / range; // angle off the microphone's axis, which faces the baffle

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

std::vector<Complex> CabinetModel::roomTailSpectrum (double directEnergy, double micRange, double arrival, std::uint32_t seed) const
{
    Gaussian noise (seed);
    std::vector<double> tail ((size_t) fftSize, 0.0);

    const double decay = std::log (1000.0) / roomReverbTime; // amplitude falls 60 dB in RT60
    const auto first = (size_t) std::ceil ((arrival + roomFirstReflection) * sampleRate);
    const auto last = (size_t) (roomTailSpan * fftSize);

    for (size_t i = first; i < last; ++i)
    {
        const double t = (double) (i - first) / sampleRate;
        const double attack = t < roomTailAttack ? std::sin (0.5 * pi * t / roomTailAttack) : 1.0;
        tail[i] = noise.next() * attack * std::exp (-decay * t);
    }

    auto spectrum = forwardRealFft (tail);
    double tailEnergy = 0.0;

    for (int k = 0; k < numBins; ++k)
    {
        spectrum[(size_t) k] *= tailColour[(size_t) k];
        tailEnergy += std::norm (spectrum[(size_t) k]);
    }

    // Direct energy falls as 1/r^2, the diffuse energy does not: they are equal
    // at the critical distance.
    const double ratio = (micRange / roomCriticalDistance) * (micRange / roomCriticalDistance);
    const double gain = tailEnergy > 0.0 ? std::sqrt (directEnergy * ratio / tailEnergy) : 0.0;

    for (auto& v : spectrum)
        v *= gain;

    return spectrum;
}

std::vector<double> CabinetModel::measure (MicPlacement placement, std::uint32_t noiseSeed) const
{
    const double micX = -micTravelAcross * placement.position; // away from the neighbouring speakers
    const double micZ = capsuleAtGrille + micTravelBack * placement.distance;

    auto spectrum = directSpectrum (micX, micZ);

    double directEnergy = 0.0;

    for (const auto& v : spectrum)
        directEnergy += std::norm (v);

    const double micRange = std::sqrt (micX * micX + micZ * micZ);
    const auto tail = roomTailSpectrum (directEnergy, micRange, micZ / speedOfSound, noiseSeed);

    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = (spectrum[k] + tail[k]) * chain[k];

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
