#pragma once

#include "CircuitElement.h"
#include "CustomSolver.h"
#include "Nonlinearity.h"

#include <Eigen/Dense>

#include <cstdint>
#include <memory>
#include <vector>

/** Stacks top above bottom; both must have the same number of columns. */
Eigen::MatrixXd concatenateVertically (Eigen::MatrixXd top, Eigen::MatrixXd bottom);

/** Places left beside right; both must have the same number of rows. */
Eigen::MatrixXd concatenateHorizontally (Eigen::MatrixXd left, Eigen::MatrixXd right);

//==============================================================================
/** An analogue circuit simulated one sample at a time.

    The netlist is turned into a modified-nodal system whose reactive elements
    are discretised with the trapezoidal rule: a capacitor becomes a companion
    conductance 2C/T beside a history source, an inductor T/(2L). Eliminating
    the node voltages leaves a discrete state-space model with nonlinear ports:

        p[n]   = G x[n] + H u[n]              port voltages of the linear part
        i[n]   solves v = p[n] + K i(v)       port currents from the device
        y[n]   = D x[n] + E u[n] + F i[n]     outputs
        x[n+1] = A x[n] + B u[n] + C i[n]     companion history (the state)

    x holds one history value per capacitor, inductor and valued-state
    element, u the source voltages (u[0] is the input sample), i the currents
    the devices push into the circuit.

    Use: construct from a netlist, optionally attach a customSolver, then call
    processSample() per sample. To change element values, write the value
    fields of elements and call stamp(); to change the rate, setSampleRate().
    processSample() does not allocate once a stamp has sized its work vectors.

    Each stamp also packs copies and products of A, B, C and G for the sample
    kernel it picks for the circuit's sizes, so change the circuit through
    elements and stamp(), never by writing the matrices. x, u, v and i are
    read afresh every sample.

    One thread at a time; no locks.
*/
class Circuit
{
public:
    using Matrix = Eigen::MatrixXd;

    /** solverMode value that damps the Newton step by halving it until the residual falls. */
    static constexpr int dampedNewton = 1;

    /** Copies the netlist, installs the device model for nonlinearityType
        (see NonlinearityCode), counts and stamps at sampleRate (Hz). With
        steadyStateEnabled, the first stamp also starts x at the DC operating point. */
    Circuit (const std::vector<CircuitElement>& netlist, double sampleRate, int nonlinearityType, int solverMode, bool steadyStateEnabled);

    Circuit (const Circuit&) = delete;
    Circuit& operator= (const Circuit&) = delete;

    /** Replaces the device model by the one for code; unknown codes give DefaultNonlinearity. */
    void setNonlinearity (int code);

    /** Adds the netlist's element counts, and its highest node number, to the count members. */
    void countElements (const std::vector<CircuitElement>& netlist);

    /** Rebuilds the model from elements at the current T. Keeps x; restarts u
        (from the sources' values), v and i. Prints "kut" for each element of
        unknown kind. Once the first stamp has sized its matrices, a re-stamp
        allocates nothing, so an owner may run it on the audio thread (save
        for netlists with valued-state elements or a singular system, whose
        extra steps still allocate). */
    void stamp();

    /** Turns the stamped incidence and conductance matrices into A..K (and
        creates x as zeros when it is empty). */
    void buildSystemMatrices (const Matrix& NR, const Matrix& GR, const Matrix& NX, const Matrix& GX,
                              const Matrix& NN, const Matrix& NU, const Matrix& NO, const Matrix& Z,
                              const Matrix& N6a, const Matrix& N6b, const Matrix& NQ, const Matrix& vQ, const Matrix& G6);

    /** Runs one sample: input (V) drives the first voltage source; returns the
        first output's voltage. Returns 0 for a circuit without outputs. */
    float processSample (double input);

    /** Port currents i for predicted voltages p and port matrix K: through
        customSolver when attached (v untouched), else by Newton-Raphson on
        p + K i(v) - v = 0 starting from v and leaving the solution in v. */
    void solveNonlinear (const Matrix& p, const Matrix& K, Matrix& v, Matrix& i);

    /** Puts x at the DC operating point for the current sources, if steadyStateEnabled. */
    void computeSteadyState();

    /** Re-discretises at fs (Hz) from an empty state, then runs the steady-state step. */
    void setSampleRate (double fs);

    /** How many stamps have built the matrices so far. An owner that keeps
        its own copies of A..H (a sample loop of its own) renews them when
        this moves. */
    std::uint64_t stampCount() const noexcept { return stamps; }

    //==============================================================================
    int maxIterations = 20;  // Newton iteration limit
    double tolerance = 1e-6; // Newton stops when the step's norm falls below this, V
    bool steadyStateEnabled = false;

    std::vector<CircuitElement> elements; // the owner may change value fields, then stamp()

    Matrix A, B, C, D, E, F, G, H, K;

