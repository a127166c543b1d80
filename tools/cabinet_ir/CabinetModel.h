#pragma once

#include "FrequencyDomain.h"

#include <cstdint>
#include <vector>

/*  A physical model of the built-in cabinet: a closed 4x12 guitar cabinet on
    casters on a floor, one of its 12-inch speakers close-miked with a dynamic
    cardioid, in a small treated booth. It stands in for a measurement session:
    every response the generator ships is "measured" from this model.

    Acoustics. The pressure at the microphone is the Rayleigh integral over the
    vibrating surfaces of all four speakers and of their mirror images in the
    floor: every surface element is a baffled point source whose volume velocity
    is its projected area times its axial velocity, heard after R / c seconds
    with 1 / R spreading. The cardioid adds, per element, its pattern and the
    pressure-gradient near-field term 1 / (jkR), which is the proximity effect:
        p  =  sum  A a(w) e^{-jkR} / R  [ (1 - g) + g cos(theta) (1 + 1 / (jkR)) ]
    with A the element's area, a its acceleration, g = 1/2 the cardioid's
    gradient share and theta the angle off the microphone's axis.

    Finite front. The Rayleigh integral holds the front as an infinite baffle,
    which radiates into half space at every frequency. The real cabinet is
    0.76 m square and 0.36 m deep: below its baffle step it radiates into full
    space, half the pressure far away. How it lets go is taken from the rigid
    sphere of the cabinet's volume (radius 0.37 m), whose field is known
    exactly: far on the axis of a point source on it, the pressure is S(ka)
    times the infinite baffle's, with S -> 1/2 as ka -> 0 and S -> 1 above
    ka ~ 2 (rigidSphere in the source). The difference leaves each speaker's
    front at its rim: every direction psi around the speaker meets the rim at
    a point e = e(psi) from the microphone, which hears
        p_front  =  (S(w) - 1)  (1 / 2pi) integral over psi of  G(w) e^{-jke} / e  [cardioid terms as above, at e]
    with G = sum over the cone of A a J0(k rho), the speaker's radiation along
    its baffle. Far away (e -> r) this is (S - 1) G / r, and the speaker is
    heard S times as loud as in the infinite baffle; close up e is large
    beside the cone's own R, so the microphone on the grille hears little of
    the front's size.

    Loudspeaker. The voice coil's acceleration per volt follows the closed-box
    alignment (second-order high-pass at the system resonance) with the coil's
    inductance as a first-order low-pass and the box's standing waves as small
    resonant side branches. The cone hangs on the coil through its compliant
    neck: the motion that reaches the cone is the coil's, passed through the
    neck's base-excited transmissibility, and above the neck's resonance the
    cone's mass lets go of the coil, which then accelerates more. The cone
    carries a bending wave from the neck to the surround, which reflects part
    of it: the standing pattern of that lossy line is the cone's breakup. The
    dust cap is glued across the neck onto the coil former, moves with the coil
    (its mass counts with the coil's) and has its own resonance on its joint.

    Room. A diffuse tail of exponentially decaying noise arrives after the
    first wall reflection. It is one field for the whole scene: its level is
    the diffuse field of the cabinet's radiated power in the room,
        p_rev^2  =  4 W / R_room    (cardioid: a third of it, its random-incidence share)
    with W the cabinet's radiated power at each frequency (its far field over
    the front half space, times the rigid sphere's power against the infinite
    baffle's for the finite front) and R_room = S alpha / (1 - alpha) the room constant, alpha
    from Eyring's reverberation formula. Every placement hears the same
    realisation, timed from its own direct sound, so neighbouring grid
    responses blend without losing their tail.
*/
namespace cabinet_ir
{
/** Microphone placement, in the product's normalised units. */
struct MicPlacement
{
    double position = 0.0; // 0 over the dust cap's centre .. 1 over the cone's outer edge
    double distance = 0.0; // 0 capsule on the grille cloth .. 1 farthest from it
};

/** What the measured scene contains; the product's cabinet has everything.
    The parts can be left out to study them one by one. */
struct Scene
{
    bool neighbours = true;  // the other three speakers
    bool floor = true;       // the floor's reflection
    bool finiteFront = true; // false: every speaker in an infinite baffle
    bool room = true;        // the room's diffuse tail
};

class CabinetModel final
{
public:
    /** Prepares the geometry, the room's tail and every placement-independent
        transfer function for responses of fftSize samples at sampleRate. */
    CabinetModel (double sampleRate, int fftSize, Scene scene = {});

    /** The microphone signal for a unit voltage impulse at the speaker
        terminals: fftSize samples, time of flight included. Deterministic. */
    std::vector<double> measure (MicPlacement placement) const;

    /** The same with the capsule at a point in metres: x across the miked
        speaker from its centre (negative away from its neighbours), z out from
        the surround's plane, on the height of the speaker's centre. */
    std::vector<double> measureAt (double micX, double micZ) const;

    /** The placement position right over the dust cap's rim, the classic
        close-mic spot between the bright centre and the darker cone. */
    static double capEdgePosition();

    double getSampleRate() const { return sampleRate; }
    int getFftSize() const { return fftSize; }

    /** One-sided frequency response (bins 0..N/2) of the voicing EQ that turns
        a raw capture into the processed set. */
    std::vector<Complex> processedVoicing() const;

private:
    /** A ring of one speaker's moving surface, centred on its axis: radius
        and height (m), area (m^2) already scaled by its share of the motion
        (the surround's taper), and the velocity profile it follows. */
    struct Ring
    {
        double radius, z, area;
        int basis;
    };

    /** A surface element: projected area (m^2) already scaled by its share of
        the motion and by the floor's reflection for an image. */
    struct Element
    {
        double x, y, z, area;
        int basis;
    };

    /** A speaker as its front's rim sees it: its centre on the front, the
        front's edges around it, and its weight (the floor's reflection for a
        mirror image). */
    struct Source
    {
        double x, y, weight;
        double left, right, bottom, top;
        bool image;
    };

    void addSpeaker (std::vector<Element>& mesh, double centreX, double centreY, double elementSize, bool floorImage) const;
    std::vector<Complex> directSpectrum (double micX, double micZ, double& firstArrival) const;
    std::vector<Complex> frontSpectrum (double micX, double micZ) const;
    std::vector<Complex> radiatedPower() const;
    void prepareRoomTail();

    double sampleRate;
    int fftSize;
    Scene scene;
    int numBins;         // N/2 + 1
    int lastModelledBin; // bins above carry nothing: the band limit has reached zero

    std::vector<Ring> rings;       // one speaker's surface
    std::vector<Element> nearMesh; // the miked speaker, fine mesh
    std::vector<Element> farMesh;  // neighbours and floor images, coarser mesh
    std::vector<Source> sources;   // every speaker and image, for the edge waves

    int numBases = 0;
    std::vector<std::vector<Complex>> basisAcceleration; // [basis][bin]: surface acceleration per volt
    std::vector<Complex> grazing;                        // [bin]: one speaker's radiation along its baffle, G(w)
    std::vector<Complex> frontStep;                      // [bin]: S(w), the finite front against the infinite baffle, far on axis
    std::vector<double> frontPowerStep;                  // [bin]: the same for the radiated power
    std::vector<Complex> chain;                          // [bin]: microphone capsule and band limit
    std::vector<Complex> roomTail;                       // [bin]: the diffuse field as it starts at t = 0
};

} // namespace cabinet_ir
