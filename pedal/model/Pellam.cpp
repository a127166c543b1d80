#include "Pellam.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "PedalData.h"
#include "PellamNetlist.h"

namespace
{
    // Fixed sizes of the embedded blobs, bytes: a 301-point axis and a 301 x 301 table.
    constexpr std::size_t axisBlobBytes = 1208;
    constexpr std::size_t tableBlobBytes = 362412;

    // The circuit is built at the low table set's rate, with no device model of its
    // own (the tables answer its ports), plain Newton steps (never used) and no
    // operating-point solve: the processor's warm-up settles it instead.
    constexpr int noDeviceModel = NonlinearityCode::defaultModel;
    constexpr int plainNewtonSteps = 0;
    constexpr bool noSteadyState = false;

    /*  Reads little-endian fields from a fixed-size window of a blob. Reads past
        the window give zeros, so a short count can never run off the end. */
    class BlobReader
    {
    public:
        BlobReader (const char* blobToUse, std::size_t sizeToUse) : blob (blobToUse), size (sizeToUse) {}

        std::uint32_t readUint32()
        {
            unsigned char bytes[4] = {};
            readBytes (bytes);
            return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8)
                 | ((std::uint32_t) bytes[2] << 16) | ((std::uint32_t) bytes[3] << 24);
        }

        double readFloat32()
        {
            const auto bits = readUint32();
            float value;
            static_assert (sizeof (value) == sizeof (bits), "float32 expected");
            std::memcpy (&value, &bits, sizeof (value));
            return (double) value;
        }

    private:
        void readBytes (unsigned char (&bytes)[4])
        {
            for (auto& b : bytes)
                if (position < size)
                    b = (unsigned char) blob[position++];
        }

        const char* blob;
        std::size_t size;
        std::size_t position = 0;
    };

    // Clamps q to the axis (NaN to its upper end) and finds its cell and the
    // fraction within it. The cell width comes from the first two points: the
    // axes are uniform. The fraction is not clamped, so at the far edge it may
    // lie a rounding error beyond 1.
    struct Cell { size_t index; double fraction; };

    Cell locate (double q, const std::vector<double>& axis)
    {
        const auto n = (int) axis.size();

        if (! (axis[(size_t) n - 1] > q))
            q = axis[(size_t) n - 1];
        if (! (q > axis[0]))
            q = axis[0];

        const auto step = axis[1] - axis[0];
        auto index = (int) ((q - axis[0]) / step);
        index = std::max (std::min (index, n - 2), 0);

        return { (size_t) index, (q - axis[(size_t) index]) / step };
    }

    double interpolateInCell (const Cell& cx, const Cell& cy, const std::vector<std::vector<double>>& table)
    {
        const auto tx = cx.fraction;
        const auto ty = cy.fraction;
        const auto& row0 = table[cx.index];
        const auto& row1 = table[cx.index + 1];
        const auto j = cy.index;

        return ((1.0 - tx) * row0[j] + tx * row1[j]) * (1.0 - ty)
             + ((1.0 - tx) * row0[j + 1] + tx * row1[j + 1]) * ty;
    }
}

double interpolateBilinear (double x, double y,
                            const std::vector<double>& xs,
                            const std::vector<double>& ys,
                            const std::vector<std::vector<double>>& table)
{
    return interpolateInCell (locate (x, xs), locate (y, ys), table);
}

//==============================================================================
void Pellam::LutSolver::solve (const Eigen::MatrixXd& p, const Eigen::MatrixXd&,
                               const Eigen::MatrixXd&, Eigen::MatrixXd& i)
{
    // 1 at the low set's rate, 0 at the high set's; not clamped, so rates beyond
    // either set extrapolate along the same line.
    const auto w = 1.0 - (sampleRate - lowSetRate) / setRateSpan;

    // All four tables share the grid, so the cell is found once (the same
    // arithmetic as four separate interpolateBilinear calls).
    const auto cx = locate (p (0), xs);
    const auto cy = locate (p (1), ys);

    i (0) = w * interpolateInCell (cx, cy, lowPort0) + (1.0 - w) * interpolateInCell (cx, cy, highPort0);
    i (1) = w * interpolateInCell (cx, cy, lowPort1) + (1.0 - w) * interpolateInCell (cx, cy, highPort1);
}

//==============================================================================
Pellam::Pellam()
{
    circuit = std::make_unique<Circuit> (PellamNetlist::make(), LutSolver::lowSetRate,
                                         noDeviceModel, plainNewtonSteps, noSteadyState);

    loadAxis (PedalData::pellam_xs_lut, solver.xs);
    loadAxis (PedalData::pellam_ys_lut, solver.ys);
    loadTable (PedalData::pellam_low_igs_lut, solver.lowPort0);
    loadTable (PedalData::pellam_low_ips_lut, solver.lowPort1);
    loadTable (PedalData::pellam_high_igs_lut, solver.highPort0);
    loadTable (PedalData::pellam_high_ips_lut, solver.highPort1);

    circuit->customSolver = &solver;
    circuit->computeSteadyState();
}

void Pellam::prepare (double newSampleRate)
{
    circuit->setSampleRate (newSampleRate);
    sampleRate = newSampleRate;
    solver.sampleRate = newSampleRate;
}

void Pellam::setGain (float g)
{
    gain = g;
    circuit->elements[PellamNetlist::upperLegIndex].value = (double) PellamNetlist::upperLegOhms (g);
    circuit->elements[PellamNetlist::lowerLegIndex].value = (double) PellamNetlist::lowerLegOhms (g);
    circuit->stamp();
}

void Pellam::processBlock (float* samples, int numSamples)
{
    for (int n = 0; n < numSamples; ++n)
        samples[n] = circuit->processSample ((double) samples[n]);
}

void Pellam::loadAxis (const char* blob, std::vector<double>& axis)
{
    BlobReader reader (blob, axisBlobBytes);
    const auto count = reader.readUint32();

    for (std::uint32_t k = 0; k < count; ++k)
        axis.push_back (reader.readFloat32());
}

void Pellam::loadTable (const char* blob, std::vector<std::vector<double>>& table)
{
    BlobReader reader (blob, tableBlobBytes);
    const auto rows = reader.readUint32();
    const auto columns = reader.readUint32();

    for (std::uint32_t r = 0; r < rows; ++r)
    {
        std::vector<double> row;
        row.reserve (columns);

        for (std::uint32_t c = 0; c < columns; ++c)
            row.push_back (reader.readFloat32());

        table.push_back (std::move (row));
    }
}
