#include "PellamKernel.h"

#include <cstring>

#include <immintrin.h>

namespace
{
    using Columns = double[PellamKernel::numColumns][PellamKernel::numRows];

    // What a loop needs besides the packed model, and what it hands back.
    struct LoopState
    {
        double x[PellamKernel::numStates];
        __m128d p;               // port voltages for the first sample, V
        double lastInput = 0.0;  // V
        __m128d lastPorts {};    // p of the last sample, V
        __m128d lastCurrents {}; // i of the last sample, A
        double lastOutput = 0.0; // V
    };

    // The next input sample, or 0 after the block's last: the port voltages
    // carried out of the block then lack the next input's share, which the
    // next block's start adds afresh from its own first sample.
    [[gnu::always_inline]] inline double nextInput (const float* samples, int n, int numSamples)
    {
        return n + 1 < numSamples ? (double) samples[n + 1] : 0.0;
    }

    /*  Both port currents at port voltages p: the bilinear interpolation of
        lookUpCurrents (CurrentGrid.h) on the same grid, rearranged so that
        its result arrives sooner, since every sample waits for it.

        - The cell comes from the voltages scaled to grid steps in one
          multiply-add, clamped in steps, and its place in the table from one
          multiply of both indices by the strides (pmaddwd), without a trip
          through the integer multiplier.
        - The fraction is the clamped count of steps less the cell's own
          count: still measured from the cell's own grid voltage, since the
          grid's float32 points are not evenly spaced.
        - The corners are combined as v00 + tx b + ty (c + tx d), in which
          the fractions enter last.

        It rounds differently from interpolateBilinear, by parts in 1e16, and
        clamps alike: beyond the grid and for NaN it gives what the lookup
        gives at the grid's edge.
    */
    [[gnu::always_inline]] inline __m128d currentsAt (const CurrentGrid& g, __m128d p)
    {
        const auto zero = _mm_setzero_pd();
        const auto steps = _mm_add_pd (_mm_mul_pd (p, _mm_load_pd (g.perStep)), _mm_load_pd (g.stepsAtZero));

        // minpd hands back its second operand when either is NaN: NaN counts
        // as the upper end, as in the lookup.
        const auto cellSteps = _mm_max_pd (_mm_min_pd (steps, _mm_load_pd (g.lastCell)), zero);
        const auto clampedSteps = _mm_max_pd (_mm_min_pd (steps, _mm_load_pd (g.lastSteps)), zero);

        const auto cells = _mm_cvttpd_epi32 (cellSteps);
        const auto strides = _mm_load_si128 (reinterpret_cast<const __m128i*> (g.cellStride));
        const auto offset = _mm_cvtsi128_si32 (_mm_madd_epi16 (_mm_packs_epi32 (cells, cells), strides));

        const auto bothCells = (std::uint64_t) _mm_cvtsi128_si64 (cells);
        const auto row = (std::uint32_t) bothCells;
        const auto column = (std::uint32_t) (bothCells >> 32);
        const auto cellStart = _mm_loadh_pd (_mm_load_sd (g.rowSteps + row), g.columnSteps + column);
        const auto fraction = _mm_sub_pd (clampedSteps, cellStart);

        const auto* corner00 = g.currents + offset;
        const auto* corner10 = corner00 + 2 * g.columns;
        const auto v00 = _mm_load_pd (corner00);
        const auto v01 = _mm_load_pd (corner00 + 2);
        const auto v10 = _mm_load_pd (corner10);
        const auto v11 = _mm_load_pd (corner10 + 2);

        const auto alongRows = _mm_sub_pd (v10, v00);
        const auto alongColumns = _mm_sub_pd (v01, v00);
        const auto across = _mm_sub_pd (_mm_sub_pd (v11, v01), alongRows);

        const auto tx = _mm_unpacklo_pd (fraction, fraction);
        const auto ty = _mm_unpackhi_pd (fraction, fraction);
        return _mm_add_pd (_mm_add_pd (v00, _mm_mul_pd (tx, alongRows)),
                           _mm_mul_pd (ty, _mm_add_pd (alongColumns, _mm_mul_pd (tx, across))));
    }

    // p from the currents: (p0, p1) += (g00 i0, g11 i1) + (g01 i1, g10 i0).
    // Both products start as soon as the currents arrive, so the port
    // voltages wait for one multiply and two adds.
    [[gnu::always_inline]] inline __m128d portsAfter (__m128d partial, __m128d currents, const double (&fromCurrents)[2][2])
    {
        const auto swapped = _mm_shuffle_pd (currents, currents, 1);
        const auto direct = _mm_mul_pd (currents, _mm_load_pd (fromCurrents[0]));
        const auto crossed = _mm_mul_pd (swapped, _mm_load_pd (fromCurrents[1]));
        return _mm_add_pd (_mm_add_pd (partial, direct), crossed);
    }

