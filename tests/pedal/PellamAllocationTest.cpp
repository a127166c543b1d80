// The pedal model's per-sample path runs on the audio thread at up to eight
// times the host rate: once the model is built, prepared or re-stamped, its
// samples, table lookups included, must not touch the heap.
// The counting allocator is in tests/support/AllocationCounter.cpp.

#include <AllocationCounter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "Pellam.h"

using TestSupport::allocationsDuring;

namespace
{

constexpr double hostRate = 48000.0;
constexpr int maxOversampling = 8;
constexpr int blockLength = 4096;
constexpr double twoPi = 6.283185307179586;

TEST (PellamSampleLoop, AllocatesNothingOnceBuiltPreparedOrRestamped)
{
    Pellam model;
    std::vector<float> block (blockLength);
    int n = 0;
    auto run = [&]
    {
        // A guitar-level tone, so the lookups wander over the tables.
        for (auto& s : block)
            s = (float) (0.5 * std::sin (twoPi * 220.0 * n++ / (maxOversampling * hostRate)));
        model.processBlock (block.data(), blockLength);
    };

    EXPECT_EQ (allocationsDuring (run), 0u) << "after construction";

    model.prepare (maxOversampling * hostRate);
    EXPECT_EQ (allocationsDuring (run), 0u) << "after preparation";

    model.setGain (0.3f);
    EXPECT_EQ (allocationsDuring (run), 0u) << "after a gain change";

    // A rate written straight into the solver is blended in place at the next lookup.
    model.solver.sampleRate = hostRate;
    EXPECT_EQ (allocationsDuring (run), 0u) << "after a new solver rate";

    for (const auto s : block)
        ASSERT_TRUE (std::isfinite (s));
}

TEST (AllocationCounter, SeesEigenAndOperatorNew)
{
    // Without this the zero counts above would prove nothing.
    EXPECT_GE (allocationsDuring ([] { Eigen::MatrixXd m (32, 32); m.setZero(); ASSERT_EQ (m.sum(), 0.0); }), 1u);
    EXPECT_GE (allocationsDuring ([] { std::vector<double> v (64, 1.0); ASSERT_EQ (v.size(), 64u); }), 1u);
}
} // namespace
