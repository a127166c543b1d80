// The slot chain heard through a unit-impulse custom response, so that every
// stage after the convolution (filters, pan, make-up, gain, polarity, mixing)
// can be checked against numbers worked out here.
#include "ProcessorRig.h"

#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ProcessorTest;

namespace
{
constexpr double rate = 96000.0;
constexpr size_t length = 4096;
constexpr float defaultLowPassHz = 20000.0f;
constexpr float defaultHighPassHz = 20.0f;
/** The slot's 20 Hz low-cut, run in single precision, turns the convolution's
    rounding into a slow drift some 60 dB down; anything louder is a real fault. */
constexpr float relativeTolerance = 2.0e-3f;

float allowedError (const Signal& expected)
{
    constexpr float silenceIsExact = 1.0e-9f;
    return relativeTolerance * peakMagnitude (expected) + silenceIsExact;
}

/** Both slots on "Custom IR" with a unit impulse response, so a slot's output
    is the filtered mono sum times its gains. */
struct ImpulseSlots
{
    ImpulseSlots (juce::AudioChannelSet layout = juce::AudioChannelSet::stereo())
        : rig (rate, 512, layout, {}, Rig::Preparation::later)
    {
        // Chosen before the first preparation, which installs the files.
        const auto unit = writeImpulseFile ("unit-96k.wav", rate, 0);
        rig.restoreFiles (unit, unit);
        rig.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);
        rig.setParameter (TamberParameterIds::slots[1].impulse, 1.0f);
        rig.prepare();
    }

    /** What one slot at unity makes of a mono signal. */
    static Signal unitySlot (const Signal& mono)
    {
        // Scaled first, as the slot's response is, so the low-cut's rounding
        // is the slot's.
        auto y = mono;
        const auto level = unitImpulseLevel (rate);

        for (auto& v : y)
            v *= level;

        y = lowThenHighPass (y, rate, defaultLowPassHz, defaultHighPassHz);

        for (auto& v : y)
            v *= makeUpGain;

        return y;
    }

    Rig rig;
};

struct MixCase
{
    const char* name;
    bool slot1On, slot2On;
    float gain1Db, gain2Db;
    float pan1, pan2;
    bool phase1, phase2;
    // Expected factors on the unity slot signal, per output side.
    float left1, right1, left2, right2;
};

constexpr float minus48Db = 0.0039810717f;
constexpr float minus6Db = 0.5011872f;

const MixCase mixCases[] = {
    { "slot 1 alone at unity", true, false, 0.0f, 0.0f, 0.0f, 0.0f, true, true, 1.0f, 1.0f, 0.0f, 0.0f },
    { "slot 1 polarity off", true, false, 0.0f, 0.0f, 0.0f, 0.0f, false, true, -1.0f, -1.0f, 0.0f, 0.0f },
    { "slot 1 at -48 dB", true, false, -48.0f, 0.0f, 0.0f, 0.0f, true, true, minus48Db, minus48Db, 0.0f, 0.0f },
    { "slot 1 hard left", true, false, 0.0f, 0.0f, -1.0f, 0.0f, true, true, 1.0f, 0.0f, 0.0f, 0.0f },
    { "slot 1 half right", true, false, 0.0f, 0.0f, 0.5f, 0.0f, true, true, 0.5f, 1.0f, 0.0f, 0.0f },
    { "slot 2 alone replaces the block", false, true, 0.0f, -6.0f, 0.0f, 0.0f, true, true, 0.0f, 0.0f, minus6Db, minus6Db },
    { "both slots add", true, true, 0.0f, -6.0f, -1.0f, 1.0f, true, false, 1.0f, 0.0f, 0.0f, -minus6Db },
};

class SlotMix : public ::testing::TestWithParam<MixCase>
{
};
} // namespace

