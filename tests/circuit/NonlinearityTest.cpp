// Device models: Jacobians against finite differences, the per-tube port
// layout, the region edges of each law and the diagnostics of the root class.

#include <circuit/Nonlinearity.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Matrix = Eigen::MatrixXd;

// Builds an n-by-1 Eigen column in the order of the vector, which is the port order every model
// reads; an empty vector gives a column with no rows.
Matrix column (const std::vector<double>& values)
{
    Matrix m (static_cast<Eigen::Index> (values.size()), 1);
    for (size_t k = 0; k < values.size(); ++k)
        m (static_cast<Eigen::Index> (k), 0) = values[k];
    return m;
}

// Both outputs of one evaluate call, kept together so a test can compare currents and Jacobian
// from the same point.
struct Evaluation
{
    Matrix i, J;
};

// Sizes the outputs from the rows of v and zeroes them before evaluate, so any entry a model
// leaves unwritten reads as exactly 0.0 rather than leftover memory.
Evaluation evaluateAt (const Nonlinearity& model, const Matrix& v)
{
    Evaluation e { Matrix::Zero (v.rows(), 1), Matrix::Zero (v.rows(), v.rows()) };
    model.evaluate (v, e.i, e.J);
    return e;
}

struct ModelCase
{
    std::string label;
    // A factory rather than an instance, so each test and each finite-difference run gets a fresh
    // model.
    std::function<std::unique_ptr<Nonlinearity>()> make;
    std::vector<double> voltages; // one operating point, all ports
};

// Points sit inside each law's regions: cut-off, the grid knees, low and reversed plates, negative
// screens. Multi-tube cases mix regions across tubes, so any coupling between them would show in
// the Jacobian.
std::vector<ModelCase> modelCases()
{
    // Each lambda returns the base-class pointer so all cases share one std::function type.
    auto diode = [] { return std::unique_ptr<Nonlinearity> (new TripleDiodeNonlinearity); };
    auto single = [] { return std::unique_ptr<Nonlinearity> (new SingleTriodeNonlinearity); };
    auto twin = [] { return std::unique_ptr<Nonlinearity> (new DoubleTriodeNonlinearity); };
    auto triple = [] { return std::unique_ptr<Nonlinearity> (new TripleTriodeNonlinearity); };
    auto quad = [] { return std::unique_ptr<Nonlinearity> (new QuadTriodeNonlinearity); };
    auto power = [] { return std::unique_ptr<Nonlinearity> (new Double6l6Nonlinearity); };
    auto none = [] { return std::unique_ptr<Nonlinearity> (new DefaultNonlinearity); };

    return {
        { "diode at rest", diode, { 0.0 } },
        { "diode pair forward", diode, { 1.1 } },
        { "diode pair just conducting", diode, { 0.45 } },
        { "single diode forward", diode, { -0.62 } },
        { "triode class A", single, { -1.5, 250.0 } },
        { "triode near cut-off", single, { -6.0, 180.0 } },
        { "triode grid in its knee", single, { 0.3, 120.0 } },
        { "triode grid conducting", single, { 1.4, 90.0 } },
        { "triode low plate voltage", single, { -0.5, 4.0 } },
        { "triode reversed plate", single, { -1.0, -20.0 } },
        { "two triodes", twin, { -1.5, 250.0, 0.4, 60.0 } },
        { "three triodes", triple, { -2.0, 200.0, 1.2, 150.0, -0.8, 300.0 } },
        { "four triodes", quad, { -1.0, 220.0, 0.1, 100.0, -3.0, 280.0, 2.0, 50.0 } },
        { "6L6 pair class AB", power, { -20.0, 400.0, 350.0, -35.0, 400.0, 420.0 } },
        { "6L6 grid knee and linear grid", power, { 14.0, 300.0, 200.0, 19.0, 250.0, 60.0 } },
        { "6L6 screen cut off, plate reversed", power, { -45.0, 300.0, 300.0, -5.0, 250.0, -30.0 } },
        { "6L6 negative screen", power, { 20.0, -10.0, 100.0, -15.0, 350.0, 5.0 } },
        { "no device", none, { 0.3, -2.0, 7.0 } },
    };
}

// Lets gtest print a failing case by its label instead of the struct's raw bytes.
void PrintTo (const ModelCase& c, std::ostream* os) { *os << c.label; }

class ModelJacobian : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P (ModelJacobian, MatchesCentralDifferencesOfTheCurrents)
{
    const auto& c = GetParam();
    const auto model = c.make();
    const auto v = column (c.voltages);
    const auto n = v.rows();

