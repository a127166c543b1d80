#include "Circuit.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace
{
using Matrix = Eigen::MatrixXd;

/** Open-loop voltage gain of every amplifier element: large enough to act as
    an ideal op-amp in negative feedback, finite so that S stays regular. */
constexpr double amplifierOpenLoopGain = 100000.0;

/** Coefficient of the shared extra unknown in its own row of the
    valued-state extension. */
constexpr double valuedStateSharedDiagonal = 400.0;

/** Newton damping shortens a rejected step by this factor. */
constexpr double dampingFactor = 0.5;

/** The gain pedal's shape: 8 capacitors, 3 sources (input and two supplies),
    the transistor's 2 ports and 1 output. Its step runs once per sample at up
    to eight times the host rate, so it gets a kernel with every size fixed;
    other shapes take the general one. */
constexpr int pedalStates = 8;
constexpr int pedalSources = 3;
constexpr int pedalPorts = 2;
constexpr int pedalOutputs = 1;

/** a + b as an Eigen compile-time size: dynamic if either is. */
constexpr int addSizes (int a, int b)
{
    return a == Eigen::Dynamic || b == Eigen::Dynamic ? Eigen::Dynamic : a + b;
}

/** Writes the row of M that measures V(a) - V(b); ground (node 0) has no column. */
void writeIncidenceRow (Matrix& M, Eigen::Index row, std::int32_t a, std::int32_t b)
{
    if (a > 0)
        M (row, a - 1) = 1.0;

    if (b > 0)
        M (row, b - 1) = -1.0;
}

/** S^-1, or its pseudo-inverse when S is singular (a node that no element
    connects leaves a zero row and column; that node then reads 0 V). */
Matrix invertSystem (const Matrix& S)
{
    const Eigen::PartialPivLU<Matrix> lu (S);

    if (lu.determinant() == 0.0)
        return S.completeOrthogonalDecomposition().pseudoInverse();

    return lu.inverse();
}

/** Number of node entries each kind reads, for the debug check of the netlist. */
[[maybe_unused]] std::size_t nodesRead (std::int32_t kind)
{
    switch (kind)
    {
        case CircuitElement::amplifier:
        case CircuitElement::twoPortDevice:
            return 4;
        case CircuitElement::threePortDevice:
            return 6;
        case CircuitElement::ignored:
            return 0;
        default:
            return 2;
    }
}
} // namespace

Matrix concatenateVertically (Matrix top, Matrix bottom)
{
    assert (top.cols() == bottom.cols());

    Matrix result (top.rows() + bottom.rows(), top.cols());
    result.topRows (top.rows()) = top;
    result.bottomRows (bottom.rows()) = bottom;
    return result;
}

Matrix concatenateHorizontally (Matrix left, Matrix right)
{
    assert (left.rows() == right.rows());

    Matrix result (left.rows(), left.cols() + right.cols());
    result.leftCols (left.cols()) = left;
    result.rightCols (right.cols()) = right;
    return result;
}

//==============================================================================
Circuit::Circuit (const std::vector<CircuitElement>& netlist, double rate, int nonlinearityType, int mode, bool steadyState)
    : steadyStateEnabled (steadyState),
      elements (netlist),
      sampleRate (rate),
      T (1.0 / rate),
      solverMode (mode)
{
    setNonlinearity (nonlinearityType);
    countElements (netlist);
    stamp();
}

void Circuit::setNonlinearity (int code)
{
    std::unique_ptr<Nonlinearity> model;

    switch (code)
    {
        case NonlinearityCode::tripleDiode: model = std::make_unique<TripleDiodeNonlinearity>(); break;
        case NonlinearityCode::singleTriode: model = std::make_unique<SingleTriodeNonlinearity>(); break;
        case NonlinearityCode::doubleTriode: model = std::make_unique<DoubleTriodeNonlinearity>(); break;
        case NonlinearityCode::tripleTriode: model = std::make_unique<TripleTriodeNonlinearity>(); break;
        case NonlinearityCode::quadTriode: model = std::make_unique<QuadTriodeNonlinearity>(); break;
        case NonlinearityCode::double6l6: model = std::make_unique<Double6l6Nonlinearity>(); break;
        default: model = std::make_unique<DefaultNonlinearity>(); break;
    }

    nonlinearity = std::move (model);
}