TEST_P (SlotMix, OutputIsTheSumOfTheActiveSlots)
{
    const auto& c = GetParam();
    ImpulseSlots slots;
    auto& rig = slots.rig;

    rig.setParameter (TamberParameterIds::slots[0].active, c.slot1On ? 1.0f : 0.0f);
    rig.setParameter (TamberParameterIds::slots[1].active, c.slot2On ? 1.0f : 0.0f);
    rig.setParameter (TamberParameterIds::slots[0].gain, c.gain1Db);
    rig.setParameter (TamberParameterIds::slots[1].gain, c.gain2Db);
    rig.setParameter (TamberParameterIds::slots[0].pan, c.pan1);
    rig.setParameter (TamberParameterIds::slots[1].pan, c.pan2);
    rig.setParameter (TamberParameterIds::slots[0].phase, c.phase1 ? 1.0f : 0.0f);
    rig.setParameter (TamberParameterIds::slots[1].phase, c.phase2 ? 1.0f : 0.0f);
    rig.settle();

    const auto left = noise (length, 1), right = noise (length, 2);
    const auto out = rig.render ({ left, right });

    Signal mono = left;
    addScaled (mono, right, 1.0f);
    const auto slot = ImpulseSlots::unitySlot (mono);

    Signal expectedLeft (length, 0.0f), expectedRight (length, 0.0f);
    addScaled (expectedLeft, slot, c.left1 + c.left2);
    addScaled (expectedRight, slot, c.right1 + c.right2);

    EXPECT_LT (maxDifference (out[0], expectedLeft), allowedError (expectedLeft)) << c.name;
    EXPECT_LT (maxDifference (out[1], expectedRight), allowedError (expectedRight)) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Slots, SlotMix, ::testing::ValuesIn (mixCases),
                          [] (const auto& testInfo) {
                              auto name = juce::String (testInfo.param.name).replaceCharacters (" -", "__").retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
                              return name.toStdString();
                          });

TEST (SlotChain, FirstBlocksAfterPreparationUseTheDefaultFilters)
{
    // The preparation designs the filters from their caches, which start at
    // 20 kHz; the first block's poll must bring the low-cut down to 20 Hz.
    ImpulseSlots slots;
    auto& rig = slots.rig;
    rig.setParameter (TamberParameterIds::slots[1].active, 0.0f);

    const auto input = noise (length, 6);
    const auto out = rig.render ({ input, Signal (length, 0.0f) });
    const auto expected = ImpulseSlots::unitySlot (input);

    EXPECT_LT (maxDifference (out[0], expected), allowedError (expected));
    EXPECT_LT (maxDifference (out[1], expected), allowedError (expected));
}

TEST (SlotChain, BothSlotsOffPassTheSumOfBothSidesNotTheirAverage)
{
    ImpulseSlots slots;
    auto& rig = slots.rig;
    rig.setParameter (TamberParameterIds::slots[0].active, 0.0f);
    rig.setParameter (TamberParameterIds::slots[1].active, 0.0f);
    rig.settle();

    const auto out = rig.render ({ Signal (length, 0.5f), Signal (length, 0.5f) });

    EXPECT_EQ (maxDifference (out[0], Signal (length, 1.0f)), 0.0f);
    EXPECT_EQ (maxDifference (out[1], Signal (length, 1.0f)), 0.0f);
}

TEST (SlotChain, OneOutputChannelIsNeitherSummedNorPanned)
{
    ImpulseSlots slots (juce::AudioChannelSet::mono());
    auto& rig = slots.rig;
    const auto input = noise (length, 3);

    // Both slots off: the input passes untouched.
    rig.setParameter (TamberParameterIds::slots[0].active, 0.0f);
    rig.setParameter (TamberParameterIds::slots[1].active, 0.0f);
    rig.settle();
    EXPECT_EQ (maxDifference (rig.render ({ input })[0], input), 0.0f);

    // A hard-left pan would silence nothing here: a one-channel slot passes the panner.
    rig.setParameter (TamberParameterIds::slots[0].active, 1.0f);
    rig.setParameter (TamberParameterIds::slots[0].pan, 1.0f);
    rig.settle();
    const auto expected = ImpulseSlots::unitySlot (input);
    EXPECT_LT (maxDifference (rig.render ({ input })[0], expected), allowedError (expected));
}

TEST (SlotChain, SelectingCustomResponseTakesEffectInTheBlockThatSeesIt)
{
    constexpr int delay = 30;
    Rig rig (rate, 512);
    rig.restoreFiles (writeImpulseFile ("late-96k.wav", rate, delay), writeImpulseFile ("unit-96k.wav", rate, 0));
    rig.setParameter (TamberParameterIds::slots[1].active, 0.0f);
    rig.settle();

    // Built-in response first: its energy starts at once, not 30 samples late.
    rig.render ({ Signal (2048, 0.0f), Signal (2048, 0.0f) });
    rig.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);

    // The very next block already goes through the custom response.
    const auto response = rig.impulseResponse (rig.blockSize);
    EXPECT_EQ (onsetIndex (response), delay);
    EXPECT_LT (peakMagnitude (Signal (response.begin(), response.begin() + delay)), 1.0e-6f);
}