    const auto at = evaluateAt (*model, v);
    ASSERT_EQ (at.J.rows(), n);
    ASSERT_EQ (at.J.cols(), n);
    ASSERT_TRUE (at.i.allFinite());
    ASSERT_TRUE (at.J.allFinite());

    // Largest Jacobian entry, floored at 1e-15 so an all-zero Jacobian still leaves a tolerance
    // above zero.
    const auto scale = std::max (at.J.cwiseAbs().maxCoeff(), 1e-15);

    for (Eigen::Index col = 0; col < n; ++col)
    {
        // The step grows with the voltage but never drops below 1e-6 V: 250 V steps by 2.5e-4 V,
        // -1.5 V by 1.5e-6 V, and 0.45 V by 1e-6 V.
        const auto h = 1e-6 * std::max (1.0, std::abs (v (col, 0)));
        auto up = v, down = v;
        up (col, 0) += h;
        down (col, 0) -= h;
        // Central difference; its truncation error falls with the square of h.
        const Matrix slope = (evaluateAt (*model, up).i - evaluateAt (*model, down).i) / (2.0 * h);

        // A relative term for each entry, plus a term tied to the largest entry so near-zero
        // entries, such as cut-off rows, are not held to their own tiny size.
        for (Eigen::Index row = 0; row < n; ++row)
            EXPECT_NEAR (at.J (row, col), slope (row, 0), 1e-5 * std::abs (slope (row, 0)) + 1e-7 * scale)
                << c.label << ": dI[" << row << "]/dV[" << col << "]";
    }
}

INSTANTIATE_TEST_SUITE_P (AllModels, ModelJacobian, ::testing::ValuesIn (modelCases()),
                          [] (const auto& testInfo) {
                              std::string name;
                              // Test names allow only letters, digits and underscores, so "6L6
                              // pair class AB" becomes "6L6_pair_class_AB".
                              for (auto ch : testInfo.param.label)
                                  name += std::isalnum (static_cast<unsigned char> (ch)) ? ch : '_';
                              return name;
                          });

//==============================================================================
TEST (TubeModels, EachTubeIsAnIndependentDiagonalBlock)
{
    // Triode t reads ports 2t and 2t + 1 and nothing else: every multi-triode
    // model must reproduce the single triode at each tube's own voltages.
    const std::vector<std::pair<double, double>> triodes { { -1.5, 250.0 }, { 0.5, 120.0 }, { -3.0, 300.0 }, { 1.2, 40.0 } };

    // Built inside a lambda because initializer_list elements are const and a unique_ptr cannot be
    // copied out of them.
    const std::vector<std::pair<int, std::unique_ptr<Nonlinearity>>> banks = [] {
        std::vector<std::pair<int, std::unique_ptr<Nonlinearity>>> b;
        b.emplace_back (2, std::make_unique<DoubleTriodeNonlinearity>());
        b.emplace_back (3, std::make_unique<TripleTriodeNonlinearity>());
        b.emplace_back (4, std::make_unique<QuadTriodeNonlinearity>());
        return b;
    }();

    const SingleTriodeNonlinearity single;

    for (const auto& [count, bank] : banks)
    {
        // Ports interleave per tube: grid, plate, then the next tube's grid and plate.
        std::vector<double> all;
        for (int t = 0; t < count; ++t)
        {
            all.push_back (triodes[(size_t) t].first);
            all.push_back (triodes[(size_t) t].second);
        }

        const auto whole = evaluateAt (*bank, column (all));
        ASSERT_EQ (whole.J.rows(), 2 * count);

        for (int t = 0; t < count; ++t)
        {
            const auto alone = evaluateAt (single, column ({ triodes[(size_t) t].first, triodes[(size_t) t].second }));
            // Exact equality: each tube of a bank must give the same bits as the single triode,
            // not merely close values.
            EXPECT_EQ (whole.i.block (2 * t, 0, 2, 1), alone.i) << count << " triodes, triode " << t;
            EXPECT_EQ (whole.J.block (2 * t, 2 * t, 2, 2), alone.J) << count << " triodes, triode " << t;

            // Grid current does not depend on the plate voltage.
            EXPECT_EQ (whole.J (2 * t, 2 * t + 1), 0.0);
        }

        // Clears each tube's own 2-by-2 block; any entry still nonzero couples one tube to
        // another.
        auto offBlocks = whole.J;
        for (int t = 0; t < count; ++t)
            offBlocks.block (2 * t, 2 * t, 2, 2).setZero();
        EXPECT_TRUE (offBlocks.isZero (0.0)) << count << " triodes couple across tubes";
    }

    // Both 6L6 tubes share one parameter set; swapping their voltages swaps the blocks.
    const Double6l6Nonlinearity pair;
    const auto forward = evaluateAt (pair, column ({ -20.0, 400.0, 350.0, 15.0, 300.0, 150.0 }));
    // The same two tubes with their port triples swapped; exact equality of the swapped blocks
    // needs both tubes to use the same law and constants.
    const auto swapped = evaluateAt (pair, column ({ 15.0, 300.0, 150.0, -20.0, 400.0, 350.0 }));
    EXPECT_EQ (forward.i.topRows (3), swapped.i.bottomRows (3));
    EXPECT_EQ (forward.J.topLeftCorner (3, 3), swapped.J.bottomRightCorner (3, 3));
    EXPECT_TRUE (forward.J.topRightCorner (3, 3).isZero (0.0));
    EXPECT_TRUE (forward.J.bottomLeftCorner (3, 3).isZero (0.0));
    EXPECT_EQ (forward.J (0, 1), 0.0); // grid current depends on the grid only
    EXPECT_EQ (forward.J (1, 2), 0.0); // screen current does not see the plate
}