void Circuit::countElements (const std::vector<CircuitElement>& netlist)
{
    for (const auto& element : netlist)
    {
        switch (element.kind)
        {
            case CircuitElement::resistor: ++nR; break;
            case CircuitElement::capacitor:
            case CircuitElement::inductor: ++nX; break;
            case CircuitElement::voltageSource: ++nU; break;
            case CircuitElement::output: ++nO; break;
            case CircuitElement::ignored: ++n5; break;
            case CircuitElement::amplifier: ++n6; break;
            case CircuitElement::twoPortDevice: nN += 2; break;
            case CircuitElement::threePortDevice: nN += 3; break;
            case CircuitElement::onePortDevice:
            case CircuitElement::onePortDeviceAlt: nN += 1; break;
            case CircuitElement::valuedState: ++nQ; break;
            default: break;
        }

        for (const auto node : element.nodes)
            N = std::max (N, static_cast<int> (node));
    }
}

void Circuit::stamp()
{
    const auto nStates = nX + nQ;

    // Same sizes at every stamp (the counts never change), so after the first
    // these only clear what is already there.
    auto& NR = stamping.NR;   // resistor incidence
    auto& GR = stamping.GR;   // 1/R, S
    auto& NX = stamping.NX;   // capacitor and inductor incidence
    auto& GX = stamping.GX;   // companion conductances 2C/T and T/(2L), S
    auto& NN = stamping.NN;   // nonlinear port incidence
    auto& NU = stamping.NU;   // voltage-source incidence
    auto& NO = stamping.NO;   // output incidence
    auto& Z = stamping.Z;     // +1 capacitor and valued state, -1 inductor
    auto& N6a = stamping.N6a; // amplifier inputs
    auto& N6b = stamping.N6b; // amplifier outputs
    auto& NQ = stamping.NQ;   // valued-state incidence
    auto& vQ = stamping.vQ;   // valued-state values
    auto& G6 = stamping.G6;   // 1 / amplifier input resistance, S

    NR.setZero (nR, N);
    GR.setZero (nR, nR);
    NX.setZero (nX, N);
    GX.setZero (nX, nX);
    NN.setZero (nN, N);
    NU.setZero (nU, N);
    NO.setZero (nO, N);
    Z.setZero (nStates, nStates);
    N6a.setZero (n6, N);
    N6b.setZero (n6, N);
    NQ.setZero (nQ, N + nU);
    vQ.setZero (nQ, 1);
    G6.setZero (n6, n6);

    u.setZero (nU, 1);
    v.setZero (nN, 1);
    i.setZero (nN, 1);

    Eigen::Index r = 0, s = 0, j = 0, o = 0, k = 0, l = 0, t = 0;

    for (const auto& e : elements)
    {
        assert (e.nodes.size() >= nodesRead (e.kind) || e.kind < 0 || e.kind > CircuitElement::valuedState);
        const auto& n = e.nodes;

        switch (e.kind)
        {
            case CircuitElement::resistor:
                writeIncidenceRow (NR, r, n[0], n[1]);
                GR (r, r) = 1.0 / e.value;
                ++r;
                break;

            case CircuitElement::capacitor:
                assert (s < nX); // valued-state elements must come after every capacitor and inductor
                writeIncidenceRow (NX, s, n[0], n[1]);
                Z (s, s) = 1.0;
                GX (s, s) = e.value * 2.0 / T;
                ++s;
                break;

            case CircuitElement::inductor:
                assert (s < nX);
                writeIncidenceRow (NX, s, n[0], n[1]);
                GX (s, s) = T / (e.value * 2.0);
                Z (s, s) = -1.0;
                ++s;
                break;

            case CircuitElement::voltageSource:
                writeIncidenceRow (NU, j, n[0], n[1]);
                u (j, 0) = e.value;
                ++j;
                break;

            case CircuitElement::output:
                writeIncidenceRow (NO, o, n[0], n[1]);
                ++o;
                break;

            case CircuitElement::ignored:
                break;

            case CircuitElement::amplifier:
                writeIncidenceRow (N6a, k, n[0], n[1]);
                writeIncidenceRow (N6b, k, n[2], n[3]);
                G6 (k, k) = 1.0 / e.value;
                ++k;
                break;

            case CircuitElement::twoPortDevice:
                writeIncidenceRow (NN, l, n[0], n[1]);
                writeIncidenceRow (NN, l + 1, n[2], n[3]);
                l += 2;
                break;

            case CircuitElement::threePortDevice:
                writeIncidenceRow (NN, l, n[0], n[1]);
                writeIncidenceRow (NN, l + 1, n[2], n[3]);
                writeIncidenceRow (NN, l + 2, n[4], n[5]);
                l += 3;
                break;

            case CircuitElement::onePortDevice:
            case CircuitElement::onePortDeviceAlt:
                writeIncidenceRow (NN, l, n[0], n[1]);
                l += 1;
                break;

            case CircuitElement::valuedState:
                writeIncidenceRow (NQ, t, n[0], n[1]);
                Z (s, s) = 1.0;
                vQ (t, 0) = e.value;
                ++t;
                ++s;
                break;

            default:
                // Unknown kind: tell whoever wrote the netlist, skip the element.
                std::fputs ("kut\n", stdout);
                break;
        }
    }

    buildSystemMatrices (NR, GR, NX, GX, NN, NU, NO, Z, N6a, N6b, NQ, vQ, G6);
    sizeWorkspace();
    prepareSampleKernel();
    ++stamps;

    if (steadyStatePending)
    {
        computeSteadyState();
        steadyStatePending = false;
    }
}

