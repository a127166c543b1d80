#pragma once

#include <Eigen/Dense>

/** A plug-in answer for a circuit's nonlinear ports, used instead of the
    Newton solve over the circuit's device model.

    The circuit calls solve() once per sample with the predicted port voltages
    p (the port voltages the linear part alone would produce), the port matrix K
    (so that v = p + K i), and its state x. The solver must write every entry of
    i, which arrives sized to the port count and holding the previous currents
    (zeros after a stamp). It may ignore K and x.

    The circuit only points to its solver; the owner keeps it alive while it is
    attached. The destructor is protected so nobody deletes a solver through
    this interface.
*/
class CustomSolver
{
public:
    virtual void solve (const Eigen::MatrixXd& p, const Eigen::MatrixXd& K, const Eigen::MatrixXd& x, Eigen::MatrixXd& i) = 0;

protected:
    ~CustomSolver() = default;
};