    //==============================================================================
    // Two rows per register: six registers hold the twelve rows.
    void runSse2 (const Columns& m, const double* supplyShare, const double (&fromCurrents)[2][2],
                  const CurrentGrid& grid, float* samples, int numSamples, LoopState& s)
    {
        constexpr int pairs = PellamKernel::numRows / 2;
        constexpr int portPair = PellamKernel::portRow / 2;
        constexpr int outputPair = PellamKernel::outputRow / 2;

        __m128d x[4];
        for (int k = 0; k < 4; ++k)
            x[k] = _mm_loadu_pd (s.x + 2 * k);

        auto p = s.p;
        __m128d currents = s.lastCurrents, ports = s.lastPorts;
        double input = s.lastInput, output = s.lastOutput;

        for (int n = 0; n < numSamples; ++n)
        {
            input = (double) samples[n];
            const auto u = _mm_set1_pd (input);
            const auto un = _mm_set1_pd (nextInput (samples, n, numSamples));

            ports = p;
            currents = currentsAt (grid, p);

            __m128d state[8];
            for (int k = 0; k < 4; ++k)
            {
                state[2 * k] = _mm_unpacklo_pd (x[k], x[k]);
                state[2 * k + 1] = _mm_unpackhi_pd (x[k], x[k]);
            }

            // Everything but the currents' share, in two chains of sums so
            // that it is ready before the currents are.
            __m128d partial[pairs];
            for (int j = 0; j < pairs; ++j)
            {
                auto a = _mm_add_pd (_mm_load_pd (supplyShare + 2 * j), _mm_mul_pd (_mm_load_pd (m[PellamKernel::inputColumn] + 2 * j), u));
                if (j == portPair)
                    a = _mm_add_pd (a, _mm_mul_pd (_mm_load_pd (m[PellamKernel::nextInputColumn] + 2 * j), un));

                auto b = _mm_mul_pd (_mm_load_pd (m[4] + 2 * j), state[4]);
                for (int k = 0; k < 4; ++k)
                    a = _mm_add_pd (a, _mm_mul_pd (_mm_load_pd (m[k] + 2 * j), state[k]));
                for (int k = 5; k < 8; ++k)
                    b = _mm_add_pd (b, _mm_mul_pd (_mm_load_pd (m[k] + 2 * j), state[k]));

                partial[j] = _mm_add_pd (a, b);
            }

            p = portsAfter (partial[portPair], currents, fromCurrents);

            const auto i0 = _mm_unpacklo_pd (currents, currents);
            const auto i1 = _mm_unpackhi_pd (currents, currents);
            auto withCurrents = [&] (int j)
            {
                return _mm_add_pd (_mm_add_pd (partial[j], _mm_mul_pd (_mm_load_pd (m[PellamKernel::currentColumn] + 2 * j), i0)),
                                   _mm_mul_pd (_mm_load_pd (m[PellamKernel::currentColumn + 1] + 2 * j), i1));
            };

            for (int k = 0; k < 4; ++k)
                x[k] = withCurrents (k);

            output = _mm_cvtsd_f64 (withCurrents (outputPair));
            samples[n] = (float) output;
        }

        for (int k = 0; k < 4; ++k)
            _mm_storeu_pd (s.x + 2 * k, x[k]);

        s.lastInput = input;
        s.lastPorts = ports;
        s.lastCurrents = currents;
        s.lastOutput = output;
    }