TEST (TubeModels, ConductingDevicesDrawCurrentFromTheCircuit)
{
    // Returned currents are minus the current into the device, so a
    // conducting tube or diode returns a negative value.
    const SingleTriodeNonlinearity triode;
    const auto t = evaluateAt (triode, column ({ -1.5, 250.0 }));
    EXPECT_EQ (t.i (0, 0), 0.0);
    // Well inside the roughly 2 mA the triode law gives at this point, so only the sign is really
    // tested.
    EXPECT_LT (t.i (1, 0), -1e-4);
    EXPECT_LT (t.J (1, 1), 0.0); // more plate voltage, more current drawn
    EXPECT_LT (t.J (1, 0), 0.0); // a less negative grid opens the tube

    const Double6l6Nonlinearity pentodes;
    const auto p = evaluateAt (pentodes, column ({ -20.0, 400.0, 350.0, -20.0, 400.0, 350.0 }));
    EXPECT_LT (p.i (1, 0), 0.0);
    // Plate current is more negative than screen current, so its magnitude is larger.
    EXPECT_LT (p.i (2, 0), p.i (1, 0)); // the plate takes more than the screen
}

TEST (DiodeModel, SeriesPairNeedsTwiceTheVoltageOfTheSingleDiode)
{
    const TripleDiodeNonlinearity diodes;

    // At rest: no current, slope -Is (1/0.052 + 1/0.026).
    const auto rest = evaluateAt (diodes, column ({ 0.0 }));
    EXPECT_EQ (rest.i (0, 0), 0.0);
    // Is = 8e-14 times 1/0.052 + 1/0.026 ≈ 57.69 gives 4.615e-12; the tolerance covers rounding of
    // the written value.
    EXPECT_NEAR (rest.J (0, 0), -4.615e-12, 0.001e-12);

    // Forward through the pair at 2V draws what the single diode carries at -V.
    for (const auto volts : { 0.5, 0.6, 0.7 })
    {
        // The pair's forward term e^(2V/0.052) equals the single diode's e^(V/0.026). At V = 0.5
        // the leftover terms e^(-9.6) and e^(-38.5) against e^(19.2) differ by about 3e-13
        // relative, well inside 1e-9.
        const auto pair = evaluateAt (diodes, column ({ 2.0 * volts }));
        const auto single = evaluateAt (diodes, column ({ -volts }));
        EXPECT_LT (pair.i (0, 0), 0.0);
        EXPECT_NEAR (pair.i (0, 0), -single.i (0, 0), 1e-9 * std::abs (single.i (0, 0))) << volts << " V";
    }
}

