// The stereo path runs a slot's low-pass and high-pass in block form, eight
// samples per serial step, instead of the framework's sample-by-sample loop.
// It is no longer the same to the bit, so it is held to the sound of the
// framework's filter: within -100 dB of it (error RMS over signal RMS, and
// peak error over signal peak) wherever that filter itself computes to better
// than that, and never further from the exact filter than the framework's own
// single-precision loop is where it does not. The exact filter is the same
// recursion with the same (single-precision) coefficients, run in double.
//
// Why the second rule: at low cut-offs the framework's loop keeps a state of
// the signal's size whose small changes carry the result, and its rounding
// alone puts it some 40 to 75 dB from the exact filter (a 10 Hz high-pass at
// 192 kHz: about -43 dB). No other order of arithmetic can agree with that
// rounding to -100 dB; the block form keeps its state in double between
// blocks and lands closer to the exact filter instead.
#include <kit/dsp/CpuFeatures.h>
#include <engine/SlotFilter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
/** The processor's cut-off ranges end at 10 Hz and 20 kHz, and a cut-off
    stops 1 % short of Nyquist. */
constexpr float lowestCutoffHz = 10.0f, highestCutoffHz = 20000.0f;

float limitedCutoff (double rate, float hz) { return std::min (hz, (float) rate * 0.5f * 0.99f); }

struct Setting
{
    const char* name;
    float lowPassHz, highPassHz;
};

const Setting settings[] = {
    { "widest: highest low-pass, lowest high-pass", highestCutoffHz, lowestCutoffHz },
    { "defaults", highestCutoffHz, 20.0f },
    { "both lowest", lowestCutoffHz, lowestCutoffHz },
    { "both highest", highestCutoffHz, highestCutoffHz },
    { "mid band", 5000.0f, 100.0f },
};

const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

/** Call sizes, over and over; 0 stands for sizes drawn from 1 to 300. */
const int callSizes[] = { 1, 3, 7, 64, 256, 0 };

struct Level
{
    double rmsDb, peakDb;
};

template <typename Heard, typename Expected>
Level errorLevel (const Heard& heard, const Expected& expected)
{
    double error = 0.0, signal = 0.0, peakError = 0.0, peakSignal = 0.0;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto e = (double) heard[i] - (double) expected[i];
        error += e * e;
        signal += (double) expected[i] * (double) expected[i];
        peakError = std::max (peakError, std::abs (e));
        peakSignal = std::max (peakSignal, std::abs ((double) expected[i]));
    }

    const auto db = [] (double ratio) { return ratio > 0.0 ? 20.0 * std::log10 (ratio) : -400.0; };
    return { db (std::sqrt (error / signal)), db (peakError / peakSignal) };
}

std::vector<float> noise (size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> s (length);

    for (auto& v : s)
        v = distribution (generator);

    // A stretch of near-silence, so the end-of-call snapping to zero matters.
    for (size_t i = length / 2; i < length / 2 + length / 16; ++i)
        s[i] *= 1.0e-9f;

    return s;
}

/** The framework's recursion, low-pass then high-pass, in double. */
std::vector<double> exactPair (const std::vector<float>& x, const juce::IIRCoefficients& lowPass,
                               const juce::IIRCoefficients& highPass)
{
    std::vector<double> y (x.begin(), x.end());

    for (const auto* c : { lowPass.coefficients, highPass.coefficients })
    {
        double v1 = 0.0, v2 = 0.0;

        for (auto& s : y)
        {
            const auto in = s;
            s = c[0] * in + v1;
            v1 = c[1] * in - c[3] * s + v2;
            v2 = c[2] * in - c[4] * s;
        }
    }

    return y;
}

struct FilterRun
{
    /** What processChainsInBlocks gave, what the framework's filters gave in
        the same calls, and the exact filter. */
    std::vector<float> heard, framework;
    std::vector<double> exact;
};

/** One slot's filters as the block form runs them, beside the framework's. */
struct DesignedPair
{
    DesignedPair (const juce::IIRCoefficients& lowPassCoefficients, const juce::IIRCoefficients& highPassCoefficients)
    {
        referenceLowPass.setCoefficients (lowPassCoefficients);
        referenceHighPass.setCoefficients (highPassCoefficients);
        lowPass.setCoefficients (lowPassCoefficients);
        highPass.setCoefficients (highPassCoefficients);
        cascade.design (lowPass, highPass);
    }

    juce::IIRFilter referenceLowPass, referenceHighPass;
    SlotFilter lowPass, highPass;
    SlotFilter::Cascade cascade;
};

FilterRun runPair (double rate, const Setting& setting, int callSize, double seconds)
{
    const auto lowPassCoefficients = juce::IIRCoefficients::makeLowPass (rate, limitedCutoff (rate, setting.lowPassHz));
    const auto highPassCoefficients = juce::IIRCoefficients::makeHighPass (rate, limitedCutoff (rate, setting.highPassHz));
    const auto input = noise ((size_t) (seconds * rate), 11);

    FilterRun run { input, input, exactPair (input, lowPassCoefficients, highPassCoefficients) };

    DesignedPair pair (lowPassCoefficients, highPassCoefficients);

    std::mt19937 sizes (5);

    for (size_t start = 0, n = 0; start < input.size(); start += n)
    {
        n = std::min (callSize > 0 ? (size_t) callSize : (size_t) (1 + sizes() % 300), input.size() - start);
        const SlotFilter::Chain chain { &pair.lowPass, &pair.highPass, run.heard.data() + start, &pair.cascade };
        SlotFilter::processChainsInBlocks (&chain, 1, (int) n);

        // The framework's filters in the same calls: each call's end snaps
        // their state to zero too.
        pair.referenceLowPass.processSamples (run.framework.data() + start, (int) n);
        pair.referenceHighPass.processSamples (run.framework.data() + start, (int) n);
    }

    return run;
}
} // namespace

