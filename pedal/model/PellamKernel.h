#pragma once

#include <cstdint>

#include <circuit/Circuit.h>
#include "CurrentGrid.h"

/*  The pedal circuit's sample loop over whole blocks: the model of
    Circuit::processSample (see Circuit.h) with the current tables' lookup
    written into the loop instead of called through the CustomSolver
    interface, for a circuit of the pedal's sizes (8 states, 3 sources with
    the input first, 2 ports, 1 output).

    Every sample waits for the one before: the port voltages give the
    currents, the currents the next port voltages. The loop keeps what one
    sample adds to that chain short:

    - It carries w = x - C i[n-1], the state without the last currents'
      share, and folds that share into the next sample's products instead:

          [w'; p' - G C i; y - F i] = M [w; i[n-1]; u0[n]; u0[n+1]] + s

      with p' the next sample's port voltages and s what the supplies add to
      each row. The products for a sample then need nothing of its own
      currents and run beside its lookup, and the currents reach the next
      port voltages through a single add.
    - The port voltages mostly stay in the table cell of the sample before,
      so the loop keeps that cell's currents, and their share G C i of the
      next port voltages, as bilinear coefficients, and bets on the cell: a
      branch the processor predicts checks the bet beside the arithmetic, and
      only a sample that leaves the cell (or the grid) waits for its corners
      to be loaded.

    The products run two rows at a time on the plain path (SSE2), four on
    the wide one (AVX2 with FMA, where CpuFeatures.h finds them). The results
    equal processSample's to rounding: the same equations, with the sums
    taken in another order.
*/
class PellamKernel
{
public:
    /** Whether circuit has the sizes this loop is built for. */
    static bool fits (const Circuit& circuit);

    /** Copies the model of a circuit that fits(), as its last stamp and its
        present supplies make it. */
    void pack (const Circuit& circuit);

    /** Whether circuit has been stamped, or its supplies changed, since the
        last pack(). */
    bool isStale (const Circuit& circuit) const;

    /** Runs numSamples finite input samples (V) through the packed circuit
        in place, the outputs (V) replacing them. Starts from circuit's state
        x and writes the state back; u[0], p, i and y are left as
        processSample leaves them after the last sample. grid answers the
        port currents. */
    void process (Circuit& circuit, const CurrentGrid& grid, float* samples, int numSamples) const;

    static constexpr int numStates = 8;
    static constexpr int numSources = 3;
    static constexpr int numPorts = 2;
    static constexpr int numOutputs = 1;

    // Rows of M: the states, the port voltages, the output, and one row of
    // padding so that the rows fill whole AVX registers.
    static constexpr int portRow = numStates;
    static constexpr int outputRow = portRow + numPorts;
    static constexpr int numRows = 12;

    // Columns of M.
    static constexpr int lastCurrentColumn = numStates;
    static constexpr int inputColumn = lastCurrentColumn + numPorts;
    static constexpr int nextInputColumn = inputColumn + 1;
    static constexpr int numColumns = nextInputColumn + 1;

    /** What process() reads, packed. */
    struct Model
    {
        alignas (32) double matrix[numColumns][numRows] {};          // M, column by column
        alignas (32) double supplyShare[numRows] {};                 // s
        alignas (16) double currentToPorts[numPorts][numPorts] {};   // G C, column by column
        alignas (32) double currentToOutput[numPorts][4] {};         // F in the output's lane of the last rows, column by column
        alignas (16) double currentToStates[numPorts][numStates] {}; // C, column by column
    };

private:
    Model model;
    std::uint64_t packedStamp = ~std::uint64_t (0);
    double packedSupplies[numSources - 1] {};
};