// A response long enough that the convolver sums parts of it ahead: in real
// time the slot plays its other lane on until the custom one has caught up (a
// few blocks), offline it switches in the block that sees the change.
TEST (SlotChain, ALongCustomResponseIsHeardOnceCaughtUpInRealTimeAndAtOnceOffline)
{
    constexpr int delay = 30;

    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        Rig rig (rate, 512);
        rig.processor.setNonRealtime (offline);
        rig.restoreFiles (writeImpulseFile ("late-long-96k.wav", rate, delay, 20000), writeImpulseFile ("unit-96k.wav", rate, 0));
        rig.setParameter (TamberParameterIds::slots[1].active, 0.0f);
        rig.settle();
        rig.render ({ Signal (2048, 0.0f), Signal (2048, 0.0f) });
        rig.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);

        const auto first = rig.impulseResponse (rig.blockSize);

        if (offline)
            EXPECT_EQ (onsetIndex (first), delay);
        else
            EXPECT_LT (onsetIndex (first), delay) << "the built-in response plays on while the custom one catches up";

        // Long after the built-in response's tail.
        rig.render ({ Signal (32 * 512, 0.0f), Signal (32 * 512, 0.0f) });
        const auto later = rig.impulseResponse (rig.blockSize);
        EXPECT_EQ (onsetIndex (later), delay);
        EXPECT_LT (peakMagnitude (Signal (later.begin(), later.begin() + delay)), 1.0e-6f);
    }
}

/** Slot 1 alone on a unit impulse response made at the processing rate, with
    the low-cut at its lowest, so the output is the low-pass alone. */
Rig& lowPassOnly (Rig& rig, float lowPassHz)
{
    const auto unit = writeImpulseFile ("unit-" + juce::String ((int) rig.sampleRate) + ".wav", rig.sampleRate, 0);
    rig.restoreFiles (unit, unit);
    rig.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);
    rig.setParameter (TamberParameterIds::slots[1].active, 0.0f);
    rig.setParameter (TamberParameterIds::slots[0].hpf, 10.0f);
    rig.setParameter (TamberParameterIds::slots[0].lpf, lowPassHz);
    rig.settle();
    return rig;
}

/** Steady-state gain of slot 1 for a tone, relative to its pass band. */
float toneGain (Rig& rig, float toneHz)
{
    const auto n = (size_t) rig.sampleRate; // one second; the second half is steady
    const auto tone = sine (n, toneHz, rig.sampleRate);
    const auto out = rig.render ({ tone, Signal (n, 0.0f) })[0];
    return rms (out, n / 2, n) / rms (tone, n / 2, n) / (makeUpGain * unitImpulseLevel (rig.sampleRate));
}

TEST (SlotChain, LowPassIsDownThreeDecibelsAtItsCutoff)
{
    // 20 kHz lies below Nyquist at 44.1 kHz, so the design is used as set.
    Rig rig (44100.0, 512);
    lowPassOnly (rig, 20000.0f);
    EXPECT_NEAR (toneGain (rig, 20000.0f), 0.70710678f, 0.005f);
    EXPECT_NEAR (toneGain (rig, 1000.0f), 1.0f, 0.005f);
}

TEST (SlotChain, LowPassTurnedPastNyquistWhilePlayingStaysStable)
{
    // At 32 kHz the top of the knob (20 kHz) lies beyond Nyquist. Turned there
    // while sound flows, the filter keeps its state; a design at or beyond
    // Nyquist then rings up without bound.
    Rig rig (32000.0, 512);
    lowPassOnly (rig, 12000.0f);

    const auto half = (size_t) (0.5 * rig.sampleRate);
    rig.render ({ noise (half, 4), Signal (half, 0.0f) });
    rig.setParameter (TamberParameterIds::slots[0].lpf, 20000.0f);

    const auto tenSeconds = (size_t) (10.0 * rig.sampleRate);
    const auto out = rig.render ({ noise (tenSeconds, 5), Signal (tenSeconds, 0.0f) })[0];
    const auto peak = peakMagnitude (out) / (makeUpGain * unitImpulseLevel (rig.sampleRate));
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_LT (peak, 2.0f); // the noise peaks at 0.5

    // And it is still a low-pass that lets the band below through.
    EXPECT_NEAR (toneGain (rig, 4000.0f), 1.0f, 0.01f);
}