    //==============================================================================
    // Four rows per register: three registers hold the twelve rows, and each
    // column is one fused multiply-add per register.
    __attribute__ ((target ("avx2,fma")))
    void runAvx2Fma (const Columns& m, const double* supplyShare, const double (&fromCurrents)[2][2],
                     const CurrentGrid& grid, float* samples, int numSamples, LoopState& s)
    {
        constexpr int quads = PellamKernel::numRows / 4;
        constexpr int portQuad = PellamKernel::portRow / 4;

        auto x0 = _mm256_loadu_pd (s.x);
        auto x1 = _mm256_loadu_pd (s.x + 4);

        auto p = s.p;
        __m128d currents = s.lastCurrents, ports = s.lastPorts;
        double input = s.lastInput, output = s.lastOutput;

        for (int n = 0; n < numSamples; ++n)
        {
            input = (double) samples[n];
            const auto u = _mm256_set1_pd (input);
            const auto un = _mm256_set1_pd (nextInput (samples, n, numSamples));

            ports = p;
            currents = currentsAt (grid, p);

            const __m256d state[8] = {
                _mm256_permute4x64_pd (x0, 0x00), _mm256_permute4x64_pd (x0, 0x55),
                _mm256_permute4x64_pd (x0, 0xaa), _mm256_permute4x64_pd (x0, 0xff),
                _mm256_permute4x64_pd (x1, 0x00), _mm256_permute4x64_pd (x1, 0x55),
                _mm256_permute4x64_pd (x1, 0xaa), _mm256_permute4x64_pd (x1, 0xff),
            };

            __m256d partial[quads];
            for (int j = 0; j < quads; ++j)
            {
                auto a = _mm256_fmadd_pd (_mm256_load_pd (m[PellamKernel::inputColumn] + 4 * j), u, _mm256_load_pd (supplyShare + 4 * j));
                if (j == portQuad)
                    a = _mm256_fmadd_pd (_mm256_load_pd (m[PellamKernel::nextInputColumn] + 4 * j), un, a);

                auto b = _mm256_mul_pd (_mm256_load_pd (m[4] + 4 * j), state[4]);
                for (int k = 0; k < 4; ++k)
                    a = _mm256_fmadd_pd (_mm256_load_pd (m[k] + 4 * j), state[k], a);
                for (int k = 5; k < 8; ++k)
                    b = _mm256_fmadd_pd (_mm256_load_pd (m[k] + 4 * j), state[k], b);

                partial[j] = _mm256_add_pd (a, b);
            }

            p = portsAfter (_mm256_castpd256_pd128 (partial[portQuad]), currents, fromCurrents);

            // (A lambda here would not inherit this function's target.)
            const auto i0 = _mm256_broadcastsd_pd (currents);
            const auto i1 = _mm256_permute4x64_pd (_mm256_castpd128_pd256 (currents), 0x55);
            __m256d rows[quads];
            for (int j = 0; j < quads; ++j)
                rows[j] = _mm256_fmadd_pd (_mm256_load_pd (m[PellamKernel::currentColumn + 1] + 4 * j), i1,
                                           _mm256_fmadd_pd (_mm256_load_pd (m[PellamKernel::currentColumn] + 4 * j), i0, partial[j]));

            x0 = rows[0];
            x1 = rows[1];
            output = _mm_cvtsd_f64 (_mm256_extractf128_pd (rows[2], 1));
            samples[n] = (float) output;
        }

        _mm256_storeu_pd (s.x, x0);
        _mm256_storeu_pd (s.x + 4, x1);

        s.lastInput = input;
        s.lastPorts = ports;
        s.lastCurrents = currents;
        s.lastOutput = output;
    }
}

//==============================================================================
PellamKernel::InstructionSet PellamKernel::fastestAvailable()
{
    // GCC's check includes whether the system saves the AVX registers.
    static const auto best = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")
                                 ? InstructionSet::avx2Fma
                                 : InstructionSet::sse2;
    return best;
}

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
    using Eigen::Index;
    Eigen::Map<Eigen::Matrix<double, numRows, numColumns>> m (matrix[0]);
    m.setZero();

    // The states' rows: x' = A x + B u + C i.
    m.block<numStates, numStates> (0, 0) = c.A;
    m.block<numStates, 1> (0, inputColumn) = c.B.col (0);
    m.block<numStates, numPorts> (0, currentColumn) = c.C;

    // The next port voltages: G x' + H u with the next input.
    m.block<numPorts, numStates> (portRow, 0).noalias() = c.G * c.A;
    m.block<numPorts, 1> (portRow, inputColumn).noalias() = c.G * c.B.col (0);
    m.block<numPorts, 1> (portRow, nextInputColumn) = c.H.col (0);
    m.block<numPorts, numPorts> (portRow, currentColumn).noalias() = c.G * c.C;

    // The output: D x + E u + F i, from the state before the update.
    m.block<numOutputs, numStates> (outputRow, 0) = c.D;
    m.block<numOutputs, 1> (outputRow, inputColumn) = c.E.col (0);
    m.block<numOutputs, numPorts> (outputRow, currentColumn) = c.F;

    const Eigen::Matrix<double, numSources - 1, 1> supplies = c.u.bottomRows (numSources - 1);
    const Eigen::Matrix<double, numStates, 1> supplyToStates = c.B.rightCols (numSources - 1) * supplies;

    Eigen::Map<Eigen::Matrix<double, numRows, 1>> s (supplyShare);
    s.setZero();
    s.head<numStates>() = supplyToStates;
    s.segment<numPorts> (portRow).noalias() = c.G * supplyToStates + c.H.rightCols (numSources - 1) * supplies;
    s.segment<numOutputs> (outputRow).noalias() = c.E.rightCols (numSources - 1) * supplies;

    const Eigen::Matrix2d portsFromPorts = m.block<numPorts, numPorts> (portRow, currentColumn);
    portsFromCurrents[0][0] = portsFromPorts (0, 0);
    portsFromCurrents[0][1] = portsFromPorts (1, 1);
    portsFromCurrents[1][0] = portsFromPorts (0, 1);
    portsFromCurrents[1][1] = portsFromPorts (1, 0);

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

    if (instructionSet == InstructionSet::avx2Fma && fastestAvailable() == InstructionSet::avx2Fma)
        runAvx2Fma (matrix, supplyShare, portsFromCurrents, grid, samples, numSamples, s);
    else
        runSse2 (matrix, supplyShare, portsFromCurrents, grid, samples, numSamples, s);

    std::memcpy (c.x.data(), s.x, sizeof (s.x));
    c.u (0, 0) = s.lastInput;
    _mm_storeu_pd (c.p.data(), s.lastPorts);
    _mm_storeu_pd (c.i.data(), s.lastCurrents);
    c.y (0, 0) = s.lastOutput;
}
