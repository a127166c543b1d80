// Lv2ParameterReport: what the processor's listeners (among them the format
// wrapper's) hear after a preparation and a restore, in the LV2 build and in
// the others. The wrapper type comes from the framework's own switch, as the
// wrappers set it before they create a processor.
#include <GuiTestSupport.h>
#include <kit/core/Lv2ParameterReport.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
using WrapperType = juce::AudioProcessor::WrapperType;

class ReportingProcessor final : public TestSupport::BareProcessor
{
public:
    ReportingProcessor()
    {
        addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", -48.0f, 12.0f, 0.0f));
        addParameter (new juce::AudioParameterChoice ({ "mode", 1 }, "Mode", { "A", "B", "C" }, 1));
        addParameter (new juce::AudioParameterBool ({ "on", 1 }, "On", true));
    }

    using TestSupport::BareProcessor::processBlock;

    const juce::String getName() const override { return "Reporting"; }
    void prepareToPlay (double, int) override { report.prepared(); }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void setStateInformation (const void*, int) override { report.restored(); }

    juce::AudioParameterFloat* gain = nullptr;
    Lv2ParameterReport report { *this };
};

std::unique_ptr<ReportingProcessor> makeProcessor (WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<ReportingProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** Stands in for a format wrapper: what it hears, parameter index -> value, and how often. */
struct Wrapper final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        heard[index] = value;
        ++messages;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void clear()
    {
        heard.clear();
        messages = 0;
    }

    std::map<int, float> heard;
    int messages = 0;
};

TEST (Lv2ParameterReport, TheLv2BuildReportsEveryCurrentValueAtTheFirstPreparationAndEveryRestore)
{
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_LV2);
    processor->gain->setValueNotifyingHost (processor->gain->convertTo0to1 (-6.0f));

    Wrapper wrapper;
    processor->addListener (&wrapper);

    const auto expectEveryValue = [&] (const char* when) {
        EXPECT_EQ (wrapper.messages, processor->getParameters().size()) << when;
        for (auto* parameter : processor->getParameters())
            EXPECT_EQ (wrapper.heard[parameter->getParameterIndex()], parameter->getValue()) << when;
        wrapper.clear();
    };

    processor->prepareToPlay (48000.0, 512);
    expectEveryValue ("at the first preparation");

    // Later preparations (a processor may prepare itself again from
    // processBlock) report nothing.
    processor->prepareToPlay (96000.0, 64);
    EXPECT_EQ (wrapper.messages, 0);

    for (int restore = 0; restore < 2; ++restore)
    {
        processor->setStateInformation (nullptr, 0);
        expectEveryValue ("after a restore");
    }

    processor->removeListener (&wrapper);
}

TEST (Lv2ParameterReport, OtherBuildsReportNothing)
{
    // The VST3 wrapper would pass such a message on to its host as an edit.
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone,
                             juce::AudioProcessor::wrapperType_Undefined })
    {
        auto processor = makeProcessor (type);
        Wrapper wrapper;
        processor->addListener (&wrapper);

        processor->prepareToPlay (48000.0, 512);
        processor->setStateInformation (nullptr, 0);

        EXPECT_EQ (wrapper.messages, 0) << "wrapper type " << (int) type;
        processor->removeListener (&wrapper);
    }
}
} // namespace
