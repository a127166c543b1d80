#include "PellamKernel.h"

#include <cstring>
#include <limits>

#include <kit/dsp/CpuFeatures.h>

namespace
{
using Model = PellamKernel::Model;
constexpr int numRows = PellamKernel::numRows;

// What a loop starts from, and what it hands back.
struct LoopState
{
    double x[PellamKernel::numStates];
    __m128d p;               // port voltages of the first sample, V
    __m128d lastPorts {};    // p of the last sample, V
    __m128d lastCurrents {}; // i of the last sample, A
    double lastOutput = 0.0; // V
};

// The next input sample, or 0 after the block's last: the port voltages
// carried out of the block then lack the next input's share, but the
// next block starts from the state and works them out afresh.
[[gnu::always_inline]] inline double nextInput (const float* samples, int n, int numSamples)
{
    return n + 1 < numSamples ? (double) samples[n + 1] : 0.0;
}

//==============================================================================
/*  The table cell the port voltages were last in, as bilinear coefficients
    in the fractions tx and ty of the cell's steps:

        value = a + tx b + ty (c + tx d)

    for the port currents i (A) and for their share G C i of the next port
    voltages (V). The interpolation of lookUpCurrents (CurrentGrid.h),
    rearranged so that the fractions enter last; it rounds differently, by
    parts in 1e16.
*/
struct Cell
{
    __m128d currentA {}, currentB {}, currentC {}, currentD {};
    __m128d driveA {}, driveB {}, driveC {}, driveD {};
    __m128d start {};        // the cell's own counts of steps (row, column): its grid voltages, scaled
    __m128d low {}, high {}; // counts of steps that fall in this cell unclamped: low <= steps < high

