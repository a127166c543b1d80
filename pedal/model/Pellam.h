#pragma once

#include <memory>
#include <vector>

#include <circuit/Circuit.h>
#include "CurrentGrid.h"
#include "PellamKernel.h"

/** Bilinear interpolation in a table sampled on the grid xs (rows) by ys
    (columns). Queries outside the grid, and NaN, are clamped to its edge (NaN
    to the upper end); the grid step is taken from the first two points. */
double interpolateBilinear (double x, double y,
                            const std::vector<double>& xs,
                            const std::vector<double>& ys,
                            const std::vector<std::vector<double>>& table);

/*  The pedal's circuit as the audio path sees it: the 27-element netlist, the
    discretised circuit built from it, the gain potentiometer, and a table-driven
    answer for the circuit's one transistor.
*/
class Pellam
{
public:
    /*  Answers the transistor's two port currents (amperes) from the predicted
        port voltages (volts) without iteration. Each table was solved offline
        for the circuit discretised at one rate; between those two rates the
        currents are blended linearly by the rate the circuit runs at, and
        outside them the blend extrapolates.
    */
    class LutSolver : public CustomSolver
    {
    public:
        void solve (const Eigen::MatrixXd& p, const Eigen::MatrixXd& K,
                    const Eigen::MatrixXd& x, Eigen::MatrixXd& i) override;

        /** Rate the circuit runs at, Hz; sets the blend between the two sets. */
        double sampleRate = lowSetRate;

        std::vector<double> xs;                     // port-0 voltages of the table rows, V
        std::vector<double> ys;                     // port-1 voltages of the table columns, V
        std::vector<std::vector<double>> lowPort0;  // port-0 current, A, 44.1 kHz set
        std::vector<std::vector<double>> lowPort1;  // port-1 current, A, 44.1 kHz set
        std::vector<std::vector<double>> highPort0; // port-0 current, A, 1.536 MHz set
        std::vector<std::vector<double>> highPort1; // port-1 current, A, 1.536 MHz set

        /** Rate the low table set was solved at, Hz. */
        static constexpr double lowSetRate = 44100.0;
        /** Distance from the low set's rate to the high set's (1,536,000 Hz). */
        static constexpr double setRateSpan = 1491900.0;

    private:
        friend class Pellam;

        /** Rebuilds blendedCurrents for sampleRate: about a tenth of a
            millisecond, allocating only the first time. Pellam calls it once
            its tables are loaded and whenever it sets the rate; solve() calls
            it too when it meets a rate or tables it has not blended. */
        void blendTables();

        /** Whether blendTables() has yet to run for the present rate. */
        bool needsBlend() const;

        // The two sets blended at blendedRate, both ports of a grid point side
        // by side, row after row (about 1.45 MB): a lookup per sample then reads
        // four adjacent pairs instead of sixteen values from four tables.
        std::vector<Eigen::Vector2d, Eigen::aligned_allocator<Eigen::Vector2d>> blendedCurrents;
        double blendedRate = 0.0; // Hz

        // Each axis point's distance from the axis start in steps.
        std::vector<double> rowSteps, columnSteps;

        // blendedCurrents and the axes as the lookups read them.
        CurrentGrid grid;
    };

    /** Builds the circuit at 44.1 kHz with the potentiometer at full gain and
        loads the embedded tables (about 2.9 MB once widened to double, and
        1.45 MB more for the solver's blend of them). */
    Pellam();

    /** Rediscretises the circuit at this rate (Hz) and clears its state. */
    virtual void prepare (double newSampleRate);

    /** Runs silence through the circuit for warmUpSeconds of circuit time, at
        whatever rate it was prepared for, and keeps the state it reaches as
        the operating point to return to. From the cleared state of a
        preparation this charges the coupling capacitors to where the
        supplies hold them. */
    void warmUp();

    /** Sets the potentiometer to position g in [0, 1] and rebuilds the
        circuit's matrices; the circuit's state is kept. A position that is
        not a finite number is ignored: the potentiometer stays where it was. */
    void setGain (float g);

    /** Runs the samples through the circuit in place. A sample that is not a
        finite number enters the circuit as silence. Should the circuit's
        state itself stop being finite, the block's non-finite outputs become
        silence and the circuit goes back to its operating point.

        The samples take the block loop of kernel while the circuit has the
        pedal's sizes and the solver attached, else Circuit::processSample
        one by one; the two agree to rounding. */
    void processBlock (float* samples, int numSamples);

    /** Appends the values of an embedded axis (count, then float32 values). */
    static void loadAxis (const char* blob, std::vector<double>& axis);

    /** Appends the rows of an embedded table (rows, columns, then float32
        values row by row). */
    static void loadTable (const char* blob, std::vector<std::vector<double>>& table);

    /** Circuit time of a warm-up, s: 64,000 samples at the low table set's
        rate, which lets the slowest coupling network (220 kOhm with 1 uF)
        settle to within a few hundredths of a volt at the output. */
    static constexpr double warmUpSeconds = 64000.0 / LutSolver::lowSetRate;

    /** Rate of the last preparation, Hz. */
    double sampleRate = LutSolver::lowSetRate;

    LutSolver solver;

    /** Last potentiometer position written; -1 until the first one. */
    float gain = -1.0f;

    std::unique_ptr<Circuit> circuit;

    /** processBlock's sample loop; it packs the circuit again whenever the
        circuit has been stamped or its supplies have changed. */
    PellamKernel kernel;

    /** The state processBlock returns the circuit to if its own stops being
        finite: the cleared state after construction or preparation, the
        settled one after warmUp(). The potentiometer does not move it: both
        legs together always load the circuit with the same resistance, and
        the wiper drives nothing but the output. */
    Eigen::MatrixXd operatingPoint;
};
