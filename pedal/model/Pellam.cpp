#include "Pellam.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "CurrentGrid.h"
#include "PedalData.h"
#include "PellamNetlist.h"

#include <kit/dsp/FiniteOrSilence.h>

namespace
{
// Fixed sizes of the embedded blobs, bytes: a 301-point axis and a 301 x 301 table.
constexpr std::size_t axisBlobBytes = 1208;
constexpr std::size_t tableBlobBytes = 362412;

// The circuit is built at the low table set's rate, with no device model of its
// own (the tables answer its ports), plain Newton steps (never used) and no
// operating-point solve: warmUp() settles it instead.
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
// lie a rounding error beyond 1. q is scaled by the reciprocal of the step
// rather than divided by it, as lookUpCurrents does (CurrentGrid.h): the
// solver's lookups equal this function's to the last bit.
struct Cell
{
    size_t index;
    double fraction;
};

Cell locate (double q, const std::vector<double>& axis)
{
    const auto n = (int) axis.size();
    const auto first = axis[0];
    const auto last = axis[(size_t) n - 1];
    const auto perStep = 1.0 / (axis[1] - first);

    if (! (last > q))
        q = last;
    if (! (q > first))
        q = first;

    auto index = (int) ((q - first) * perStep);
    index = std::max (std::min (index, n - 2), 0);

    return { (size_t) index, (q - axis[(size_t) index]) * perStep };
}

// Bilinear weights of the four corners of a cell, (row, column) indices
// relative to the cell, in the order lookUpCurrents weighs them.
double interpolateInCell (const Cell& cx, const Cell& cy, const std::vector<std::vector<double>>& table)
{
    const auto& row0 = table[cx.index];
    const auto& row1 = table[cx.index + 1];
    const auto j = cy.index;
    const auto tx = cx.fraction, ty = cy.fraction;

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
    if (needsBlend())
        blendTables();

    // Interpolating the blend gives the blend of the interpolations: the
    // lookup is linear in the table values. All tables share the grid, so
    // one cell serves both ports.
    // The voltages are read one by one: whoever wrote them may have written
    // them one by one, and a wider read would stall until both writes have
    // landed. The empty asm keeps the compiler from merging the two reads.
    auto voltages = _mm_load_sd (p.data());
    asm(""
        : "+x"(voltages));
    voltages = _mm_loadh_pd (voltages, p.data() + 1);
    _mm_storeu_pd (i.data(), lookUpCurrents (grid, voltages));
}

bool Pellam::LutSolver::needsBlend() const
{
    // Bit comparison, so that even a NaN rate is blended once, not every sample.
    return blendedCurrents.empty() || std::memcmp (&blendedRate, &sampleRate, sizeof (double)) != 0;
}

void Pellam::LutSolver::blendTables()
{
    // 1 at the low set's rate, 0 at the high set's; not clamped, so rates beyond
    // either set extrapolate along the same line. At either set's own rate the
    // other set's weight is exactly 0, so that set's values come through unchanged.
    const auto w = 1.0 - (sampleRate - lowSetRate) / setRateSpan;
    const auto rows = xs.size();
    const auto columns = ys.size();

    blendedCurrents.resize (rows * columns);

    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < columns; ++c)
            blendedCurrents[r * columns + c] = { w * lowPort0[r][c] + (1.0 - w) * highPort0[r][c],
                                                 w * lowPort1[r][c] + (1.0 - w) * highPort1[r][c] };

    blendedRate = sampleRate;

    grid.currents = blendedCurrents.data()->data();
    grid.rowVoltages = xs.data();
    grid.columnVoltages = ys.data();
    grid.columns = columns;

    const std::vector<double>* axes[] = { &xs, &ys };
    std::vector<double>* steps[] = { &rowSteps, &columnSteps };
    for (int a = 0; a < 2; ++a)
    {
        const auto& axis = *axes[a];
        if (axis.size() < 2)
            continue;

        grid.first[a] = axis.front();
        grid.last[a] = axis.back();
        grid.perStep[a] = 1.0 / (axis[1] - axis[0]);
        grid.lastCell[a] = (double) axis.size() - 1.5;
        grid.stepsAtZero[a] = -grid.first[a] * grid.perStep[a];
        grid.lastSteps[a] = (grid.last[a] - grid.first[a]) * grid.perStep[a];
        grid.beyondLastSteps[a] = std::nextafter (grid.lastSteps[a], std::numeric_limits<double>::infinity());
        grid.lastCellIndex[a] = (double) axis.size() - 2.0;

        steps[a]->resize (axis.size());
        for (size_t k = 0; k < axis.size(); ++k)
            (*steps[a])[k] = (axis[k] - grid.first[a]) * grid.perStep[a];
    }

    grid.rowSteps = rowSteps.data();
    grid.columnSteps = columnSteps.data();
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

    // Blended here rather than at the first lookup, so that the audio thread
    // never allocates the blend, even before a first preparation.
    solver.blendTables();

    circuit->customSolver = &solver;
    circuit->computeSteadyState();
    operatingPoint = circuit->x;
}

void Pellam::prepare (double newSampleRate)
{
    circuit->setSampleRate (newSampleRate);
    sampleRate = newSampleRate;
    solver.sampleRate = newSampleRate;
    solver.blendTables();
    operatingPoint = circuit->x;
}

void Pellam::warmUp()
{
    // At the low set's rate, and any multiple of it, this is a whole number
    // of samples: 64,000 per multiple.
    const auto samples = std::llround (warmUpSeconds * sampleRate);

    for (long long n = 0; n < samples; ++n)
        circuit->processSample (0.0);

    operatingPoint = circuit->x;
}

void Pellam::setGain (float g)
{
    if (! std::isfinite (g))
        return;

    gain = g;
    circuit->elements[PellamNetlist::upperLegIndex].value = (double) PellamNetlist::upperLegOhms (g);
    circuit->elements[PellamNetlist::lowerLegIndex].value = (double) PellamNetlist::lowerLegOhms (g);
    circuit->stamp();
}

void Pellam::processBlock (float* samples, int numSamples)
{
    silenceNonFiniteSamples (samples, numSamples);

    if (solver.needsBlend())
        solver.blendTables();

    if (circuit->customSolver == &solver && PellamKernel::fits (*circuit))
    {
        if (kernel.isStale (*circuit))
            kernel.pack (*circuit);

        kernel.process (*circuit, solver.grid, samples, numSamples);
    }
    else
    {
        for (int n = 0; n < numSamples; ++n)
            samples[n] = circuit->processSample ((double) samples[n]);
    }

    // A non-finite state never heals by itself: every later sample would
    // read it. Once per block is soon enough to notice, since the outputs it
    // spoiled are caught here too.
    if (circuit->x.allFinite())
        return;

    silenceNonFiniteSamples (samples, numSamples);
    circuit->x = operatingPoint;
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