    Cell()
    {
        // No steps fall in a cell not yet entered, not even infinite ones.
        low = _mm_set1_pd (std::numeric_limits<double>::infinity());
        high = _mm_set1_pd (-std::numeric_limits<double>::infinity());
    }
};

// Whether steps (row, column) fall in cell unclamped: then the lookup's
// clamps leave them as they are and its truncation gives this cell. NaN
// is never in.
[[gnu::always_inline]] inline bool isIn (const Cell& cell, __m128d steps)
{
    return _mm_movemask_pd (_mm_and_pd (_mm_cmpge_pd (steps, cell.low), _mm_cmplt_pd (steps, cell.high))) == 3;
}

/*  Moves cell to where the lookup puts steps, the port voltages scaled to
    grid steps, and returns the steps the lookup measures the fraction from.
    As lookUpCurrents: each count is clamped to its axis (NaN to the upper
    end), its cell is the truncated count (at most the last cell), and the
    fraction is measured from the cell's own grid voltage, since the grid's
    float32 points are not evenly spaced.
*/
[[gnu::always_inline]] inline __m128d enter (Cell& cell, const CurrentGrid& g, const double (&currentToPorts)[2][2], __m128d steps)
{
    const auto zero = _mm_setzero_pd();
    const auto clamped = _mm_max_pd (_mm_min_pd (steps, _mm_load_pd (g.lastSteps)), zero);
    const auto cells = _mm_cvttpd_epi32 (_mm_max_pd (_mm_min_pd (steps, _mm_load_pd (g.lastCell)), zero));
    const auto bothCells = (std::uint64_t) _mm_cvtsi128_si64 (cells);
    const auto row = (std::size_t) (std::uint32_t) bothCells;
    const auto column = (std::size_t) (bothCells >> 32);

    const auto* corner00 = g.currents + 2 * (row * g.columns + column);
    const auto* corner10 = corner00 + 2 * g.columns;
    const auto v00 = _mm_load_pd (corner00);
    const auto v01 = _mm_load_pd (corner00 + 2);
    const auto v10 = _mm_load_pd (corner10);
    const auto v11 = _mm_load_pd (corner10 + 2);

    cell.currentA = v00;
    cell.currentB = _mm_sub_pd (v10, v00);
    cell.currentC = _mm_sub_pd (v01, v00);
    cell.currentD = _mm_sub_pd (_mm_sub_pd (v11, v01), cell.currentB);

    // G C i is linear in i, so the drive's coefficients are G C times the currents'.
    const auto toPorts0 = _mm_load_pd (currentToPorts[0]);
    const auto toPorts1 = _mm_load_pd (currentToPorts[1]);
    auto drive = [&] (__m128d v) {
        return _mm_add_pd (_mm_mul_pd (_mm_unpacklo_pd (v, v), toPorts0), _mm_mul_pd (_mm_unpackhi_pd (v, v), toPorts1));
    };
    cell.driveA = drive (cell.currentA);
    cell.driveB = drive (cell.currentB);
    cell.driveC = drive (cell.currentC);
    cell.driveD = drive (cell.currentD);

    cell.start = _mm_loadh_pd (_mm_load_sd (g.rowSteps + row), g.columnSteps + column);

    // In: from the cell's index up to the next one, except that the last
    // cell reaches to the last grid point; never beyond the last grid point.
    const auto index = _mm_cvtepi32_pd (cells);
    const auto isLast = _mm_cmpeq_pd (index, _mm_load_pd (g.lastCellIndex));
    const auto nextIndex = _mm_or_pd (_mm_and_pd (isLast, _mm_set1_pd (std::numeric_limits<double>::infinity())),
                                      _mm_andnot_pd (isLast, _mm_add_pd (index, _mm_set1_pd (1.0))));
    cell.low = index;
    cell.high = _mm_min_pd (nextIndex, _mm_load_pd (g.beyondLastSteps));

    return clamped;
}

struct Currents
{
    __m128d drive;   // G C i, V
    __m128d current; // i, A
};

// The currents at port voltages p, from cell if they are still in it.
[[gnu::always_inline]] inline Currents currentsAt (Cell& cell, const CurrentGrid& g, const double (&currentToPorts)[2][2], __m128d p)
{
    auto steps = _mm_add_pd (_mm_mul_pd (p, _mm_load_pd (g.perStep)), _mm_load_pd (g.stepsAtZero));

    if (__builtin_expect (! isIn (cell, steps), 0))
        steps = enter (cell, g, currentToPorts, steps);

    const auto fraction = _mm_sub_pd (steps, cell.start);
    const auto tx = _mm_unpacklo_pd (fraction, fraction);
    const auto ty = _mm_unpackhi_pd (fraction, fraction);

    auto weigh = [&] (__m128d a, __m128d b, __m128d c, __m128d d) {
        return _mm_add_pd (_mm_add_pd (a, _mm_mul_pd (tx, b)), _mm_mul_pd (ty, _mm_add_pd (c, _mm_mul_pd (tx, d))));
    };

    return { weigh (cell.driveA, cell.driveB, cell.driveC, cell.driveD),
             weigh (cell.currentA, cell.currentB, cell.currentC, cell.currentD) };
}

//==============================================================================
// Two rows per register: six registers hold the twelve rows.
void runSse2 (const Model& m, const CurrentGrid& grid, float* samples, int numSamples, LoopState& s)
{
    constexpr int pairs = numRows / 2;
    constexpr int portPair = PellamKernel::portRow / 2;
    constexpr int outputPair = PellamKernel::outputRow / 2;
    constexpr int numStates = PellamKernel::numStates;

    __m128d w[numStates / 2];
    for (int k = 0; k < numStates / 2; ++k)
        w[k] = _mm_loadu_pd (s.x + 2 * k);

    Cell cell;
    auto p = s.p;
    Currents now { _mm_setzero_pd(), _mm_setzero_pd() };
    auto lastCurrents = now.current; // the share of these is not in w yet
    __m128d ports = s.lastPorts;
    double input = (double) samples[0], output = s.lastOutput;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto next = nextInput (samples, n, numSamples);

        ports = p;
        now = currentsAt (cell, grid, m.currentToPorts, p);

        __m128d terms[PellamKernel::numColumns];
        for (int k = 0; k < numStates / 2; ++k)
        {
            terms[2 * k] = _mm_unpacklo_pd (w[k], w[k]);
            terms[2 * k + 1] = _mm_unpackhi_pd (w[k], w[k]);
        }
        terms[PellamKernel::lastCurrentColumn] = _mm_unpacklo_pd (lastCurrents, lastCurrents);
        terms[PellamKernel::lastCurrentColumn + 1] = _mm_unpackhi_pd (lastCurrents, lastCurrents);
        terms[PellamKernel::inputColumn] = _mm_set1_pd (input);
        terms[PellamKernel::nextInputColumn] = _mm_set1_pd (next);

        // Two chains of sums per pair, so that the states' recursion is
        // not one long chain of adds.
        __m128d rows[pairs];
        for (int j = 0; j < pairs; ++j)
        {
            auto column = [&] (int k) { return _mm_mul_pd (_mm_load_pd (m.matrix[k] + 2 * j), terms[k]); };

            auto a = _mm_add_pd (_mm_load_pd (m.supplyShare + 2 * j), column (PellamKernel::inputColumn));
            a = _mm_add_pd (a, column (PellamKernel::lastCurrentColumn));
            a = _mm_add_pd (a, column (PellamKernel::lastCurrentColumn + 1));
            if (j == portPair)
                a = _mm_add_pd (a, column (PellamKernel::nextInputColumn));
            for (int k = 0; k < 4; ++k)
                a = _mm_add_pd (a, column (k));

            auto b = column (4);
            for (int k = 5; k < numStates; ++k)
                b = _mm_add_pd (b, column (k));

            rows[j] = _mm_add_pd (a, b);
        }

        for (int k = 0; k < numStates / 2; ++k)
            w[k] = rows[k];

        p = _mm_add_pd (rows[portPair], now.drive);

        const auto y = _mm_add_pd (_mm_add_pd (rows[outputPair], _mm_mul_pd (_mm_load_pd (m.currentToOutput[0] + 2), _mm_unpacklo_pd (now.current, now.current))),
                                   _mm_mul_pd (_mm_load_pd (m.currentToOutput[1] + 2), _mm_unpackhi_pd (now.current, now.current)));
        output = _mm_cvtsd_f64 (y);
        samples[n] = (float) output;

        lastCurrents = now.current;
        input = next;
    }