void Circuit::buildSystemMatrices (const Matrix& NR, const Matrix& GR, const Matrix& NX, const Matrix& GX,
                                   const Matrix& NN, const Matrix& NU, const Matrix& NO, const Matrix& Z,
                                   const Matrix& N6a, const Matrix& N6b, const Matrix& NQ, const Matrix& vQ, const Matrix& G6)
{
    if (x.size() == 0 && Z.rows() > 0)
        x = Matrix::Zero (Z.rows(), 1);

    // Every working matrix lives in `building` and every product is split
    // into its left-to-right steps, each written straight into its place: at
    // the sizes of the last build nothing is allocated. Each step is the
    // product Eigen would form for the whole chain, so the model comes out
    // the same to the last bit.
    buildNodalMatrix (NR, GR, NX, GX, N6a, G6);
    buildModifiedNodalSystem (NU, N6a, N6b);
    widenIncidenceRows (NX, NN, NO, NU.rows() + N6a.rows());

    if (NQ.rows() == 0)
        formModel (Z, GX);
    else
        formModelWithValuedStates (Z, GX, NQ, vQ);
}

void Circuit::buildNodalMatrix (const Matrix& NR, const Matrix& GR, const Matrix& NX, const Matrix& GX,
                                const Matrix& N6a, const Matrix& G6)
{
    // Nodal conductance matrix, the companion conductances included.
    auto& w = building;
    w.resistorHalf.noalias() = NR.transpose() * GR;
    w.Y.noalias() = w.resistorHalf * NR;

    if (NX.size() > 0)
    {
        w.reactiveHalf.noalias() = NX.transpose() * GX;
        w.nodalTerm.noalias() = w.reactiveHalf * NX;
        w.Y += w.nodalTerm;
    }

    w.amplifierHalf.noalias() = N6a.transpose() * G6;
    w.nodalTerm.noalias() = w.amplifierHalf * N6a;
    w.Y += w.nodalTerm;
}

void Circuit::buildModifiedNodalSystem (const Matrix& NU, const Matrix& N6a, const Matrix& N6b)
{
    auto& w = building;
    const auto numNodes = w.Y.rows();
    const auto numSources = NU.rows();
    const auto numAmplifiers = N6a.rows();
    const auto nS = numNodes + numSources + numAmplifiers; // unknowns: node voltages, source currents, amplifier currents

    // Each source adds its current as an unknown and a row that fixes its
    // voltage.
    auto& S = w.S;
    S.setZero (nS, nS);
    S.topLeftCorner (numNodes, numNodes) = w.Y;
    S.block (0, numNodes, numNodes, numSources) = NU.transpose();
    S.block (numNodes, 0, numSources, numNodes) = NU;

    auto& W = w.W; // places the source voltages in their rows
    W.setZero (nS, numSources);
    W.block (numNodes, 0, numSources, numSources).setIdentity();

    if (numAmplifiers > 0)
    {
        // Each amplifier's output current is an unknown entering its output
        // nodes; its row forces V(out+) - V(out-) = gain * (V(in2) - V(in1)).
        // Its rows span the node and source columns.
        const auto spanned = numNodes + numSources;
        w.N6aWide.setZero (numAmplifiers, spanned);
        w.N6bWide.setZero (numAmplifiers, spanned);
        w.N6aWide.leftCols (numNodes) = N6a;
        w.N6bWide.leftCols (numNodes) = N6b;

        S.block (0, spanned, spanned, numAmplifiers) = w.N6bWide.transpose();
        S.block (spanned, 0, numAmplifiers, spanned) = w.N6bWide + amplifierOpenLoopGain * w.N6aWide;
    }
}

