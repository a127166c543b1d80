#pragma once

#include <GuiTestSupport.h>
#include <engine/TamberParameterIds.h>

#include <juce_audio_processors/juce_audio_processors.h>

/*  A small stand-in for the cabinet processor: a parameter tree of type
    "PARAMETERS" with a few parameters and the root properties a preset
    carries. Enough for the preset manager, without any audio work.
*/
class PresetTestProcessor final : public TestSupport::BareProcessor
{
public:
    PresetTestProcessor()
        : parameters (*this, nullptr, "PARAMETERS", createLayout())
    {
        parameters.state.setProperty ("version", "1.0.2", nullptr);
        parameters.state.setProperty ("presetName", juce::String(), nullptr);
        parameters.state.setProperty ("cabinet1File", "/impulses/one.wav", nullptr);
    }

    float getValue (const juce::String& id) const
    {
        return parameters.getRawParameterValue (id)->load();
    }

    void setValue (const juce::String& id, float plainValue)
    {
        auto* parameter = parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    juce::AudioProcessorValueTreeState parameters;

    // What the cabinet processor's state lock is to its tree.
    juce::CriticalSection stateLock;

    // Nothing below takes part in the preset tests.
    const juce::String getName() const override { return "PresetTestProcessor"; }
    void prepareToPlay (double, int) override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        return {
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { TamberParameterIds::slots[0].gain, 1 }, "Gain",
                                                         juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f),
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { TamberParameterIds::slots[0].pan, 1 }, "Pan",
                                                         juce::NormalisableRange<float> (-1.0f, 1.0f), 0.0f),
            std::make_unique<juce::AudioParameterBool> (juce::ParameterID { TamberParameterIds::slots[0].active, 1 }, "Active", true),
        };
    }
};
