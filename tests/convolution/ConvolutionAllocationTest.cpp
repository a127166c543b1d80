#include "ConvolutionTestSupport.h"

#include <AllocationCounter.h>
#include <convolution/SharedInputConvolver.h>

#include <gtest/gtest.h>

using namespace ConvolutionTest;

TEST (ConvolverAllocation, ProcessAndPostedRecipesNeverAllocateThroughChangesGrowthAndLanesSittingOut)
{
    constexpr double rate = 48000.0;
    constexpr int loadTimeoutMs = 10000;
    const auto x = noise (512, 1);
    std::vector<float> out1 (512), out2 (512);

    // Recipes name a response length; the builder makes it on the loader.
    SharedInputConvolver convolver (2, [rate] (int, const SharedInputConvolver::Recipe& recipe) {
        return std::optional<SharedInputConvolver::Samples> ({ asBuffer (responseLike ((int) recipe[0], 6)), rate });
    });
    convolver.loadResponse (0, asBuffer (responseLike (2048, 2)), rate);
    convolver.loadResponse (1, asBuffer (responseLike (300, 3)), rate);
    convolver.prepare (rate);

    // Calls of every size, with lane 2 sitting out every third call, across
    // crossfades and their ends; the second change needs longer delay lines.
    const auto play = [&] (int calls) {
        const int sizes[] = { 512, 1, 64, 37, 256, 16 };

        for (int call = 0; call < calls; ++call)
        {
            float* outs[] = { out1.data(), call % 3 == 0 ? nullptr : out2.data() };
            convolver.process (x.data(), outs, sizes[call % 6]);
        }
    };

    auto allocations = TestSupport::allocationsDuring ([&] { play (50); });

    convolver.loadResponse (1, asBuffer (responseLike (3000, 4)), rate);
    ASSERT_TRUE (convolver.waitForLoads (loadTimeoutMs));
    allocations += TestSupport::allocationsDuring ([&] { play (100); });

    convolver.loadResponse (0, asBuffer (responseLike (30000, 5)), rate);
    ASSERT_TRUE (convolver.waitForLoads (loadTimeoutMs));
    allocations += TestSupport::allocationsDuring ([&] { play (200); });

    // Asked for from the audio thread itself, between its calls.
    allocations += TestSupport::allocationsDuring ([&] { convolver.postRecipe (1, { 2500.0f }); });
    ASSERT_TRUE (convolver.waitForLoads (loadTimeoutMs));
    allocations += TestSupport::allocationsDuring ([&] {
        play (100);
        convolver.postRecipe (0, { 1000.0f });
        play (100);
    });

    EXPECT_EQ (allocations, 0u);
}