void Circuit::widenIncidenceRows (const Matrix& NX, const Matrix& NN, const Matrix& NO, Eigen::Index extraColumns)
{
    // The reactive, port and output rows, zero over the system's source and
    // amplifier columns.
    auto& w = building;
    const auto numNodes = w.Y.rows();
    w.NXe.setZero (NX.rows(), numNodes + extraColumns);
    w.NNe.setZero (NN.rows(), numNodes + extraColumns);
    w.NOe.setZero (NO.rows(), numNodes + extraColumns);
    w.NXe.leftCols (numNodes) = NX;
    w.NNe.leftCols (numNodes) = NN;
    w.NOe.leftCols (numNodes) = NO;
}

void Circuit::formModel (const Matrix& Z, const Matrix& GX)
{
    invertSystemInPlace();

    auto& w = building;
    const auto& Sinv = w.Sinv;
    const auto& NXe = w.NXe;
    const auto& NNe = w.NNe;
    const auto& W = w.W;
    const auto numReactive = NXe.rows();
    const auto numPorts = NNe.rows();

    // The reactive products are formed whenever there are reactive
    // elements, so that x, once it exists, always has A to go with it.
    if (numReactive > 0)
    {
        w.scaledConductances.noalias() = (2.0 * Z) * GX;
        w.reactiveRows.noalias() = w.scaledConductances * NXe;
        w.twoZGX.noalias() = w.reactiveRows * Sinv;
        A.noalias() = w.twoZGX * NXe.transpose();
        A -= Z;
        B.noalias() = w.twoZGX * W;
        C.noalias() = w.twoZGX * NNe.transpose();
    }

    w.outputRows.noalias() = w.NOe * Sinv;
    w.portRows.noalias() = NNe * Sinv;

    if (numReactive > 0)
    {
        D.noalias() = w.outputRows * NXe.transpose();
        G.noalias() = w.portRows * NXe.transpose();
    }

    if (numPorts > 0)
    {
        F.noalias() = w.outputRows * NNe.transpose();
        K.noalias() = w.portRows * NNe.transpose();
    }

    E.noalias() = w.outputRows * W;
    H.noalias() = w.portRows * W;
}

