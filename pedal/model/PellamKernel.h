#pragma once

#include <cstdint>

#include "Circuit.h"
#include "CurrentGrid.h"

/*  The pedal circuit's sample loop over whole blocks: the model of
    Circuit::processSample (see Circuit.h) with the current tables' lookup
    written into the loop instead of called through the CustomSolver
    interface, for a circuit of the pedal's sizes (8 states, 3 sources with
    the input first, 2 ports, 1 output).

    Every sample waits for the one before: the port voltages give the
    currents, the currents the next port voltages. What one sample adds to
    that chain is a lookup and two multiply-adds; everything else, the state
    update and the output, runs beside the next sample's lookup. To get there
    the model is packed into one matrix taking [x; u0; next u0; i] to the
    next state, the port voltages that state predicts for the next sample,
    and the output:

        [x'; p'; y] = M [x[n]; u0[n]; u0[n+1]; i[n]] + s

    with p' = G x' + H u (the supplies' and the next input's share included)
    and s what the supplies add to each row. The supplies are constant
    between packs. The products run two (SSE2) or four (AVX2 with FMA,
    chosen at run time) rows at a time.

    The results equal processSample's to rounding: the same equations, with
    the sums taken in another order.
*/
class PellamKernel
{
public:
    enum class InstructionSet { sse2, avx2Fma };

    /** The fastest set this processor runs. */
    static InstructionSet fastestAvailable();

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

    /** The instruction set process() uses; anything the processor lacks
        falls back to SSE2. */
    InstructionSet instructionSet = fastestAvailable();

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
    static constexpr int inputColumn = numStates;
    static constexpr int nextInputColumn = inputColumn + 1;
    static constexpr int currentColumn = nextInputColumn + 1;
    static constexpr int numColumns = currentColumn + numPorts;

private:
    alignas (32) double matrix[numColumns][numRows] {};  // column by column
    alignas (32) double supplyShare[numRows] {};         // s

    // The port rows of the current columns as lookUpCurrents' pairs want
    // them: (p0 from i0, p1 from i1), then (p0 from i1, p1 from i0).
    alignas (16) double portsFromCurrents[2][2] {};

    std::uint64_t packedStamp = ~std::uint64_t (0);
    double packedSupplies[numSources - 1] {};
};
