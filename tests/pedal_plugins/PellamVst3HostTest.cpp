// The built VST3 bundle in JUCE's own VST3 hosting, as a DAW would use it:
// scan, instantiate, process, automate, bypass with the footswitch, and carry
// the state from one instance to another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include <kit/core/VersionStatus.h>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

juce::File bundle()
{
    // The binary lies in <bundle>/Contents/x86_64-linux.
    return juce::File (PELLAM_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

// A plucked A string (110 Hz): decaying harmonics, re-plucked every half
// second, peaking near -26 dBFS like a guitar at an interface input.
float guitar (int n)
{
    constexpr double fundamentalHz = 110.0;
    constexpr int plucksEvery = 24000;
    const auto t = (n % plucksEvery) / hostRate;
    double s = 0.0;
    for (int h = 1; h <= 8; ++h)
        s += std::exp (-t * (3.0 + 2.0 * h)) / h * std::sin (2.0 * M_PI * fundamentalHz * h * t);
    return (float) (0.03 * s);
}

class PellamVst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv ("HALVORN_SERVICE_ROOT", "http://127.0.0.1:9", 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());
        if (types.size() != 1)
            return nullptr;

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], hostRate, hostBlock, error);
        if (instance == nullptr)
            return nullptr;

        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails (hostRate, hostBlock);
        instance->prepareToPlay (hostRate, hostBlock);
        return instance;
    }

    static juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    // Runs blocks of the guitar signal (first input; the second carries
    // something else) and returns the first output channel of each block.
    std::vector<float> play (juce::AudioPluginInstance& instance, int blocks, std::vector<float>* secondOutput = nullptr)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (std::max (2, instance.getTotalNumOutputChannels()), hostBlock);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            for (int n = 0; n < hostBlock; ++n, ++position)
            {
                buffer.setSample (0, n, guitar (position));
                buffer.setSample (1, n, 0.5f * std::sin ((float) position * 0.3f));
            }
            instance.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
            if (secondOutput != nullptr)
                secondOutput->insert (secondOutput->end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + hostBlock);
        }
        return out;
    }

    std::vector<float> dry (int fromPosition, int count) const
    {
        std::vector<float> d;
        for (int n = 0; n < count; ++n)
            d.push_back (guitar (fromPosition + n));
        return d;
    }

    static double rms (const std::vector<float>& x)
    {
        double sum = 0.0;
        for (auto s : x)
            sum += (double) s * s;
        return std::sqrt (sum / (double) x.size());
    }

    juce::VST3PluginFormat format;
    int position = 0;
};
} // namespace

TEST_F (PellamVst3Host, ScansAsHalvornsPedalAndInstantiates)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle().getFullPathName());
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Pellam Lift 9 Pedal");
    EXPECT_EQ (d.manufacturerName, "Halvorn");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_FALSE (d.isInstrument);

    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    for (const char* name : { "Oversampling", "Input Gain", "Output Gain", "Pedal Active", "Pellam Gain", "Interface Scale" })
        EXPECT_NE (parameter (*instance, name), nullptr) << name;
}

TEST_F (PellamVst3Host, ReportsTheVersionItsUpdateCheckComparesWith)
{
    // The host reads the version from the plug-in's build settings, the update
    // check compares the service's reply with the kit's: were they ever apart,
    // users of the newest build would be told to update.
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle().getFullPathName());
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->version, juce::String (VersionStatus::builtInVersion));
}

TEST_F (PellamVst3Host, MoreGainGivesMoreLevelAndBothOutputsCarryIt)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    auto* gain = parameter (*instance, "Pellam Gain");
    ASSERT_NE (gain, nullptr);

    auto levelAt = [&] (float g) {
        gain->setValueNotifyingHost (g);
        play (*instance, 24); // let the change settle
        std::vector<float> second;
        const auto first = play (*instance, 94, &second); // two plucks
        EXPECT_EQ (first, second) << "outputs differ at gain " << g;
        for (auto s : first)
            if (! std::isfinite (s))
                ADD_FAILURE() << "non-finite output at gain " << g;
        return rms (first);
    };

    const auto low = levelAt (0.2f);
    const auto high = levelAt (0.9f);
    const auto input = rms (dry (0, 94 * hostBlock));

    std::printf ("input rms %.4f, output rms %.4f at gain 0.2 and %.4f at 0.9\n", input, low, high);

    // The wiper divides the boosted signal: 0.9 / 0.2 of it is 13 dB more.
    EXPECT_GT (low, input * 0.5);
    EXPECT_GT (20.0 * std::log10 (high / low), 10.0);
    EXPECT_LT (20.0 * std::log10 (high / low), 15.0);
}

TEST_F (PellamVst3Host, FootswitchOffPassesTheFirstInputUnchanged)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    auto* active = parameter (*instance, "Pedal Active");
    ASSERT_NE (active, nullptr);

    play (*instance, 4);
    active->setValueNotifyingHost (0.0f);

    const auto start = position;
    std::vector<float> second;
    const auto first = play (*instance, 8, &second);

    EXPECT_EQ (first, dry (start, 8 * hostBlock));
    EXPECT_EQ (second, first);
}

TEST_F (PellamVst3Host, StateCarriesToANewInstance)
{
    auto source = instantiate();
    ASSERT_NE (source, nullptr);

    const struct
    {
        const char* name;
        float value;
    } settings[] = {
        { "Pellam Gain", 0.3f },
        { "Oversampling", 1.0f }, // "x8", the last choice
        { "Pedal Active", 0.0f },
    };
    for (const auto& s : settings)
    {
        auto* p = parameter (*source, s.name);
        ASSERT_NE (p, nullptr) << s.name;
        p->setValueNotifyingHost (s.value);
    }
    play (*source, 2);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto restored = instantiate();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    for (const auto& s : settings)
        EXPECT_NEAR (parameter (*restored, s.name)->getValue(), s.value, 1e-6) << s.name;

    // And the restored instance acts on it: bypassed, so the input passes.
    play (*restored, 2);
    const auto start = position;
    EXPECT_EQ (play (*restored, 4), dry (start, 4 * hostBlock));
}