void Circuit::formModelWithValuedStates (const Matrix& Z, const Matrix& GX, const Matrix& NQ, const Matrix& vQ)
{
    // One more unknown q per valued-state element and one shared unknown r;
    // the valued states are the last numValued states.
    const auto& w = building;
    const auto& S = w.S;
    const auto& NXe = w.NXe;
    const auto& NNe = w.NNe;
    const auto& NOe = w.NOe;
    const auto numNodes = w.Y.rows();
    const auto numSources = w.W.cols();
    const auto numReactive = NXe.rows();
    const auto numPorts = NNe.rows();
    const auto numValued = NQ.rows();
    const auto nS = S.rows();
    const auto nSQ = nS + numValued + 1;
    const Matrix wQ = (2.0 / T) * vQ;

    Matrix SQ = Matrix::Zero (nSQ, nSQ);
    SQ.topLeftCorner (nS, nS) = S;
    SQ.block (0, nS, numNodes + numSources, numValued) = NQ.transpose();
    SQ.block (nS, 0, numValued, numNodes + numSources) = NQ;
    SQ.block (nS, nSQ - 1, numValued, 1) = wQ;
    SQ.block (nSQ - 1, nS, 1, numValued) = vQ.transpose();
    SQ (nSQ - 1, nSQ - 1) = valuedStateSharedDiagonal;

    const auto numStates = numReactive + numValued;

    Matrix GXQ = Matrix::Zero (numStates, numStates);
    GXQ.topLeftCorner (numReactive, numReactive) = GX;
    GXQ.bottomRightCorner (numValued, numValued) = wQ.asDiagonal();

    Matrix NXQ = Matrix::Zero (numStates, nSQ);
    NXQ.topLeftCorner (numReactive, nS) = NXe;
    NXQ.block (numReactive, nS, numValued, numValued).setIdentity();

    Matrix PQ = Matrix::Zero (numStates, nSQ);
    PQ.topRows (numReactive) = NXQ.topRows (numReactive);
    PQ.block (numReactive, nSQ - 1, numValued, 1).setOnes();

    const Matrix NNQ = concatenateHorizontally (NNe, Matrix::Zero (numPorts, numValued + 1));
    const Matrix NOQ = concatenateHorizontally (NOe, Matrix::Zero (NOe.rows(), numValued + 1));

    Matrix WQ = Matrix::Zero (nSQ, numSources);
    WQ.block (numNodes, 0, numSources, numSources).setIdentity();

    const Matrix SQinv = invertSystem (SQ);
    const Matrix twoZGXQ = (2.0 * Z) * GXQ * PQ * SQinv;

    A = twoZGXQ * NXQ.transpose() - Z;
    B = twoZGXQ * WQ;
    C = twoZGXQ * NNQ.transpose();
    D = NOQ * SQinv * NXQ.transpose();
    E = NOQ * SQinv * WQ;
    F = NOQ * SQinv * NNQ.transpose();
    G = NNQ * SQinv * NXQ.transpose();
    H = NNQ * SQinv * WQ;
    K = NNQ * SQinv * NNQ.transpose();
}

void Circuit::invertSystemInPlace()
{
    auto& w = building;
    w.lu.compute (w.S);

    // S^-1, or its pseudo-inverse when S is singular (a node that no element
    // connects leaves a zero row and column; that node then reads 0 V). The
    // pseudo-inverse allocates, but only a broken netlist ever needs it.
    if (w.lu.determinant() == 0.0)
    {
        w.Sinv = w.S.completeOrthogonalDecomposition().pseudoInverse();
        return;
    }

    // The LU inverse, solved from the identity in place (what
    // PartialPivLU::inverse() does, without its temporaries).
    const auto n = w.S.rows();
    w.identity.setIdentity (n, n);
    w.Sinv.noalias() = w.lu.permutationP() * w.identity;
    w.lu.matrixLU().triangularView<Eigen::UnitLower>().solveInPlace (w.Sinv);
    w.lu.matrixLU().triangularView<Eigen::Upper>().solveInPlace (w.Sinv);
}

void Circuit::sizeWorkspace()
{
    if (p.rows() != nN || p.cols() != 1)
        p = Matrix::Zero (nN, 1);

    if (y.rows() != E.rows() || y.cols() != 1)
        y = Matrix::Zero (E.rows(), 1);

    newtonCurrents = Matrix::Zero (nN, 1);
    newtonJacobian = Matrix::Zero (nN, nN);
    identity = Matrix::Identity (nN, nN);
    newtonIterate = Matrix::Zero (nN, 1);
    newtonTrial = Matrix::Zero (nN, 1);
    newtonMatrix = Matrix::Zero (nN, nN);
    newtonInverse = Matrix::Zero (nN, nN);
    residual = Matrix::Zero (nN, 1);
    trialResidual = Matrix::Zero (nN, 1);
    newtonStep = Matrix::Zero (nN, 1);

    if (newtonLu.rows() != nN)
        newtonLu = Eigen::PartialPivLU<Matrix> (nN);
}

