// The standalone holder without a display: it creates the cabinet processor as
// a standalone plug-in, keeps the device set-up, the mute switch and the
// processor state in the settings, mutes the device input, and never hands the
// processor a block longer than the device announced.
#include "StandaloneTestSupport.h"

#include <standalone/MyStandalonePluginHolder.h>
#include <engine/TamberAudioProcessor.h>
#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

using juce::MyStandalonePluginHolder;
using StandaloneTest::FakeAudioDevice;
using StandaloneTest::ProbeProcessor;

namespace
{
// The program's own channel configurations: one input, a stereo pair out.
const juce::Array<MyStandalonePluginHolder::PluginInOuts> programChannels {
    MyStandalonePluginHolder::PluginInOuts { 1, 2 },
    MyStandalonePluginHolder::PluginInOuts { 1, 1 },
    MyStandalonePluginHolder::PluginInOuts { 2, 2 }
};

std::unique_ptr<MyStandalonePluginHolder> makeHolder (juce::PropertySet* settings)
{
    return std::make_unique<MyStandalonePluginHolder> (settings, false, juce::String(), nullptr, programChannels);
}

TamberAudioProcessor& cabinetOf (MyStandalonePluginHolder& holder)
{
    auto* cabinet = dynamic_cast<TamberAudioProcessor*> (holder.processor.get());
    EXPECT_NE (cabinet, nullptr);
    return *cabinet;
}

float cabinetGainDb (MyStandalonePluginHolder& holder)
{
    return cabinetOf (holder).parameters.getRawParameterValue (TamberParameterIds::slots[0].gain)->load();
}

void setCabinetGainDb (MyStandalonePluginHolder& holder, float decibels)
{
    auto* parameter = cabinetOf (holder).parameters.getParameter (TamberParameterIds::slots[0].gain);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (decibels));
}

/** Puts a probe in the processor's place and plays it on a fake device that
    announces the given buffer size. */
FakeAudioDevice& playProbe (MyStandalonePluginHolder& holder, int announcedBufferSize)
{
    holder.stopPlaying();
    holder.processor = std::make_unique<ProbeProcessor>();
    holder.startPlaying();
    return StandaloneTest::switchToFakeDevice (holder.deviceManager, announcedBufferSize);
}

ProbeProcessor& probeOf (MyStandalonePluginHolder& holder)
{
    return dynamic_cast<ProbeProcessor&> (*holder.processor);
}

/** A device block whose first input channel holds 0, 1, 2, ... */
juce::AudioBuffer<float> rampInput (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> input (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            input.setSample (channel, i, (float) i);

    return input;
}

/** Lets the holder see a change of its mute switch (value listeners are
    called back asynchronously). */
void deliverMuteChange()
{
    StandaloneTest::runMessagesFor (50);
}
} // namespace