    // x = w + C i of the last sample.
    for (int k = 0; k < numStates / 2; ++k)
    {
        const auto x = _mm_add_pd (_mm_add_pd (w[k], _mm_mul_pd (_mm_loadu_pd (m.currentToStates[0] + 2 * k), _mm_unpacklo_pd (now.current, now.current))),
                                   _mm_mul_pd (_mm_loadu_pd (m.currentToStates[1] + 2 * k), _mm_unpackhi_pd (now.current, now.current)));
        _mm_storeu_pd (s.x + 2 * k, x);
    }

    s.lastPorts = ports;
    s.lastCurrents = now.current;
    s.lastOutput = output;
}

//==============================================================================
// Rows 4 j to 4 j + 3 of column k of M. (A lambda would not inherit the
// target of the loop that uses it.)
HALVORN_WIDE [[gnu::always_inline]] inline __m256d quadOf (const Model& m, int k, int j)
{
    return _mm256_load_pd (m.matrix[k] + 4 * j);
}

// Four rows per register: three registers hold the twelve rows, and each
// column is one fused multiply-add per register.
HALVORN_WIDE void runAvx2Fma (const Model& m, const CurrentGrid& grid, float* samples, int numSamples, LoopState& s)
{
    constexpr int quads = numRows / 4;
    constexpr int portQuad = PellamKernel::portRow / 4;
    constexpr int firstCurrent = PellamKernel::lastCurrentColumn;

    auto w0 = _mm256_loadu_pd (s.x);
    auto w1 = _mm256_loadu_pd (s.x + 4);

    Cell cell;
    auto p = s.p;
    Currents now { _mm_setzero_pd(), _mm_setzero_pd() };
    auto lastCurrents = _mm256_castpd128_pd256 (now.current);
    __m128d ports = s.lastPorts;
    double input = (double) samples[0], output = s.lastOutput;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto next = nextInput (samples, n, numSamples);

        // The products column group by column group across the three
        // quads, in three chains of sums each: few registers live at
        // once, and the states' recursion waits for three multiply-adds
        // and two adds rather than for one long chain.
        __m256d a[quads], b[quads], c[quads];
        {
            const auto u = _mm256_set1_pd (input);
            const auto i0 = _mm256_permute4x64_pd (lastCurrents, 0x00);
            const auto i1 = _mm256_permute4x64_pd (lastCurrents, 0x55);
            for (int j = 0; j < quads; ++j)
            {
                a[j] = _mm256_fmadd_pd (quadOf (m, PellamKernel::inputColumn, j), u, _mm256_load_pd (m.supplyShare + 4 * j));
                a[j] = _mm256_fmadd_pd (quadOf (m, firstCurrent, j), i0, a[j]);
                a[j] = _mm256_fmadd_pd (quadOf (m, firstCurrent + 1, j), i1, a[j]);
            }
            a[portQuad] = _mm256_fmadd_pd (quadOf (m, PellamKernel::nextInputColumn, portQuad), _mm256_set1_pd (next), a[portQuad]);
        }
        {
            const auto t0 = _mm256_permute4x64_pd (w0, 0x00);
            const auto t1 = _mm256_permute4x64_pd (w0, 0x55);
            for (int j = 0; j < quads; ++j)
                a[j] = _mm256_fmadd_pd (quadOf (m, 1, j), t1, _mm256_fmadd_pd (quadOf (m, 0, j), t0, a[j]));
        }
        {
            const auto t2 = _mm256_permute4x64_pd (w0, 0xaa);
            const auto t3 = _mm256_permute4x64_pd (w0, 0xff);
            const auto t4 = _mm256_permute4x64_pd (w1, 0x00);
            for (int j = 0; j < quads; ++j)
                b[j] = _mm256_fmadd_pd (quadOf (m, 4, j), t4, _mm256_fmadd_pd (quadOf (m, 3, j), t3, _mm256_mul_pd (quadOf (m, 2, j), t2)));
        }
        {
            const auto t5 = _mm256_permute4x64_pd (w1, 0x55);
            const auto t6 = _mm256_permute4x64_pd (w1, 0xaa);
            const auto t7 = _mm256_permute4x64_pd (w1, 0xff);
            for (int j = 0; j < quads; ++j)
                c[j] = _mm256_fmadd_pd (quadOf (m, 7, j), t7, _mm256_fmadd_pd (quadOf (m, 6, j), t6, _mm256_mul_pd (quadOf (m, 5, j), t5)));
        }

        __m256d rows[quads];
        for (int j = 0; j < quads; ++j)
            rows[j] = _mm256_add_pd (a[j], _mm256_add_pd (b[j], c[j]));

        // The lookup last, so that its results are short-lived and the
        // critical chain keeps its registers.
        ports = p;
        now = currentsAt (cell, grid, m.currentToPorts, p);

        w0 = rows[0];
        w1 = rows[1];

        p = _mm_add_pd (_mm256_castpd256_pd128 (rows[portQuad]), now.drive);

        const auto currents = _mm256_castpd128_pd256 (now.current);
        const auto y = _mm256_fmadd_pd (_mm256_load_pd (m.currentToOutput[1]), _mm256_permute4x64_pd (currents, 0x55),
                                        _mm256_fmadd_pd (_mm256_load_pd (m.currentToOutput[0]), _mm256_permute4x64_pd (currents, 0x00), rows[portQuad]));
        output = _mm_cvtsd_f64 (_mm256_extractf128_pd (y, 1));
        samples[n] = (float) output;

        lastCurrents = currents;
        input = next;
    }

    // x = w + C i of the last sample.
    alignas (32) double w[PellamKernel::numStates];
    _mm256_store_pd (w, w0);
    _mm256_store_pd (w + 4, w1);
    alignas (16) double i[2];
    _mm_store_pd (i, now.current);
    for (int k = 0; k < PellamKernel::numStates; ++k)
        s.x[k] = w[k] + m.currentToStates[0][k] * i[0] + m.currentToStates[1][k] * i[1];

    s.lastPorts = ports;
    s.lastCurrents = now.current;
    s.lastOutput = output;
}
}