void Circuit::prepareSampleKernel()
{
    // A..K are formed only where their condition held, so the sizes come from
    // the matrices that always exist: A for the states (x comes with it), K
    // for the ports (empty when the ports touch no node), E for the outputs
    // and sources.
    const auto nx = A.rows();
    const auto nu = E.cols();
    const auto nn = K.size() > 0 ? K.rows() : Eigen::Index (0);
    const auto no = E.rows();
    const auto na = nx > 0 ? nn : Eigen::Index (0); // port voltages formed a step ahead
    assert (x.rows() == nx && u.rows() == nu);

    stepMatrix.setZero (nx + na, nx + nu + nn);
    stateToPorts.setZero (na, nx);

    if (nx > 0)
    {
        stepMatrix.topLeftCorner (nx, nx) = A;
        stepMatrix.block (0, nx, nx, nu) = B;

        if (nn > 0)
        {
            stepMatrix.topRightCorner (nx, nn) = C;
            // Rows of the same matrix, but disjoint ones.
            stepMatrix.bottomRows (na).noalias() = G * stepMatrix.topRows (nx);
            stateToPorts = G;
        }
    }

    // A zero state predicts zero port voltages whatever G is, so this pair is
    // consistent from the start; x will mostly differ and be taken afresh.
    stepResult.setZero (nx + na);
    carriedState.setZero (nx);
    carriedPortVoltages.setZero (na);

    kernelStates = nx;
    kernelSources = nu;
    kernelPorts = nn;
    kernelOutputs = no;
    kernelPortsAhead = na;

    supplyDrive.setZero (nx + na + nn + no);
    drivenSupplies.setZero (nu > 0 ? nu - 1 : 0);
    driveSupplies();

    if (nx == pedalStates && nu == pedalSources && nn == pedalPorts && no == pedalOutputs)
        sampleKernel = &Circuit::runSample<pedalStates, pedalSources, pedalPorts, pedalOutputs>;
    else
        sampleKernel = &Circuit::runSample<Eigen::Dynamic, Eigen::Dynamic, Eigen::Dynamic, Eigen::Dynamic>;
}

void Circuit::driveSupplies()
{
    const auto nx = kernelStates, nu = kernelSources, nn = kernelPorts, no = kernelOutputs, na = kernelPortsAhead;
    const auto ns = nu > 0 ? nu - 1 : Eigen::Index (0);

    if (ns == 0)
        return;

    const auto supplies = u.bottomRows (ns);
    supplyDrive.head (nx + na).noalias() = stepMatrix.middleCols (nx + 1, ns).lazyProduct (supplies);

    if (nn > 0)
        supplyDrive.segment (nx + na, nn).noalias() = H.rightCols (ns).lazyProduct (supplies);

    supplyDrive.tail (no).noalias() = E.rightCols (ns).lazyProduct (supplies);
    drivenSupplies = supplies;
}

//==============================================================================
float Circuit::processSample (double input)
{
    return (this->*sampleKernel) (input);
}

