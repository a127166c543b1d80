#pragma once

#include <cstddef>
#include <cstdint>

#include <kit/dsp/CpuFeatures.h>

/*  The transistor's two port currents on the table grid, as the per-sample
    lookup reads them: both ports of a grid point side by side (amperes), row
    after row, rows along the port-0 voltage axis and columns along the port-1
    axis (volts). Filled by Pellam::LutSolver from its blended tables; the
    pointers stay valid until it blends again.

    Each axis field holds the row axis first and the column axis second, so
    that both axes are handled in one SSE2 register.
*/
struct CurrentGrid
{
    const double* currents = nullptr;
    const double* rowVoltages = nullptr;
    const double* columnVoltages = nullptr;
    std::size_t columns = 0;

    alignas (16) double first[2] {};    // lowest grid voltage of each axis, V
    alignas (16) double last[2] {};     // highest grid voltage of each axis, V
    alignas (16) double perStep[2] {};  // 1 / the axis step taken from its first two points, 1/V
    alignas (16) double lastCell[2] {}; // index of the last cell plus one half

    // For PellamKernel's lookup, which counts steps from the grid's start
    // and measures each fraction from its cell's own count:
    alignas (16) double stepsAtZero[2] {};     // -first * perStep
    alignas (16) double lastSteps[2] {};       // (last - first) * perStep
    alignas (16) double beyondLastSteps[2] {}; // the next double above lastSteps
    alignas (16) double lastCellIndex[2] {};   // the index of the last cell, as a double
    const double* rowSteps = nullptr;          // (rowVoltages[k] - first) * perStep, per grid point
    const double* columnSteps = nullptr;       // the same for the columns
};

/*  Both port currents (A) at port voltages p = (port 0, port 1) in volts.

    The arithmetic is interpolateBilinear's, step for step, so the results are
    the same to the last bit: each voltage is clamped to its axis (NaN to the
    upper end), its cell is the truncated distance from the axis start in
    steps (at most the last cell), its fraction is measured from the cell's
    own grid voltage, and the four corners are weighed in the same order. Only
    the two axes share each instruction, and both ports share the weighing.

    It sits on the circuit's critical path (port voltages, currents, next port
    voltages), so it is forced inline and keeps to operations whose results
    arrive soonest: the fraction waits for a load of the cell's grid voltage,
    which runs beside the loads of the corners.
*/
[[gnu::always_inline]] inline __m128d lookUpCurrents (const CurrentGrid& grid, __m128d p)
{
    const auto first = _mm_load_pd (grid.first);
    const auto perStep = _mm_load_pd (grid.perStep);

    // minpd hands back its second operand when either is NaN.
    const auto q = _mm_max_pd (_mm_min_pd (p, _mm_load_pd (grid.last)), first);
    const auto steps = _mm_mul_pd (_mm_sub_pd (q, first), perStep);

    // Clamped before truncating, where one instruction serves both axes: a
    // count beyond the last cell truncates to it, and nothing can fall
    // below the first (not even for an axis that is not ascending).
    const auto inRange = _mm_max_pd (_mm_min_pd (steps, _mm_load_pd (grid.lastCell)), _mm_setzero_pd());
    const auto cells = _mm_cvttpd_epi32 (inRange);
    const auto bothCells = (std::uint64_t) _mm_cvtsi128_si64 (cells);
    const auto row = (std::size_t) (std::uint32_t) bothCells;
    const auto column = (std::size_t) (bothCells >> 32);

    const auto cellStart = _mm_loadh_pd (_mm_load_sd (grid.rowVoltages + row), grid.columnVoltages + column);
    const auto fraction = _mm_mul_pd (_mm_sub_pd (q, cellStart), perStep);

    const auto* corner00 = grid.currents + 2 * (row * grid.columns + column);
    const auto* corner10 = corner00 + 2 * grid.columns;
    const auto v00 = _mm_load_pd (corner00);
    const auto v01 = _mm_load_pd (corner00 + 2);
    const auto v10 = _mm_load_pd (corner10);
    const auto v11 = _mm_load_pd (corner10 + 2);

    const auto one = _mm_set1_pd (1.0);
    const auto tx = _mm_unpacklo_pd (fraction, fraction);
    const auto ty = _mm_unpackhi_pd (fraction, fraction);
    const auto ux = _mm_sub_pd (one, tx);

    const auto atColumn = _mm_add_pd (_mm_mul_pd (ux, v00), _mm_mul_pd (tx, v10));
    const auto atNextColumn = _mm_add_pd (_mm_mul_pd (ux, v01), _mm_mul_pd (tx, v11));
    return _mm_add_pd (_mm_mul_pd (atColumn, _mm_sub_pd (one, ty)), _mm_mul_pd (atNextColumn, ty));
}