//==============================================================================
bool PellamKernel::fits (const Circuit& c)
{
    auto is = [] (const Eigen::MatrixXd& m, Eigen::Index rows, Eigen::Index cols) { return m.rows() == rows && m.cols() == cols; };

    return is (c.A, numStates, numStates) && is (c.B, numStates, numSources) && is (c.C, numStates, numPorts)
        && is (c.D, numOutputs, numStates) && is (c.E, numOutputs, numSources) && is (c.F, numOutputs, numPorts)
        && is (c.G, numPorts, numStates) && is (c.H, numPorts, numSources)
        && is (c.x, numStates, 1) && is (c.u, numSources, 1) && is (c.p, numPorts, 1) && is (c.i, numPorts, 1)
        && is (c.y, numOutputs, 1);
}

void PellamKernel::pack (const Circuit& c)
{
    using States = Eigen::Matrix<double, numStates, numStates>;
    using StateCurrents = Eigen::Matrix<double, numStates, numPorts>;
    Eigen::Map<Eigen::Matrix<double, numRows, numColumns>> m (model.matrix[0]);
    m.setZero();

    // What each row takes from the state x = w + C i[n-1]: the next state
    // (A x + B u), the port voltages it predicts (G of that, plus H u with
    // the next input), and the output (D x + E u).
    const States A = c.A;
    const StateCurrents C = c.C;
    const Eigen::Matrix<double, numPorts, numStates> GA = c.G * A;

    m.block<numStates, numStates> (0, 0) = A;
    m.block<numPorts, numStates> (portRow, 0) = GA;
    m.block<numOutputs, numStates> (outputRow, 0) = c.D;

    m.block<numStates, numPorts> (0, lastCurrentColumn).noalias() = A * C;
    m.block<numPorts, numPorts> (portRow, lastCurrentColumn).noalias() = GA * C;
    m.block<numOutputs, numPorts> (outputRow, lastCurrentColumn).noalias() = c.D * C;

    m.block<numStates, 1> (0, inputColumn) = c.B.col (0);
    m.block<numPorts, 1> (portRow, inputColumn).noalias() = c.G * c.B.col (0);
    m.block<numOutputs, 1> (outputRow, inputColumn) = c.E.col (0);

    m.block<numPorts, 1> (portRow, nextInputColumn) = c.H.col (0);

    const Eigen::Matrix<double, numSources - 1, 1> supplies = c.u.bottomRows (numSources - 1);
    const Eigen::Matrix<double, numStates, 1> supplyToStates = c.B.rightCols (numSources - 1) * supplies;

    Eigen::Map<Eigen::Matrix<double, numRows, 1>> s (model.supplyShare);
    s.setZero();
    s.head<numStates>() = supplyToStates;
    s.segment<numPorts> (portRow).noalias() = c.G * supplyToStates + c.H.rightCols (numSources - 1) * supplies;
    s.segment<numOutputs> (outputRow).noalias() = c.E.rightCols (numSources - 1) * supplies;

    // What the sample's own currents add: to the next port voltages, the
    // output, and (at the end of a block) the state.
    Eigen::Map<Eigen::Matrix<double, numPorts, numPorts>> (model.currentToPorts[0]).noalias() = c.G * C;

    for (int k = 0; k < numPorts; ++k)
    {
        for (auto& v : model.currentToOutput[k])
            v = 0.0;
        model.currentToOutput[k][outputRow - portRow] = c.F (0, k);

        for (int r = 0; r < numStates; ++r)
            model.currentToStates[k][r] = C (r, k);
    }

    packedStamp = c.stampCount();
    for (int k = 0; k < numSources - 1; ++k)
        packedSupplies[k] = c.u (k + 1, 0);
}

