/*
 * Tests SharedInputConvolver, which feeds one input to several lanes, each lane playing its own
 * response. Each lane's output is checked against a direct double-precision convolution with the
 * normalised response. Most tests load responses, prepare at 48 kHz, push the input through
 * runInCalls in the listed call sizes and require the peak error to stay under -100 dB. The limit
 * is loosened to -90 dB for responses tens of thousands of taps long. The cases cover call
 * patterns, the linear 2400-sample crossfade on a response change, a load arriving mid-fade,
 * responses that need longer delay lines, lanes that sat out, the order of loads and recipes, and
 * switching between two long lanes with keepWarm and isWarm.
 */
#include "ConvolutionTestSupport.h"

#include <convolution/SharedInputConvolver.h>

#include <gtest/gtest.h>

using namespace ConvolutionTest;

namespace
{
constexpr double rate = 48000.0;
constexpr double requiredDb = -100.0;
constexpr int loadTimeoutMs = 10000;

/** The crossfade's length at 48 kHz: floor(0.05 s x rate) samples. */
constexpr int fadeLength = 2400;

/** Weight of the older response at sample n of a crossfade that began at `start`. */
double olderWeight (int n, int start) { return std::max (0.0, 1.0 - (double) (n - start + 1) / fadeLength); }

// The case names count lanes from 1, so a name's "lane 2" is lane 1 here, and "lane 1 writes over
// its input" means lane 0 is run in place.
struct CallPattern
{
    const char* name;
    std::vector<int> calls;
    int taps1, taps2;
    int slot2SitsOutEvery; // every n-th call runs without lane 1 (0: never)
    bool slot1InPlace;

    // Float rounding grows with a response's length and its transforms'
    // sizes: 40000 taps come out about 97 dB below the signal's peak.
    double limitDb = requiredDb;
};

void PrintTo (const CallPattern& c, std::ostream* os) { *os << c.name; }

class ConvolverMatchesDirectConvolution : public ::testing::TestWithParam<CallPattern>
{
};
} // namespace

TEST_P (ConvolverMatchesDirectConvolution, InBothLanesForEveryCallPattern)
{
    const auto& c = GetParam();
    const auto h1 = responseLike (c.taps1, 11), h2 = responseLike (c.taps2, 12);
    // The input runs 6000 samples past the longer response, so most of the compared output comes
    // after each whole tail is in play.
    const auto x = noise (std::max (c.taps1, c.taps2) + 6000, 13);

    SharedInputConvolver convolver (2);
    // Both responses are loaded before prepare, and the expected output is the plain convolution
    // from sample 0, so no crossfade is allowed for here.
    convolver.loadResponse (0, asBuffer (h1), rate);
    convolver.loadResponse (1, asBuffer (h2), rate);
    convolver.prepare (rate);

    // Lane 0 runs in every call. Lane 1 skips each call whose index is a multiple of
    // slot2SitsOutEvery, call 0 included: calls 0, 3, 6 and so on when it is 3.
    const auto out = runInCalls (
        convolver, x, c.calls,
        [&] (int lane, int call) { return lane == 0 || c.slot2SitsOutEvery == 0 || call % c.slot2SitsOutEvery != 0; },
        c.slot1InPlace);

    const auto length = (int) x.size();
    const std::vector<double> expected[] = { directConvolution (x, normalised (h1), 0, length),
                                             directConvolution (x, normalised (h2), 0, length) };

    for (int lane = 0; lane < 2; ++lane)
    {
        // Compare the runs of samples the lane produced.
        int compared = 0;

        // A NaN marks a sample the lane did not produce. Each unbroken run between NaNs is
        // compared on its own against the same stretch of the full convolution, so a lane that sat
        // out must still carry its whole input history when it comes back.
        for (int n = 0; n < length;)
        {
            if (std::isnan (out[(size_t) lane][(size_t) n]))
            {
                ++n;
                continue;
            }

            auto end = n;

            while (end < length && ! std::isnan (out[(size_t) lane][(size_t) end]))
                ++end;

            EXPECT_LT (peakErrorDb (out[(size_t) lane].data() + n, expected[lane].data() + n, end - n), c.limitDb)
                << "lane " << lane << ", samples " << n << " to " << end;
            compared += end - n;
            n = end;
        }

        // More than half the samples must have been compared, so a lane that produced little or
        // nothing cannot pass on a near-empty comparison.
        EXPECT_GT (compared, length / 2) << "lane " << lane;
    }
}

