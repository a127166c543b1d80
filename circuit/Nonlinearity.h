#pragma once

#include <Eigen/Dense>

/*  Device models behind a circuit's nonlinear ports.

    A model maps the port voltages v (volts, one per port) to the port currents
    i (amperes) and their Jacobian J(r, c) = di[r] / dv[c] (siemens). The
    returned current of a port is the current the device pushes back into the
    circuit, that is minus the current flowing into the device through that
    port: this is the sign the nodal equations add on their right-hand side.

    Port layouts:
      - diode pair: one port, the voltage across the pair;
      - triodes: (Vgk, Vpk) per triode, triode t at ports 2t and 2t + 1;
      - 6L6 pair: (Vg1, Vg2, Vp) against the cathode per tube, tube t at 3t..3t + 2.
*/

/** Codes accepted by Circuit::setNonlinearity; any other code gives the zero model. */
namespace NonlinearityCode
{
constexpr int defaultModel = 0;
constexpr int tripleDiode = 2;
constexpr int singleTriode = 3;
constexpr int doubleTriode = 4;
constexpr int tripleTriode = 5;
constexpr int quadTriode = 6;
constexpr int double6l6 = 7;
} // namespace NonlinearityCode

/** Smooth helpers shared by the tube laws. */
namespace tubemath
{
/** ln(1 + e^z), taken as z itself from 100 on, where the two agree to double precision. */
double softplus (double z);

/** e^z / (1 + e^z), the slope of softplus, in a form that cannot overflow. */
double logistic (double z);
} // namespace tubemath

//==============================================================================
/** Root of the device models. It has no model of its own: a subclass that does
    not override evaluate() only reports that on standard output. */
class Nonlinearity
{
public:
    /** Port currents i and Jacobian J at port voltages v. The caller sizes i to
        the port count; models that know their port count size J themselves. */
    virtual void evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const;

    virtual ~Nonlinearity() = default;
};

/** No device at all: zero currents and zero slopes for any number of ports.
    Circuits whose ports are answered by a CustomSolver carry this one. */
class DefaultNonlinearity : public Nonlinearity
{
public:
    void evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const override;
};

/** Three silicon diodes on one port: two in series conducting for positive
    port voltage, one in the opposite direction. Shockley's law per diode, so
    the series pair sees twice the thermal voltage. */
class TripleDiodeNonlinearity : public Nonlinearity
{
public:
    static constexpr int numPorts = 1;

    /** Saturation current of each diode, A. */
    static constexpr double saturationCurrent = 8e-14;
    /** Emission voltage of the single diode, V: the thermal voltage kT/q near room temperature. */
    static constexpr double thermalVoltage = 0.026;
    /** Emission voltage of the series pair, V: the port voltage splits over two junctions. */
    static constexpr double seriesPairVoltage = 2.0 * thermalVoltage;

    void evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const override;
};

//==============================================================================
/** Grid current of a tube as a resistor that switches on through a quadratic
    knee: zero below threshold - halfWidth, slope 1/resistance above
    threshold + halfWidth, continuous in value and slope at both ends. */
struct KneeCurrent
{
    double current = 0.0; // A
    double slope = 0.0;   // S

    static KneeCurrent at (double voltage, double threshold, double halfWidth, double resistance);
};

/** Triode law (Koren-style plate current with a softplus cut-off) and its
    fixed grid-current knee. Parameters are those of a high-mu preamp triode. */
class TubeCurrentProvider
{
public:
    double mu = 100.0;   // amplification factor
    double ex = 1.4;     // exponent of the plate law
    double kg1 = 1060.0; // plate scale
    double kp = 600.0;   // shape factor inside the softplus
    double kvb = 300.0;  // plate knee, V^2, added to Vpk^2 under the square root

    /** Grid knee: centre 0.35 V, half-width 0.5 V, 1300 ohm above it. */
    static constexpr double gridThreshold = 0.35;
    static constexpr double gridKnee = 0.5;
    static constexpr double gridResistance = 1300.0;

    struct PlateCurrent
    {
        double current = 0.0; // A, flowing into the plate
        double byVgk = 0.0;   // dIa/dVgk, S
        double byVpk = 0.0;   // dIa/dVpk, S
    };

    KneeCurrent gridCurrent (double vgk) const;
    PlateCurrent plateCurrent (double vgk, double vpk) const;

protected:
    /** Fills ports 0 .. 2 * numTriodes - 1 of i and a block-diagonal J. */
    void evaluateTriodes (int numTriodes, const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const;
};

class SingleTriodeNonlinearity : public Nonlinearity, private TubeCurrentProvider
{
public:
    static constexpr int numPorts = 2;
    void evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const override;
};

class DoubleTriodeNonlinearity : public Nonlinearity, private TubeCurrentProvider
{
public:
    static constexpr int numPorts = 4;
    void evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const override;
};

class TripleTriodeNonlinearity : public Nonlinearity, private TubeCurrentProvider
{
public:
    static constexpr int numPorts = 6;
    void evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const override;
};

class QuadTriodeNonlinearity : public Nonlinearity, private TubeCurrentProvider
{
public:
    static constexpr int numPorts = 8;
    void evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const override;
};

//==============================================================================
/** Power-pentode law: a grid knee, a screen current from the effective grid
    voltage and a plate current with an arctangent plate knee. A concrete tube
    supplies the parameter values. */
class PentodeCurrentProvider
{
public:
    double gridThreshold = 0.0;  // control-grid knee centre, V
    double gridResistance = 0.0; // control-grid ohms above the knee
    double gridKnee = 0.0;       // control-grid knee half-width, V
    double mu = 0.0;             // amplification factor
    double kp = 0.0;             // shape factor inside the softplus
    double ex = 0.0;             // exponent of the screen and plate laws
    double kg1 = 0.0;            // plate scale
    double kg2 = 0.0;            // screen scale
    double kvb = 0.0;            // plate knee, V

    struct ScreenCurrent
    {
        double current = 0.0; // A, flowing into the screen
        double byVg1 = 0.0;   // S
        double byVg2 = 0.0;   // S
    };

    struct PlateCurrent
    {
        double current = 0.0; // A, flowing into the plate
        double byVg1 = 0.0;   // S
        double byVg2 = 0.0;   // S
        double byVp = 0.0;    // S
    };

    KneeCurrent gridCurrent (double vg1) const;
    ScreenCurrent screenCurrent (double vg1, double vg2) const;
    PlateCurrent plateCurrent (double vg1, double vg2, double vp) const;
};

/** Parameter set of a 6L6 beam power tube. The control grid starts drawing
    current at 10 V and behaves as 6 kohm from 16 V on. */
class _6L6CurrentProvider : public PentodeCurrentProvider
{
public:
    _6L6CurrentProvider();
};

/** Two 6L6 tubes sharing one parameter set, e.g. a push-pull output stage. */
class Double6l6Nonlinearity : public Nonlinearity, public _6L6CurrentProvider
{
public:
    static constexpr int numPorts = 6;
    void evaluate (const Eigen::MatrixXd& v, Eigen::MatrixXd& i, Eigen::MatrixXd& J) const override;
};