//==============================================================================
TEST (PluginHolder, FirstStartCreatesAStandaloneProcessorWithTheInputMuted)
{
    juce::PropertySet settings;
    auto holder = makeHolder (&settings);

    ASSERT_NE (holder->processor, nullptr);
    EXPECT_EQ (holder->processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (holder->processor->getName(), "Tamber Stack 88 - Core");
    EXPECT_TRUE (holder->feedbackLoopPossible);
    EXPECT_TRUE ((bool) holder->shouldMuteInput.getValue());

    // The next processor a plug-in wrapper creates is not marked standalone.
    const std::unique_ptr<juce::AudioProcessor> another (::createPluginFilter());
    EXPECT_EQ (another->wrapperType, juce::AudioProcessor::wrapperType_Undefined);

    holder = nullptr;
    EXPECT_TRUE (settings.containsKey ("shouldMuteInput"));
    EXPECT_TRUE (settings.getBoolValue ("shouldMuteInput", false));
}

TEST (PluginHolder, MutedInputReachesTheProcessorAsSilenceUntilTheSwitchIsTurnedOff)
{
    juce::PropertySet settings;
    auto holder = makeHolder (&settings);
    auto& device = playProbe (*holder, 256);
    auto& probe = probeOf (*holder);

    const auto input = rampInput (1, 256);
    juce::AudioBuffer<float> output (2, 256);

    struct Step
    {
        const char* what;
        std::function<void()> before;
        bool processorHearsInput;
    };

    const Step steps[] = {
        { "first start: muted", [] {}, false },
        { "switched off, notice not yet delivered", [&] { holder->shouldMuteInput = false; }, false },
        { "switched off, notice delivered", [] { deliverMuteChange(); }, true },
        { "switched on again", [&] { holder->shouldMuteInput = true; deliverMuteChange(); }, false },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.before();

        probe.blocks.clear();
        device.deliver (input, output);

        ASSERT_EQ (probe.blocks.size(), 1u);
        EXPECT_EQ (probe.blocks[0].length, 256);
        EXPECT_EQ (probe.blocks[0].inputPeak, step.processorHearsInput ? 255.0f : 0.0f);
    }
}

TEST (PluginHolder, MuteSwitchIsSavedAndRestored)
{
    juce::PropertySet settings;

    {
        auto holder = makeHolder (&settings);
        holder->shouldMuteInput = false;
    }

    EXPECT_FALSE (settings.getBoolValue ("shouldMuteInput", true));

    auto holder = makeHolder (&settings);
    EXPECT_FALSE ((bool) holder->shouldMuteInput.getValue());

    // The restored switch reaches the audio side too.
    deliverMuteChange();
    auto& device = playProbe (*holder, 64);
    juce::AudioBuffer<float> output (2, 64);
    device.deliver (rampInput (1, 64), output);
    ASSERT_EQ (probeOf (*holder).blocks.size(), 1u);
    EXPECT_EQ (probeOf (*holder).blocks[0].inputPeak, 63.0f);
}

TEST (PluginHolder, LargerDeviceBlocksAreSplitIntoAnnouncedSizes)
{
    constexpr int announced = 128;

    struct Case
    {
        int delivered;
        std::vector<int> expectedLengths;
    };

    const Case cases[] = {
        { 128, { 128 } },
        { 64, { 64 } },
        { 256, { 128, 128 } },
        { 300, { 128, 128, 44 } },
    };

    juce::PropertySet settings;
    settings.setValue ("shouldMuteInput", false);
    auto holder = makeHolder (&settings);
    deliverMuteChange();

    auto& device = playProbe (*holder, announced);
    auto& probe = probeOf (*holder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delivered);
        probe.blocks.clear();

        juce::AudioBuffer<float> output (2, c.delivered);
        output.clear();
        device.deliver (rampInput (1, c.delivered), output);

        ASSERT_EQ (probe.blocks.size(), c.expectedLengths.size());

        int offset = 0;

        for (size_t block = 0; block < c.expectedLengths.size(); ++block)
        {
            const auto length = c.expectedLengths[block];
            EXPECT_EQ (probe.blocks[block].length, length);

            // Each block starts where the previous one ended, in the input...
            EXPECT_EQ (probe.blocks[block].firstInput, (float) offset);

            // ...and its output lands there in the device's buffer, on both channels.
            for (int channel = 0; channel < 2; ++channel)
            {
                EXPECT_EQ (output.getSample (channel, offset), (float) (block + 1));
                EXPECT_EQ (output.getSample (channel, offset + length - 1), (float) (block + 1));
            }

            offset += length;
        }
    }
}

TEST (PluginHolder, ProcessorStateIsSavedAsMemoryBlockTextAndRestoredAtTheNextStart)
{
    juce::PropertySet settings;

    {
        auto holder = makeHolder (&settings);
        setCabinetGainDb (*holder, -12.0f);
        cabinetOf (*holder).parameters.state.setProperty ("presetName", "Kept across restarts", nullptr);
        holder->savePluginState();
    }

    // JUCE's memory-block text: the decimal byte count, a dot, then the
    // encoded bytes, which hold the processor's binary XML.
    const auto text = settings.getValue ("filterState");
    const auto count = text.upToFirstOccurrenceOf (".", false, false);
    ASSERT_TRUE (text.contains ("."));
    ASSERT_TRUE (count.containsOnly ("0123456789"));

    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (text));
    EXPECT_EQ ((int) block.getSize(), count.getIntValue());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) block.getData(), 4), "VC2!");

    auto holder = makeHolder (&settings);
    EXPECT_FLOAT_EQ (cabinetGainDb (*holder), -12.0f);
    EXPECT_EQ (cabinetOf (*holder).parameters.state.getProperty ("presetName").toString(), "Kept across restarts");
}

TEST (PluginHolder, DamagedProcessorStateLeavesTheProcessorAsConstructed)
{
    // A valid state from an earlier run, with its byte count or text damaged.
    juce::String valid;
    {
        juce::PropertySet settings;
        auto holder = makeHolder (&settings);
        setCabinetGainDb (*holder, -12.0f);
        holder->savePluginState();
        valid = settings.getValue ("filterState");
    }

    const auto encoded = valid.fromFirstOccurrenceOf (".", false, false);

    const juce::String damaged[] = {
        "",
        "garbage",
        "." + encoded,
        "-5." + encoded,
        "99999999999." + encoded,
        "4000000000." + encoded,
        "1x2." + encoded,
        "8.AAAAAAAAAAAA",                        // decodes, but too short to be a state
        valid.substring (0, valid.length() / 2), // cut off half-way
    };

    for (const auto& text : damaged)
    {
        SCOPED_TRACE (text.substring (0, 40));

        juce::PropertySet settings;
        settings.setValue ("filterState", text);

        auto holder = makeHolder (&settings);
        ASSERT_NE (holder->processor, nullptr);
        EXPECT_FLOAT_EQ (cabinetGainDb (*holder), 0.0f);
    }
}

TEST (PluginHolder, RunsWithoutSettings)
{
    auto holder = makeHolder (nullptr);

    ASSERT_NE (holder->processor, nullptr);
    EXPECT_TRUE ((bool) holder->shouldMuteInput.getValue());

    holder->savePluginState();
    holder->saveAudioDeviceState();
}