TEST (TubeModels, RegionEdges)
{
    using tubemath::softplus;
    // From 100 on the argument comes back unchanged; at 99.9 the log form already rounds to the
    // argument in double, since e^-99.9 is far below its precision.
    EXPECT_EQ (softplus (100.0), 100.0);
    EXPECT_DOUBLE_EQ (softplus (99.9), std::log (1.0 + std::exp (99.9)));
    EXPECT_NEAR (softplus (0.0), std::log (2.0), 1e-15);
    // e^800 overflows a double, so these pass only if logistic never forms it directly.
    EXPECT_NEAR (tubemath::logistic (800.0), 1.0, 1e-15); // no overflow far into conduction
    EXPECT_NEAR (tubemath::logistic (-800.0), 0.0, 1e-300);

    // Triode grid: off below -0.15 V, 1300 ohm above 0.85 V, continuous at both.
    const TubeCurrentProvider triode;
    EXPECT_EQ (triode.gridCurrent (-0.2).current, 0.0);
    EXPECT_EQ (triode.gridCurrent (-0.15).current, 0.0);
    EXPECT_NEAR (triode.gridCurrent (0.85).current, 1.0 / 2600.0, 1e-15);
    EXPECT_NEAR (triode.gridCurrent (0.85 + 1e-9).current, 1.0 / 2600.0, 1e-12);
    EXPECT_NEAR (triode.gridCurrent (0.85).slope, 1.0 / 1300.0, 1e-15);
    EXPECT_NEAR (triode.gridCurrent (-0.15 + 1e-9).slope, 0.0, 1e-11);

    // Reversed plate: no plate current or slopes; the grid still conducts.
    const SingleTriodeNonlinearity single;
    const auto reversed = evaluateAt (single, column ({ 1.0, -5.0 }));
    EXPECT_EQ (reversed.i (1, 0), 0.0);
    EXPECT_EQ (reversed.J (1, 0), 0.0);
    EXPECT_EQ (reversed.J (1, 1), 0.0);
    // The grid is above its knee, so (1.0 - 0.35) / 1300 ≈ 5e-4 A, returned negated.
    EXPECT_NEAR (reversed.i (0, 0), -(1.0 - 0.35) / 1300.0, 1e-15);

    // 6L6 grid: starts at 10 V, 6 kohm from 16 V on.
    const _6L6CurrentProvider tube;
    // Knee from 13 - 3 = 10 V to 16 V; at 20 V the linear part gives (20 - 13) / 6000 = 7/6000.
    EXPECT_EQ (tube.gridCurrent (10.0).current, 0.0);
    EXPECT_GT (tube.gridCurrent (10.1).current, 0.0);
    EXPECT_NEAR (tube.gridCurrent (16.0).slope, 1.0 / 6000.0, 1e-15);
    EXPECT_NEAR (tube.gridCurrent (20.0).current, 7.0 / 6000.0, 1e-15);

    // Screen cut off when Vg2 / mu + Vg1 < 0.
    const auto cut = tube.screenCurrent (-40.0, 300.0);
    EXPECT_EQ (cut.current, 0.0);
    EXPECT_EQ (cut.byVg1, 0.0);
    EXPECT_EQ (cut.byVg2, 0.0);

    // Negative screen voltage: no plate current; grid and screen keep their own laws.
    const Double6l6Nonlinearity pair;
    // Matches the "screen reversed" law row: the plate cuts off while the grid, at 20 V, is on its
    // linear part.
    const auto negativeScreen = evaluateAt (pair, column ({ 20.0, -10.0, 100.0, 20.0, -10.0, 100.0 }));
    EXPECT_EQ (negativeScreen.i (2, 0), 0.0);
    EXPECT_TRUE (negativeScreen.J.row (2).isZero (0.0));
    EXPECT_NEAR (negativeScreen.i (0, 0), -(20.0 - 13.0) / 6000.0, 1e-15);
    EXPECT_LT (negativeScreen.i (1, 0), 0.0);

    // A screen at exactly 0 V: plate cut off, nothing undefined.
    const auto zeroScreen = tube.plateCurrent (0.0, 0.0, 200.0);
    EXPECT_EQ (zeroScreen.current, 0.0);
    EXPECT_EQ (zeroScreen.byVg2, 0.0);
}

TEST (NonlinearityRoot, DefaultZeroesWhateverSizeItGetsAndTheRootOnlyComplains)
{
    // Filled with 7 so that zeroing by the model is visible.
    Matrix i = Matrix::Constant (3, 1, 7.0);
    Matrix J = Matrix::Constant (3, 3, 7.0);
    DefaultNonlinearity().evaluate (Matrix::Ones (3, 1), i, J);
    EXPECT_EQ (i.rows(), 3);
    EXPECT_EQ (J.rows(), 3);
    EXPECT_EQ (J.cols(), 3);
    EXPECT_TRUE (i.isZero (0.0));
    EXPECT_TRUE (J.isZero (0.0));

    Matrix untouchedI = Matrix::Constant (2, 1, 5.0);
    Matrix untouchedJ = Matrix::Constant (2, 2, 5.0);
    // The root class prints its message and leaves both outputs as they were.
    const Nonlinearity root;

    ::testing::internal::CaptureStdout();
    root.evaluate (Matrix::Ones (2, 1), untouchedI, untouchedJ);
    root.evaluate (Matrix::Ones (2, 1), untouchedI, untouchedJ);
    // Two calls print the message twice, so it comes on every call rather than only the first.
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "Implement your own :(\nImplement your own :(\n");
    EXPECT_EQ (untouchedI, Matrix::Constant (2, 1, 5.0));
    EXPECT_EQ (untouchedJ, Matrix::Constant (2, 2, 5.0));
}
} // namespace