// Call sizes of one sample, odd, mixed, and whole stage blocks, run against responses from 1 to
// 40000 taps. Only the two 40000-tap cases take the looser -90 dB limit.
INSTANTIATE_TEST_SUITE_P (
    CallPatterns, ConvolverMatchesDirectConvolution,
    ::testing::Values (CallPattern { "one-sample calls", { 1 }, 2048, 300, 0, false },
                       CallPattern { "16-sample calls", { 16 }, 4096, 2048, 0, false },
                       CallPattern { "64-sample calls", { 64 }, 2048, 2048, 0, false },
                       CallPattern { "256-sample calls, a 37-tap response", { 256 }, 4096, 37, 0, false },
                       CallPattern { "odd calls", { 37 }, 2048, 5000, 0, false },
                       CallPattern { "calls of varying size, a long response", { 1, 63, 64, 200, 17, 512, 5, 130 }, 2048, 20000, 0, false },
                       CallPattern { "a single tap", { 16, 3 }, 1, 16, 0, false },
                       CallPattern { "lane 2 sits out every third call", { 64, 30 }, 2048, 4096, 3, false },
                       CallPattern { "lane 1 writes over its input", { 64, 100 }, 2048, 2048, 0, true },
                       CallPattern { "256-sample calls", { 256 }, 2048, 4096, 0, false },
                       CallPattern { "whole stage blocks between calls of other sizes", { 256, 16, 240, 512, 1, 255, 768, 64, 192 }, 2048, 20000, 0, false },
                       CallPattern { "whole stage blocks, lane 2 sitting out", { 512, 256, 100, 156 }, 4096, 2048, 3, false },
                       // Responses long enough that the largest stages sum a
                       // block's partitions in several shares between steps.
                       CallPattern { "32-sample calls, long responses, lane 2 sitting out every fifth call", { 32 }, 40000, 36000, 5, false, -90.0 },
                       CallPattern { "calls of every size, a long response", { 1, 63, 64, 200, 17, 512, 5, 130, 4096, 3000, 256, 768 }, 40000, 300, 0, false, -90.0 }),
    [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

//==============================================================================
namespace
{
struct FadeCase
{
    const char* name;
    bool startsDry;
    std::vector<int> calls;
};

void PrintTo (const FadeCase& c, std::ostream* os) { *os << c.name; }

class ResponseChangeOfCase : public ::testing::TestWithParam<FadeCase>
{
};
} // namespace

// The lane plays hA, or passes the input straight through when startsDry, until sample 5000, when
// hB is loaded. The expected output is the older signal weighted from 5000 plus the rest taken
// from hB's full convolution from sample 0. hB must therefore already have all the input before
// the change behind it.
TEST_P (ResponseChangeOfCase, CrossfadesLinearlyOver50MillisecondsWithTheFullTailFromTheFirstSample)
{
    const auto& c = GetParam();
    const auto hA = responseLike (2048, 21), hB = responseLike (3000, 22);
    const auto x = noise (12000, 23);
    const int change = 5000;

    SharedInputConvolver convolver (1);

    if (! c.startsDry)
        convolver.loadResponse (0, asBuffer (hA), rate);

    convolver.prepare (rate);

    const std::vector<float> before (x.begin(), x.begin() + change), after (x.begin() + change, x.end());
    auto out = runInCalls (convolver, before, c.calls)[0];
    convolver.loadResponse (0, asBuffer (hB), rate);
    // The expected weights start the fade at sample `change`, the first sample run after the load
    // has finished.
    ASSERT_TRUE (convolver.waitForLoads (loadTimeoutMs));
    const auto rest = runInCalls (convolver, after, c.calls)[0];
    out.insert (out.end(), rest.begin(), rest.end());

    const auto length = (int) x.size();
    const auto yA = directConvolution (x, normalised (hA), 0, length);
    const auto yB = directConvolution (x, normalised (hB), 0, length);
    std::vector<double> expected ((size_t) length);

    for (int n = 0; n < length; ++n)
    {
        const auto older = c.startsDry ? (double) x[(size_t) n] : yA[(size_t) n];
        const auto w = n < change ? 1.0 : olderWeight (n, change);
        expected[(size_t) n] = w * older + (1.0 - w) * yB[(size_t) n];
    }

    EXPECT_LT (peakErrorDb (out.data(), expected.data(), length), requiredDb);
}

INSTANTIATE_TEST_SUITE_P (
    Changes, ResponseChangeOfCase,
    ::testing::Values (FadeCase { "one response to another, 64-sample calls", false, { 64 } },
                       FadeCase { "one response to another, odd calls", false, { 37 } },
                       FadeCase { "no response to the first, one-sample calls", true, { 1 } },
                       FadeCase { "one response to another, whole stage blocks and smaller calls", false, { 256, 512, 48, 208 } }),
    [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });

TEST (ResponseChange, ALoadDuringACrossfadeWaitsForItToEnd)
{
    const auto hA = responseLike (1000, 31), hB = responseLike (1500, 32), hC = responseLike (700, 33);
    const auto x = noise (14000, 34);
    // firstChange is 47 calls of 64, so B arrives at a call boundary. C is asked for at 3648,
    // while the fade to B (3008 to 5407) is still running. secondChange rounds that fade's end,
    // 5408, up to a whole call, giving 5440. So B alone plays from 5408 to 5439, and the fade from
    // B to C starts at 5440.
    const int block = 64, firstChange = 3008, secondAsked = firstChange + 640;
    // The newest load is taken up by the first call after the first fade ends.
    const int secondChange = (firstChange + fadeLength + block - 1) / block * block;

    SharedInputConvolver convolver (1);
    convolver.loadResponse (0, asBuffer (hA), rate);
    convolver.prepare (rate);

    std::vector<float> out;
    const auto run = [&] (int from, int to) {
        // Each stretch is pushed in 64-sample calls and appended, so out ends up as one continuous
        // output across the loads.
        const auto part = runInCalls (convolver, std::vector<float> (x.begin() + from, x.begin() + to), { block })[0];
        out.insert (out.end(), part.begin(), part.end());
    };

    run (0, firstChange);
    convolver.loadResponse (0, asBuffer (hB), rate);
    ASSERT_TRUE (convolver.waitForLoads (loadTimeoutMs));
    run (firstChange, secondAsked);
    convolver.loadResponse (0, asBuffer (hC), rate);
    ASSERT_TRUE (convolver.waitForLoads (loadTimeoutMs));
    run (secondAsked, (int) x.size());

    const auto length = (int) x.size();
    const auto yA = directConvolution (x, normalised (hA), 0, length);
    const auto yB = directConvolution (x, normalised (hB), 0, length);
    const auto yC = directConvolution (x, normalised (hC), 0, length);
    std::vector<double> expected ((size_t) length);

    for (int n = 0; n < length; ++n)
    {
        const auto i = (size_t) n;

        // Before secondChange the output follows the A-to-B fade, whose weight is 0 from 5407 on;
        // from secondChange on it follows a fresh B-to-C fade.
        if (n < secondChange)
        {
            const auto w = n < firstChange ? 1.0 : olderWeight (n, firstChange);
            expected[i] = w * yA[i] + (1.0 - w) * yB[i];
        }
        else
        {
            const auto w = olderWeight (n, secondChange);
            expected[i] = w * yB[i] + (1.0 - w) * yC[i];
        }
    }

    EXPECT_LT (peakErrorDb (out.data(), expected.data(), length), requiredDb);
}

TEST (ResponseChange, ALongerResponseGrowsTheSharedDelayLinesWithoutDisturbingTheOtherLane)
{
    // The short response leaves delay lines for a few hundred taps; the long
    // one needs stages that did not exist. Once the long response has seen
    // its whole length of input since it arrived, it is exact; the other
    // lane must stay exact throughout.
    const auto hShort = responseLike (300, 41), hLong = responseLike (20000, 42), hOther = responseLike (2048, 43);
    const auto x = noise (34000, 44);
    const int change = 4000, block = 64;

    SharedInputConvolver convolver (2);
    convolver.loadResponse (0, asBuffer (hShort), rate);
    convolver.loadResponse (1, asBuffer (hOther), rate);
    convolver.prepare (rate);

    auto out = runInCalls (convolver, std::vector<float> (x.begin(), x.begin() + change), { block });
    convolver.loadResponse (0, asBuffer (hLong), rate);
    ASSERT_TRUE (convolver.waitForLoads (loadTimeoutMs));
    const auto rest = runInCalls (convolver, std::vector<float> (x.begin() + change, x.end()), { block });

    for (int lane = 0; lane < 2; ++lane)
        out[(size_t) lane].insert (out[(size_t) lane].end(), rest[(size_t) lane].begin(), rest[(size_t) lane].end());

    const auto length = (int) x.size();
    // settled is 24000. By then the long response, which arrived at 4000, has seen 20000 samples
    // of input, its whole length, so from there on it must match its full convolution. Lane 1 is
    // compared over the whole run, change included.
    const auto settled = change + 20000;
    const auto yLong = directConvolution (x, normalised (hLong), settled, length);
    const auto yOther = directConvolution (x, normalised (hOther), 0, length);

    EXPECT_LT (peakErrorDb (out[0].data() + settled, yLong.data(), length - settled), requiredDb);
    EXPECT_LT (peakErrorDb (out[1].data(), yOther.data(), length), requiredDb);
}

TEST (ResponseChange, ALaneNotHeardSincePreparationStartsOnItsNewResponseAtOnce)
{
    // Lane 0 sits out while lane 1 plays; its new response has nothing to
    // fade from, so it plays whole from the lane's first call, tail included.
    const auto hA = responseLike (1000, 81), hB = responseLike (1800, 82), hOther = responseLike (700, 83);
    const auto x = noise (9000, 84);
    const int start = 4000;

    SharedInputConvolver convolver (2);
    convolver.loadResponse (0, asBuffer (hA), rate);
    convolver.loadResponse (1, asBuffer (hOther), rate);
    convolver.prepare (rate);

    // For the first 4000 samples only lane 1 runs; lane 0 is prepared but never heard.
    runInCalls (convolver, std::vector<float> (x.begin(), x.begin() + start), { 64 }, [] (int lane, int) { return lane == 1; });
    convolver.loadResponse (0, asBuffer (hB), rate);
    ASSERT_TRUE (convolver.waitForLoads (loadTimeoutMs));
    const auto out = runInCalls (convolver, std::vector<float> (x.begin() + start, x.end()), { 64 })[0];

    // yB is hB's convolution from `start` with all the earlier input behind it. Lane 0's first
    // output must therefore already carry the tail of the input it sat out.
    const auto yB = directConvolution (x, normalised (hB), start, (int) x.size());
    EXPECT_LT (peakErrorDb (out.data(), yB.data(), (int) yB.size()), requiredDb);
}

TEST (ResponseChange, OfLoadsAndRecipesTheLatestCountsAndStartsInTheCallAfterApplyLoads)
{
    // The builder makes decaying noise of recipe[0] taps from seed recipe[1].
    std::atomic<int> built { 0 };
    // The builder gets the lane and the recipe and returns samples with their rate; built counts
    // its calls for the check at the end.
    SharedInputConvolver convolver (1, [&] (int, const SharedInputConvolver::Recipe& r) {
        ++built;
        return std::optional<SharedInputConvolver::Samples> ({ asBuffer (responseLike ((int) r[0], (unsigned) r[1])), rate });
    });

    const SharedInputConvolver::Recipe recipe1 { 900.0f, 91.0f }, recipe2 { 1300.0f, 92.0f };
    const auto h1 = responseLike (900, 91), h2 = responseLike (1300, 92), hLoaded = responseLike (1100, 93);

    struct Step
    {
        const char* name;
        std::function<void()> ask;
        const std::vector<float>* plays;
    };

    // In each step the ask made last decides what plays. A later load beats an earlier recipe, and
    // a later recipe beats earlier samples. A recipe posted after a loadRecipe beats the recipe
    // that loadRecipe asked for.
    const Step steps[] = {
        { "a recipe posted", [&] { convolver.postRecipe (0, recipe1); }, &h1 },
        { "a recipe posted, then samples loaded", [&] { convolver.postRecipe (0, recipe2); convolver.loadResponse (0, asBuffer (hLoaded), rate); }, &hLoaded },
        { "samples loaded, then a recipe posted", [&] { convolver.loadResponse (0, asBuffer (h1), rate); convolver.postRecipe (0, recipe2); }, &h2 },
        { "a recipe asked for, then another posted", [&] { convolver.loadRecipe (0, recipe2); convolver.postRecipe (0, recipe1); }, &h1 },
    };

    convolver.prepare (rate);
    const auto x = noise ((int) std::size (steps) * 6000, 94);
    // The response the lane should play after the last step. It is null before the first step, so
    // that step expects no fade at all (yOld equals yNew).
    const std::vector<float>* playing = nullptr;

    for (size_t s = 0; s < std::size (steps); ++s)
    {
        SCOPED_TRACE (steps[s].name);
        const auto from = (int) s * 6000, to = from + 6000;
        steps[s].ask();
        convolver.applyLoads();
        const auto part = runInCalls (convolver, std::vector<float> (x.begin() + from, x.begin() + to), { 64 })[0];

        // The first response starts at once; each later one fades in from the
        // first sample after applyLoads.
        const auto yNew = directConvolution (x, normalised (*steps[s].plays), from, to);
        const auto yOld = playing != nullptr ? directConvolution (x, normalised (*playing), from, to) : yNew;
        std::vector<double> heard ((size_t) (to - from));

        for (int n = from; n < to; ++n)
        {
            // Each fade starts at the step's first sample. With 6000 samples per step, the
            // 2400-sample fade is long over before the next ask.
            const auto w = olderWeight (n, from);
            heard[(size_t) (n - from)] = w * yOld[(size_t) (n - from)] + (1.0 - w) * yNew[(size_t) (n - from)];
        }

        EXPECT_LT (peakErrorDb (part.data(), heard.data(), (int) heard.size()), requiredDb);
        playing = steps[s].plays;
    }

    // A recipe the lane already plays makes nothing.
    const auto madeBefore = built.load();
    // Step four left recipe1 playing, so posting it again must not call the builder.
    convolver.postRecipe (0, recipe1);
    convolver.applyLoads();
    EXPECT_EQ (built.load(), madeBefore);
}

//==============================================================================
// A switch between two long lanes, as the cabinet makes when a slot's impulse
// choice changes: the lane that is heard plays on while the other one catches
// up silently, then the other one is heard, each exactly its own convolution.
TEST (LaneSwitch, TheResumingLaneCatchesUpSilentlyAndIsThenItsExactConvolution)
{
    const std::vector<float> h[] = { responseLike (30000, 41), responseLike (26000, 42) };
    const auto x = noise (60000, 43);
    const auto length = (int) x.size();
    // Plain 64- and 32-sample calls, and a cycle of sizes up to 4096; the call index picks from
    // the cycle modulo its length.
    const std::vector<int> callPatterns[] = { { 64 }, { 32 }, { 1, 63, 64, 200, 17, 512, 5, 130, 4096, 256, 768 } };

    for (const auto& calls : callPatterns)
    {
        SCOPED_TRACE ("calls of " + std::to_string (calls.front()) + (calls.size() > 1 ? " and other sizes" : ""));

        SharedInputConvolver convolver (2);
        convolver.loadResponse (0, asBuffer (h[0]), rate);
        convolver.loadResponse (1, asBuffer (h[1]), rate);
        convolver.prepare (rate);

        // Lane 0 first; lane 1 wanted from 20000 on, lane 0 again from 40000 on.
        std::vector<float> out ((size_t) length);
        std::vector<int> heardLane ((size_t) length);
        int heard = 0;
        std::vector<int> switchedAt;

        for (int start = 0, call = 0; start < length; ++call)
        {
            const auto count = std::min (calls[(size_t) call % calls.size()], length - start);
            // Lane 0 is wanted before 20000 and from 40000 on, lane 1 in between. The choice is
            // made per call, at the call's first sample.
            const auto wanted = start < 20000 || start >= 40000 ? 0 : 1;

            // A switch happens only once isWarm reports the wanted lane ready. Until then keepWarm
            // is called for it on each call, and the heard lane keeps playing.
            if (wanted != heard)
            {
                if (convolver.isWarm (wanted))
                {
                    heard = wanted;
                    switchedAt.push_back (start);
                }
                else
                {
                    convolver.keepWarm (wanted);
                }
            }

            // Only the heard lane gets an output pointer; the other entry stays null.
            float* outs[2] = {};
            outs[heard] = out.data() + start;
            convolver.process (x.data() + start, outs, count);
            std::fill_n (heardLane.begin() + start, count, heard);
            start += count;
        }

        // Exactly two switches, one for each change of the wanted lane.
        ASSERT_EQ (switchedAt.size(), 2u);

        for (size_t i = 0; i < switchedAt.size(); ++i)
        {
            const auto asked = i == 0 ? 20000 : 40000;
            // The switch must come after the asked-for sample, so catching up takes at least one
            // call. It must also come within 8192 samples, two blocks of 4096, of that sample.
            EXPECT_GT (switchedAt[i], asked) << "the resuming lane caught up in one call";
            EXPECT_LE (switchedAt[i], asked + 2 * 4096) << "the resuming lane took too long to catch up: " << switchedAt[i];
        }

        // Each run of samples from one lane must match that lane's full convolution over the run,
        // so the resumed lane must carry all earlier input. The limit is -90 dB, as for the other
        // responses of 26000 to 30000 taps.
        for (int n = 0; n < length;)
        {
            auto end = n;

            while (end < length && heardLane[(size_t) end] == heardLane[(size_t) n])
                ++end;

            const auto expected = directConvolution (x, normalised (h[heardLane[(size_t) n]]), n, end);
            EXPECT_LT (peakErrorDb (out.data() + n, expected.data(), end - n), -90.0) << "samples " << n << " to " << end;
            n = end;
        }
    }
}