/** The block form's promise, for one run: see the top of this file. */
void expectSoundsAsTheFrameworksFilter (const FilterRun& run)
{
    constexpr double bound = -100.0;
    const auto framework = errorLevel (run.framework, run.exact);
    const auto blockForm = errorLevel (run.heard, run.exact);
    const auto apart = errorLevel (run.heard, run.framework);

    EXPECT_LE (blockForm.rmsDb, std::max (framework.rmsDb, bound)) << "framework's filter: " << framework.rmsDb << " dB";
    EXPECT_LE (blockForm.peakDb, std::max (framework.peakDb, bound)) << "framework's filter: " << framework.peakDb << " dB";

    // Where the framework's filter is itself good to 10 dB better than the bound.
    if (framework.rmsDb <= bound - 10.0 && framework.peakDb <= bound - 10.0)
    {
        EXPECT_LE (apart.rmsDb, bound);
        EXPECT_LE (apart.peakDb, bound);
    }
}

TEST (SlotFilterBlockForm, SoundsAsTheFrameworksFilterAtEverySettingRateAndCallSize)
{
    CpuFeatures::forEachPath ([] (const std::string path) {
        for (const auto rate : rates)
            for (const auto& setting : settings)
                for (const auto callSize : callSizes)
                {
                    SCOPED_TRACE (testing::Message() << setting.name << ", " << rate << " Hz, calls of "
                                                     << (callSize > 0 ? std::to_string (callSize) : "1 to 300")
                                                     << ", " << path << " path");
                    const auto run = runPair (rate, setting, callSize, 2.5);
                    expectSoundsAsTheFrameworksFilter (run);

                    // Calls shorter than a block never reach the block form,
                    // and the plain path's sample-by-sample loop is the
                    // framework's to the bit.
                    if (path == "plain" || (callSize > 0 && callSize < SlotFilter::Cascade::blockLength))
                    {
                        EXPECT_EQ (errorLevel (run.heard, run.framework).rmsDb, -400.0);
                    }
                }
    });
}

TEST (SlotFilterBlockForm, TwoChainsComputeWhatEachComputesAlone)
{
    // The wide arithmetic interleaves two slots' blocks; neither may see the
    // other's coefficients or state.
    constexpr double rate = 48000.0;
    constexpr size_t length = 4000;
    const std::vector<int> pieces { 64, 13, 256, 1, 100 };

    CpuFeatures::forEachPath ([&] (const char* path) {
        SCOPED_TRACE (path);
        SlotFilter lowPass[4], highPass[4];
        SlotFilter::Cascade cascade[4];
        std::vector<float> samples[4];

        for (int i = 0; i < 4; ++i)
        {
            // 0 and 2 are one slot, 1 and 3 the other: 0 and 1 run together, 2 and 3 alone.
            const auto slot = i % 2;
            lowPass[i].setCoefficients (juce::IIRCoefficients::makeLowPass (rate, slot == 0 ? 3000.0 : 15000.0));
            highPass[i].setCoefficients (juce::IIRCoefficients::makeHighPass (rate, slot == 0 ? 40.0 : 400.0));
            cascade[i].design (lowPass[i], highPass[i]);
            samples[i] = noise (length, 20 + (unsigned) slot);
        }

        size_t next = 0;

        for (size_t start = 0, n = 0; start < length; start += n)
        {
            n = std::min ((size_t) pieces[next++ % pieces.size()], length - start);
            SlotFilter::Chain chains[4];

            for (int i = 0; i < 4; ++i)
                chains[i] = { &lowPass[i], &highPass[i], samples[i].data() + start, &cascade[i] };

            SlotFilter::processChainsInBlocks (chains, 2, (int) n);
            SlotFilter::processChainsInBlocks (chains + 2, 1, (int) n);
            SlotFilter::processChainsInBlocks (chains + 3, 1, (int) n);
        }

        EXPECT_EQ (samples[0], samples[2]);
        EXPECT_EQ (samples[1], samples[3]);
    });
}

TEST (SlotFilterBlockForm, TakesTurnsWithTheSampleBySampleLoopSeamlessly)
{
    // The processor leaves the block form while a pan ramps and comes back
    // after it: the filters' state must carry over both ways.
    constexpr double rate = 48000.0;
    const auto lowPassCoefficients = juce::IIRCoefficients::makeLowPass (rate, highestCutoffHz);
    const auto highPassCoefficients = juce::IIRCoefficients::makeHighPass (rate, 20.0);
    const auto input = noise ((size_t) (2.0 * rate), 31);
    FilterRun run { input, input, exactPair (input, lowPassCoefficients, highPassCoefficients) };

    DesignedPair pair (lowPassCoefficients, highPassCoefficients);

    const std::vector<int> pieces { 64, 64, 37, 256, 5, 128 };
    size_t next = 0;

    for (size_t start = 0, n = 0; start < input.size(); start += n, ++next)
    {
        n = std::min ((size_t) pieces[next % pieces.size()], input.size() - start);
        const SlotFilter::Chain chain { &pair.lowPass, &pair.highPass, run.heard.data() + start, &pair.cascade };

        if (next % 3 == 2)
            SlotFilter::processChains (&chain, 1, (int) n);
        else
            SlotFilter::processChainsInBlocks (&chain, 1, (int) n);

        pair.referenceLowPass.processSamples (run.framework.data() + start, (int) n);
        pair.referenceHighPass.processSamples (run.framework.data() + start, (int) n);
    }

    expectSoundsAsTheFrameworksFilter (run);
}