// Every sample waits for the one before: the state gives the port voltages,
// they give the currents, the currents the next state. The kernel is built to
// keep that chain short and the work around it small:
//  - the port voltages the next state will predict, G x', come out of the
//    same product as x' itself (stepMatrix), as G A x + G B u + G C i, so
//    they wait for the currents by two multiply-adds rather than by a whole
//    second product;
//  - of the sources only the input changes from sample to sample; what the
//    supplies add to each product is formed once per change (supplyDrive);
//  - the products are lazy (coefficient by coefficient, unrolled for fixed
//    sizes): Eigen would otherwise hand anything 8 or more wide to its general
//    matrix-vector routine, whose set-up costs more than these products;
//  - the column-major products take the port columns last, so all but their
//    last additions run while the solver is still busy.
template <int numStates, int numSources, int numPorts, int numOutputs>
float Circuit::runSample (double input)
{
    using Eigen::Dynamic;
    using Eigen::Map;
    constexpr auto isFixed = numStates != Dynamic && numSources != Dynamic && numPorts != Dynamic && numOutputs != Dynamic;
    constexpr auto numInputs = numSources != Dynamic ? std::min (numSources, 1) : Dynamic;
    constexpr auto numAhead = isFixed ? (numStates > 0 ? numPorts : 0) : Dynamic;
    constexpr auto numStepRows = addSizes (numStates, numAhead);

    using States = Eigen::Matrix<double, numStates, 1>;
    using Inputs = Eigen::Matrix<double, numInputs, 1>;
    using Ports = Eigen::Matrix<double, numPorts, 1>;
    using Outputs = Eigen::Matrix<double, numOutputs, 1>;
    using StepResult = Eigen::Matrix<double, numStepRows, 1>;

    // Compile-time sizes where the kernel has them, so that every loop unrolls.
    const Eigen::Index nx = numStates != Dynamic ? numStates : kernelStates;
    const Eigen::Index nu = numSources != Dynamic ? numSources : kernelSources;
    const Eigen::Index nn = numPorts != Dynamic ? numPorts : kernelPorts;
    const Eigen::Index no = numOutputs != Dynamic ? numOutputs : kernelOutputs;
    const Eigen::Index na = numAhead != Dynamic ? numAhead : kernelPortsAhead;
    const Eigen::Index ni = std::min (nu, Eigen::Index (1));
    const Eigen::Index ns = nu - ni;

    // Eigen aligns matrix storage to 16 bytes, so with an even, fixed number
    // of rows every column starts on that boundary and two rows at a time
    // load straight into SSE2 arithmetic.
    constexpr auto alignedIfEven = [] (int rows) { return rows != Dynamic && rows % 2 == 0 ? Eigen::Aligned16 : Eigen::Unaligned; };
    constexpr auto stateAlignment = alignedIfEven (numStates);
    constexpr auto portAlignment = alignedIfEven (numPorts);
    constexpr auto stepAlignment = alignedIfEven (numStepRows);

    if (nu > 0)
        u (0, 0) = input;

    if (ns > 0 && std::memcmp (drivenSupplies.data(), u.data() + 1, sizeof (double) * (size_t) ns) != 0)
        driveSupplies();

    const Map<const States, stateAlignment> state (x.data(), nx);
    const Map<const Inputs> inputs (u.data(), ni);
    const Map<const StepResult, stepAlignment> stepDrive (supplyDrive.data(), nx + na);
    const Map<const Ports> portDrive (supplyDrive.data() + nx + na, nn);
    const Map<const Outputs> outputDrive (supplyDrive.data() + nx + na + nn, no);

    if (numPorts != 0 && nn > 0)
    {
        // G x was formed by the last step unless something else has written
        // x since (a steady-state solve, the owner) or a stamp has changed G:
        // comparing the bits with carriedState tells. Otherwise G x row by row
        // from the row-major copy, each row a dot product summed as a tree.
        using StateRows = Eigen::Matrix<double, numPorts, numStates, Eigen::RowMajor>;
        using InputColumns = Eigen::Matrix<double, numPorts, numInputs>;
        const Map<const InputColumns, portAlignment> inputToPorts (H.data(), nn, ni);
        Map<Ports> predicted (p.data(), nn);

        if (na > 0 && std::memcmp (carriedState.data(), x.data(), sizeof (double) * (size_t) nx) == 0)
            predicted.noalias() = Map<const Ports, portAlignment> (carriedPortVoltages.data(), nn)
                + inputToPorts.lazyProduct (inputs) + portDrive;
        else
            predicted.noalias() = Map<const StateRows, stateAlignment> (stateToPorts.data(), nn, nx).lazyProduct (state)
                + inputToPorts.lazyProduct (inputs) + portDrive;

        solveNonlinear (p, K, v, i);
    }

    const Map<const Ports> currents (i.data(), nn);

    using OutputsByStates = Eigen::Matrix<double, numOutputs, numStates>;
    using OutputsByInputs = Eigen::Matrix<double, numOutputs, numInputs>;
    using OutputsByPorts = Eigen::Matrix<double, numOutputs, numPorts>;
    Map<Outputs> (y.data(), no).noalias() = Map<const OutputsByStates> (D.data(), no, nx).lazyProduct (state)
        + Map<const OutputsByInputs> (E.data(), no, ni).lazyProduct (inputs) + outputDrive
        + Map<const OutputsByPorts> (F.data(), no, nn).lazyProduct (currents);

    // [x'; G x'] = [A B C; GA GB GC] [x; u; i]
    using StepByStates = Eigen::Matrix<double, numStepRows, numStates>;
    using StepByInputs = Eigen::Matrix<double, numStepRows, numInputs>;
    using StepByPorts = Eigen::Matrix<double, numStepRows, numPorts>;
    const auto rows = nx + na;
    const Map<const StepByStates, stepAlignment> stepFromStates (stepMatrix.data(), rows, nx);
    const Map<const StepByInputs, stepAlignment> stepFromInputs (stepMatrix.data() + rows * nx, rows, ni);
    const Map<const StepByPorts, stepAlignment> stepFromPorts (stepMatrix.data() + rows * (nx + nu), rows, nn);

    auto takeStep = [&] (auto& result) {
        result.noalias() = stepFromStates.lazyProduct (state) + stepFromInputs.lazyProduct (inputs) + stepDrive
            + stepFromPorts.lazyProduct (currents);
    };

    // The result cannot be written over x while x is still being read: a
    // fixed-size kernel keeps it in registers, the general one in a buffer.
    auto keepStep = [&] (const auto& result) {
        Map<States, stateAlignment> (x.data(), nx) = result.template head<numStates> (nx);

        if (na > 0)
        {
            Map<States, stateAlignment> (carriedState.data(), nx) = result.template head<numStates> (nx);
            Map<Ports, portAlignment> (carriedPortVoltages.data(), nn) = result.template segment<numPorts> (nx, nn);
        }
    };

    if constexpr (isFixed)
    {
        StepResult result;
        takeStep (result);
        keepStep (result);
    }
    else
    {
        Map<Eigen::VectorXd> result (stepResult.data(), rows);
        takeStep (result);
        keepStep (result);
    }

    return no > 0 ? static_cast<float> (y (0, 0)) : 0.0f;
}

