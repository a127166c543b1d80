// Linked, with the counting allocator, into every program that proves a path
// allocates nothing: without this check in the same program, a zero count
// there would prove nothing.
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
using TestSupport::allocationsDuring;

TEST (AllocationCounter, SeesEveryRouteToTheHeap)
{
    struct Route
    {
        const char* what;
        std::function<void()> allocate;
    };

    const Route routes[] = {
        { "Eigen, which takes its memory from malloc directly",
          [] { Eigen::MatrixXd m (32, 32); m.setZero(); ASSERT_EQ (m.sum(), 0.0); } },
        { "operator new",
          [] { double* volatile p = new double (1.0); delete p; } },
        { "a standard container",
          [] { std::vector<double> v (64, 1.0); ASSERT_EQ (v.size(), 64u); } },
        { "malloc",
          [] { void* volatile p = std::malloc (16); std::free (p); } },
    };

    for (const auto& route : routes)
        EXPECT_GE (allocationsDuring (route.allocate), 1u) << route.what;
}
} // namespace