bool PellamKernel::isStale (const Circuit& c) const
{
    return c.stampCount() != packedStamp
        || std::memcmp (packedSupplies, c.u.data() + 1, sizeof (packedSupplies)) != 0;
}

void PellamKernel::process (Circuit& c, const CurrentGrid& grid, float* samples, int numSamples) const
{
    if (numSamples <= 0)
        return;

    LoopState s;
    std::memcpy (s.x, c.x.data(), sizeof (s.x));

    // The first sample's port voltages from the state as it stands: G x + H u.
    double ports[numPorts];
    for (int r = 0; r < numPorts; ++r)
    {
        auto v = c.H (r, 0) * (double) samples[0];
        for (int k = 1; k < numSources; ++k)
            v += c.H (r, k) * c.u (k, 0);
        for (int k = 0; k < numStates; ++k)
            v += c.G (r, k) * s.x[k];
        ports[r] = v;
    }
    s.p = _mm_loadu_pd (ports);

    const auto lastInput = (double) samples[numSamples - 1];

    if (CpuFeatures::useWidePath())
        runAvx2Fma (model, grid, samples, numSamples, s);
    else
        runSse2 (model, grid, samples, numSamples, s);

    std::memcpy (c.x.data(), s.x, sizeof (s.x));
    c.u (0, 0) = lastInput;
    _mm_storeu_pd (c.p.data(), s.lastPorts);
    _mm_storeu_pd (c.i.data(), s.lastCurrents);
    c.y (0, 0) = s.lastOutput;
}