TEST (SlotChain, StereoSlotsAreTheMonoSlotsPannedThroughPanMoves)
{
    // A stereo bus with steady pans runs everything after the convolution in
    // one pass, its filters in block form; while a pan ramps it runs the
    // stages one by one, as a mono bus always does. The same input must come
    // out as the mono slots, panned and summed, within -100 dB of the signal,
    // before, during and after a pan move, so the filters' state carries over
    // both ways. The cut-offs are ones where the framework's single-precision
    // filter is itself good to better than that (a low-cut near 20 Hz is not:
    // see SlotFilterBlockFormTest).
    constexpr double hostRate = 48000.0;
    constexpr int prepared = 128;
    constexpr size_t partLength = 6000; // the pan ramp takes 2400 samples of the second part
    const std::vector<int> delivered { 1, 16, 100, 128, 7 };
    const auto input = noise (2 * partLength, 61);
    const Signal firstPart (input.begin(), input.begin() + partLength), secondPart (input.begin() + partLength, input.end());

    const auto configure = [] (Rig& rig, bool slot1On, bool slot2On) {
        rig.setParameter ("cab1_active", slot1On ? 1.0f : 0.0f);
        rig.setParameter ("cab2_active", slot2On ? 1.0f : 0.0f);
        rig.setParameter ("cab1_pan", -0.5f); // left 1, right 1/2
        rig.setParameter ("cab2_pan", 0.5f);  // left 1/2, right 1
        rig.setParameter ("cab1_gain", -3.0f);
        rig.setParameter ("cab2_gain", 2.5f);
        rig.setParameter ("cab2_phase", 0.0f);
        rig.setParameter ("cab1_lpf", 5000.0f);
        rig.setParameter ("cab1_hpf", 2000.0f);
        rig.setParameter ("cab2_lpf", 12000.0f);
        rig.setParameter ("cab2_hpf", 3000.0f);
        rig.setParameter ("mic2_position", 0.7f);
        rig.settle();
    };

    constexpr float newPan1 = 0.3f, newPan2 = -0.2f;

    const auto monoSlot = [&] (bool slot1) {
        Rig rig (hostRate, prepared, juce::AudioChannelSet::mono());
        configure (rig, slot1, ! slot1);
        return rig.render ({ input }, delivered)[0];
    };

    // Each side's pan gain, sample by sample, as the panner ramps them.
    const auto panGains = [&] (float from, float to) {
        SlotPanner panner;
        panner.prepare (hostRate);
        panner.setPan (from);
        panner.reset();
        std::vector<Signal> gains (2, Signal (input.size(), 1.0f));
        panner.process (gains[0].data(), gains[1].data(), (int) partLength);
        panner.setPan (to);
        panner.process (gains[0].data() + partLength, gains[1].data() + partLength, (int) partLength);
        return gains;
    };

    const auto slot1 = monoSlot (true), slot2 = monoSlot (false);
    const auto pan1 = panGains (-0.5f, newPan1), pan2 = panGains (0.5f, newPan2);
    ASSERT_GT (peakMagnitude (slot1), 0.01f);
    ASSERT_GT (peakMagnitude (slot2), 0.01f);

    struct Case
    {
        bool slot1On, slot2On;
    };

    for (const auto c : { Case { true, true }, Case { true, false }, Case { false, true } })
    {
        SCOPED_TRACE (testing::Message() << "slot 1 " << c.slot1On << ", slot 2 " << c.slot2On);
        Rig rig (hostRate, prepared);
        configure (rig, c.slot1On, c.slot2On);
        const Signal silence (partLength, 0.0f);
        auto heard = rig.render ({ firstPart, silence }, delivered);
        rig.setParameter ("cab1_pan", newPan1);
        rig.setParameter ("cab2_pan", newPan2);
        const auto after = rig.render ({ secondPart, silence }, delivered);

        std::vector<Signal> expected (2, Signal (input.size()));

        for (int side = 0; side < 2; ++side)
        {
            heard[(size_t) side].insert (heard[(size_t) side].end(), after[(size_t) side].begin(), after[(size_t) side].end());

            for (size_t i = 0; i < input.size(); ++i)
                expected[(size_t) side][i] = (c.slot1On ? slot1[i] * pan1[(size_t) side][i] : 0.0f)
                    + (c.slot2On ? slot2[i] * pan2[(size_t) side][i] : 0.0f);

            EXPECT_LT (errorDb (heard[(size_t) side], expected[(size_t) side]), -100.0) << "side " << side;
            EXPECT_LT (20.0 * std::log10 (maxDifference (heard[(size_t) side], expected[(size_t) side]) / peakMagnitude (expected[(size_t) side])),
                       -100.0)
                << "side " << side;
        }
    }
}
