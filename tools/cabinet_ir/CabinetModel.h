#pragma once

#include "FrequencyDomain.h"

#include <cstdint>
#include <vector>

/*  A physical model of the built-in cabinet: a closed 4x12 guitar cabinet on a
    floor, one of its 12-inch speakers close-miked with a dynamic cardioid, in a
    small room. It stands in for a measurement session: every response the
    generator ships is "measured" from this model.

    Acoustics. The pressure at the microphone is the Rayleigh integral over the
    vibrating surfaces of all four speakers and of their mirror images in the
    floor: every surface element is a baffled point source whose volume velocity
    is its projected area times its axial velocity, heard after R / c seconds
    with 1 / R spreading. The cardioid adds, per element, its pattern and the
    pressure-gradient near-field term 1 / (jkR), which is the proximity effect.

    Loudspeaker. The voice coil's acceleration per volt follows the closed-box
    alignment (second-order high-pass at the system resonance) with the coil's
    inductance as a first-order low-pass and the box's standing waves as small
    resonant side branches. Above the resonance of the cone's compliant neck the
    cone's mass lets go of the coil, which then accelerates more. The cone
    carries a bending wave from the coil to the surround, which reflects part
    of it: the standing pattern of that lossy line is the cone's breakup. The
    dust cap rides on the cone through a compliant joint and has its own
    resonance.

    Room. A diffuse tail of exponentially decaying noise, coloured by the
    speaker's power response, arrives after the first wall reflection. Its level
    against the direct sound follows the room's critical distance.
*/
namespace cabinet_ir
{
/** Microphone placement, in the product's normalised units. */
struct MicPlacement
{
    double position = 0.0; // 0 over the dust cap's centre .. 1 over the cone's outer edge
    double distance = 0.0; // 0 capsule on the grille cloth .. 1 farthest from it
};

class CabinetModel final
{
public:
    /** Prepares the geometry and every placement-independent transfer
        function for responses of fftSize samples at sampleRate. */
    CabinetModel (double sampleRate, int fftSize);

    /** The microphone signal for a unit voltage impulse at the speaker
        terminals: fftSize samples, time of flight included. noiseSeed fixes
        the room tail, so a placement measured twice gives identical samples. */
    std::vector<double> measure (MicPlacement placement, std::uint32_t noiseSeed) const;

    /** The placement position right over the dust cap's rim, the classic
        close-mic spot between the bright centre and the darker cone. */
    static double capEdgePosition();

    double getSampleRate() const { return sampleRate; }
    int getFftSize() const { return fftSize; }

    /** One-sided frequency response (bins 0..N/2) of the voicing EQ that turns
        a raw capture into the processed set. */
    std::vector<Complex> processedVoicing() const;

private:
    /** A surface element: projected area (m^2) already scaled by its share of
        the motion (surround taper, floor reflection), and the velocity profile
        it follows. */
    struct Element
    {
        double x, y, z, area;
        int basis;
    };

    void addSpeaker (std::vector<Element>& mesh, double centreX, double centreY, double elementSize, bool floorImage) const;
    std::vector<Complex> directSpectrum (double micX, double micZ) const;
    std::vector<Complex> roomTailSpectrum (double directEnergy, double micRange, double arrival, std::uint32_t seed) const;

    double sampleRate;
    int fftSize;
    int numBins;         // N/2 + 1
    int lastModelledBin; // bins above carry nothing: the band limit has reached zero

    std::vector<Element> nearMesh; // the miked speaker, fine mesh
    std::vector<Element> farMesh;  // neighbours and floor images, coarser mesh

    int numBases = 0;
    std::vector<std::vector<Complex>> basisAcceleration; // [basis][bin]: element acceleration per volt
    std::vector<Complex> chain;                          // [bin]: microphone capsule and band limit
    std::vector<Complex> tailColour;                     // [bin]: power response that feeds the room
};

} // namespace cabinet_ir