    Matrix y; // outputs of the last sample, V
    Matrix x; // state: companion history per reactive element
    Matrix u; // source voltages, u[0] is the input, V
    Matrix v; // port voltages of the last solve, V; start of the next Newton solve
    Matrix i; // port currents of the last solve, A
    Matrix p; // port voltages predicted by the linear part, V

    CustomSolver* customSolver = nullptr;       // not owned
    std::unique_ptr<Nonlinearity> nonlinearity; // the device model

    double sampleRate = 0.0; // Hz
    double T = 0.0;          // sampling period, s
    int solverMode = 0;      // dampedNewton, or plain Newton steps

    int nR = 0; // resistors
    int nX = 0; // capacitors and inductors
    int nU = 0; // voltage sources
    int nO = 0; // outputs
    int n6 = 0; // amplifiers
    int n5 = 0; // ignored elements
    int nN = 0; // nonlinear ports
    int N = 0;  // highest node number
    int nQ = 0; // valued-state elements

    bool steadyStatePending = true;

private:
    std::uint64_t stamps = 0;

    void sizeWorkspace();

    // buildSystemMatrices' steps, in this order. Each leaves what it makes in
    // `building`: the nodal matrix Y; the modified-nodal system S with the
    // source selector W; the incidence rows widened to S's columns. The last
    // forms A..K from them, with the valued-state extension where the
    // netlist has such elements.
    void buildNodalMatrix (const Matrix& NR, const Matrix& GR, const Matrix& NX, const Matrix& GX,
                           const Matrix& N6a, const Matrix& G6);
    void buildModifiedNodalSystem (const Matrix& NU, const Matrix& N6a, const Matrix& N6b);
    void widenIncidenceRows (const Matrix& NX, const Matrix& NN, const Matrix& NO, Eigen::Index extraColumns);
    void formModel (const Matrix& Z, const Matrix& GX);
    void formModelWithValuedStates (const Matrix& Z, const Matrix& GX, const Matrix& NQ, const Matrix& vQ);

    /** building.Sinv = building.S^-1 from the LU factors in building.lu. */
    void invertSystemInPlace();

    // What stamp() fills for buildSystemMatrices: incidence rows and the
    // element conductances, sized once by the counts.
    struct StampingOutputs
    {
        Matrix NR, GR, NX, GX, NN, NU, NO, Z, N6a, N6b, NQ, vQ, G6;
    };

    // buildSystemMatrices' working matrices: the nodal matrix Y and the
    // triple products that sum into it, the modified-nodal system S and its
    // inverse, the zero-extended incidence rows, the source selector W, the
    // amplifier rows widened by the source columns, and the left halves of
    // the model's product chains.
    struct SystemBuild
    {
        Matrix resistorHalf, reactiveHalf, amplifierHalf, nodalTerm, Y;
        Matrix S, Sinv, identity, NXe, NNe, NOe, W, N6aWide, N6bWide;
        Matrix scaledConductances, reactiveRows, twoZGX, outputRows, portRows;
        Eigen::PartialPivLU<Matrix> lu;
    };

    // Kept between stamps only so that a re-stamp finds every matrix at its
    // size already.
    StampingOutputs stamping;
    SystemBuild building;

    /** Packs stepMatrix and stateToPorts, sizes the kernel's buffers and
        picks the sample kernel for the circuit's sizes. */
    void prepareSampleKernel();

    /** One sample through the model. The template sizes are the counts of
        states, sources, ports and outputs, or Eigen::Dynamic for the general
        kernel; fixed sizes let the compiler unroll every product. */
    template <int numStates, int numSources, int numPorts, int numOutputs>
    float runSample (double input);

    using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

    // Packed at every stamp for runSample:
    //   stepMatrix   [A B C; GA GB GC], mapping [x; u; i] to the next state
    //                and the port voltages that state will predict, G x'
    //   stateToPorts G again, row-major, for when that prediction is stale
    Matrix stepMatrix;
    RowMajorMatrix stateToPorts;

    // What the last sample left: the state it wrote and G times it, which
    // stands for G x while x still holds exactly carriedState. Each stamp
    // zeroes both.
    Eigen::VectorXd carriedState, carriedPortVoltages;

    Eigen::VectorXd stepResult; // [x'; G x'] for the general kernel

    /** Refreshes supplyDrive for the supplies now in u. */
    void driveSupplies();

    // What the supplies (every source but the input u[0]) add to [x'; G x'],
    // to p and to y, for the supply values in drivenSupplies.
    Eigen::VectorXd supplyDrive, drivenSupplies;

    // Sizes the kernel was picked for.
    Eigen::Index kernelStates = 0, kernelSources = 0, kernelPorts = 0, kernelOutputs = 0, kernelPortsAhead = 0;

    float (Circuit::*sampleKernel) (double) = nullptr;

    // Per-sample and Newton work vectors, sized by every stamp so that the
    // per-sample path never allocates.
    Matrix newtonCurrents, newtonJacobian, identity, newtonIterate, newtonTrial;
    Matrix newtonMatrix, newtonInverse, residual, trialResidual, newtonStep;
    Eigen::PartialPivLU<Matrix> newtonLu;
};