void Circuit::solveNonlinear (const Matrix& predicted, const Matrix& portMatrix, Matrix& voltages, Matrix& currents)
{
    if (customSolver != nullptr)
    {
        customSolver->solve (predicted, portMatrix, x, currents);
        return;
    }

    // Newton-Raphson on F(v) = p + K i(v) - v = 0, whose Jacobian is K J - I.
    const auto n = currents.rows();
    newtonCurrents.setZero (n, 1);
    newtonJacobian.setZero (n, n);
    identity.setIdentity (n, n);
    newtonIterate = voltages;
    auto step = 1.0;

    for (int iteration = 0; iteration < maxIterations; ++iteration)
    {
        nonlinearity->evaluate (newtonIterate, newtonCurrents, newtonJacobian);

        newtonMatrix.noalias() = portMatrix * newtonJacobian;
        newtonMatrix -= identity;

        residual = predicted;
        residual.noalias() += portMatrix * newtonCurrents;
        residual -= newtonIterate;

        // Explicit inverse from the LU factors, written into the preallocated
        // matrix (PartialPivLU::inverse() would allocate temporaries).
        newtonLu.compute (newtonMatrix);
        newtonInverse.noalias() = newtonLu.permutationP() * identity;
        newtonLu.matrixLU().triangularView<Eigen::UnitLower>().solveInPlace (newtonInverse);
        newtonLu.matrixLU().triangularView<Eigen::Upper>().solveInPlace (newtonInverse);
        newtonStep.noalias() = newtonInverse * residual;

        newtonTrial = newtonIterate - step * newtonStep;

        if ((newtonTrial - newtonIterate).norm() < tolerance)
        {
            newtonIterate = newtonTrial;
            break;
        }

        if (solverMode == dampedNewton)
        {
            nonlinearity->evaluate (newtonTrial, newtonCurrents, newtonJacobian);

            trialResidual = predicted;
            trialResidual.noalias() += portMatrix * newtonCurrents;
            trialResidual -= newtonTrial;

            if (trialResidual.norm() < residual.norm())
            {
                newtonIterate = newtonTrial;
                step = 1.0;
            }
            else
            {
                step *= dampingFactor;
            }
        }
        else
        {
            newtonIterate = newtonTrial;
        }
    }

    nonlinearity->evaluate (newtonIterate, newtonCurrents, newtonJacobian);
    currents = newtonCurrents;
    voltages = newtonIterate;
}

void Circuit::computeSteadyState()
{
    if (! steadyStateEnabled)
        return;

    const auto n = A.cols();

    if (n == 0)
        return;

    // At DC the state repeats itself: x = A x + B u + C i, so x = (I - A)^-1 (B u + C i).
    const Matrix M = Eigen::PartialPivLU<Matrix> (Matrix::Identity (n, n) - A).inverse();

    if (K.size() == 0)
    {
        x = M * (B * u);
        return;
    }

    // With the state eliminated, the ports see v = pss + Kss i(v).
    const Matrix Kss = K + G * M * C;
    const Matrix pss = (G * M * B + H) * u;
    v = pss;
    solveNonlinear (pss, Kss, v, i);
    x = M * (B * u + C * i);
}

void Circuit::setSampleRate (double fs)
{
    sampleRate = fs;
    T = 1.0 / fs;
    x.resize (0, 0);
    stamp();
    computeSteadyState();
}
