// The VST3 bundle as a host sees it, through JUCE's own VST3 hosting: the same
// steps a DAW takes when it scans, inserts, plays and saves a session.
#include <juce_audio_processors/juce_audio_processors.h>

#include <kit/core/VersionStatus.h>

#include <gtest/gtest.h>

#include <cmath>

#ifndef TAMBER_VST3_BINARY
#error "TAMBER_VST3_BINARY must name the plug-in's shared object inside its bundle"
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** <bundle>.vst3/Contents/x86_64-linux/<name>.so */
juce::File bundle()
{
    return juce::File (TAMBER_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

const char* const parameterNames[] = {
    "Input Gain",
    "Output Gain",
    "Activate Tight",
    "Activate Gate",
    "Pedals Bypass",
    "Amplifier Bypass",
    "Cabinet Bypass",
    "Effects Bypass",
    "Cabinet 1 Impulse",
    "Cabinet 2 Impulse",
    "Cabinet 1 Gain",
    "Cabinet 2 Gain",
    "Cabinet 1 Pan",
    "Cabinet 2 Pan",
    "Cabinet 1 LPF",
    "Cabinet 1 HPF",
    "Cabinet 2 LPF",
    "Cabinet 2 HPF",
    "Cabinet 1 Active",
    "Cabinet 2 Active",
    "Cabinet 1 Phase",
    "Cabinet 2 Phase",
    "Cabinet 1 Raw",
    "Cabinet 2 Raw",
    "Microphone 1 Distance",
    "Microphone 1 Position",
    "Microphone 2 Distance",
    "Microphone 2 Position",
    "Interface Scale",
};

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}

class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
        format.findAllTypesForFile (types, bundle().getFullPathName());
        ASSERT_EQ (types.size(), 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace

TEST_F (Vst3Host, ScanDescribesTheProduct)
{
    const auto& description = *types[0];
    EXPECT_EQ (description.name, "Tamber Stack 88 - Core");
    EXPECT_EQ (description.manufacturerName, "Halvorn");
    EXPECT_EQ (description.version, "1.0.2");
    EXPECT_FALSE (description.isInstrument);

    const auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    for (const auto* name : parameterNames)
        EXPECT_NE (findParameter (*instance, name), nullptr) << name;
}

TEST_F (Vst3Host, ReportsTheVersionItsUpdateCheckComparesWith)
{
    // The host reads the version from the plug-in's build settings, the update
    // check compares the service's reply with the kit's: were they ever apart,
    // users of the newest build would be told to update.
    EXPECT_EQ (types[0]->version, juce::String (VersionStatus::builtInVersion));
}

TEST_F (Vst3Host, PlaysTheLeftInputOnBothSides)
{
    // Whether the host activates the buses itself or takes the plug-in's own
    // choice of default-active buses, as JUCE's hosting and the validators
    // built on it do: two inputs, two outputs, and sound on both.
    for (const bool hostEnablesBuses : { true, false })
    {
        SCOPED_TRACE (hostEnablesBuses ? "buses enabled by the host" : "default buses");
        const auto instance = instantiate();
        ASSERT_NE (instance, nullptr);

        if (hostEnablesBuses)
        {
            ASSERT_TRUE (instance->enableAllBuses());
        }

        ASSERT_EQ (instance->getTotalNumInputChannels(), 2);
        ASSERT_EQ (instance->getTotalNumOutputChannels(), 2);
        instance->prepareToPlay (sampleRate, blockSize);

        // Left only: the mono sum must bring it to both outputs.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        constexpr int blocks = 100; // about a second: responses load and fade in meanwhile
        constexpr double toneHz = 440.0;
        double phase = 0.0;

        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();

            for (int i = 0; i < blockSize; ++i, phase += juce::MathConstants<double>::twoPi * toneHz / sampleRate)
                buffer.setSample (0, i, 0.25f * (float) std::sin (phase));

            instance->processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i))) << "block " << b;
        }

        EXPECT_GT (buffer.getRMSLevel (0, 0, blockSize), 1.0e-3f);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "sample " << i;

        instance->releaseResources();
    }
}

TEST_F (Vst3Host, SessionStateComesBackThroughTheHost)
{
    constexpr float storedGain = 0.25f; // normalised, as the host stores it
    juce::MemoryBlock session;

    {
        const auto source = instantiate();
        ASSERT_NE (source, nullptr);
        auto* gain = findParameter (*source, "Cabinet 1 Gain");
        auto* raw = findParameter (*source, "Cabinet 2 Raw");
        ASSERT_NE (gain, nullptr);
        ASSERT_NE (raw, nullptr);
        gain->setValueNotifyingHost (storedGain);
        raw->setValueNotifyingHost (0.0f);
        source->getStateInformation (session);
    }

    ASSERT_GT (session.getSize(), 0u);

    const auto restored = instantiate();
    ASSERT_NE (restored, nullptr);
    EXPECT_NE (findParameter (*restored, "Cabinet 1 Gain")->getValue(), storedGain);

    restored->setStateInformation (session.getData(), (int) session.getSize());
    EXPECT_NEAR (findParameter (*restored, "Cabinet 1 Gain")->getValue(), storedGain, 1.0e-6f);
    EXPECT_EQ (findParameter (*restored, "Cabinet 2 Raw")->getValue(), 0.0f);
}
