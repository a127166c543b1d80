// render_pedal_editor <output folder>
//
// The pedal writes no files, so unlike the cabinet's render this needs no
// scratch home. Its version check is pointed at a closed local port: the
// pictures never depend on the network, and no notice covers the pedal.
#include <cstdlib>
#include <iostream>

#include <juce_gui_basics/juce_gui_basics.h>

#include <pedal/PellamAudioProcessor.h>
#include <pedal/PellamAudioProcessorEditor.h>
#include <pedal/PellamParameterIds.h>

namespace juce
{
// JUCE's own single-message dispatch; modal loops, and with them JUCE's own
// dispatch loop, are compiled out in this build.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr const char* offlineServiceRoot = "http://127.0.0.1:9";

// The knob a little past noon and the usual 2x oversampling: how the pedal
// looks in a session rather than straight out of the box.
constexpr float shownGain = 0.62f;
constexpr float shownOversamplingIndex = 1.0f;

// Long enough for the refused version request to come back and be handled.
constexpr int settleMs = 200;

void runMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

void setParameter (PellamAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::Image renderPedalEditor (bool pedalOn)
{
    PellamAudioProcessor processor;

    setParameter (processor, PellamParameterIds::pellamGain, shownGain);
    setParameter (processor, PellamParameterIds::oversampling, shownOversamplingIndex);
    setParameter (processor, PellamParameterIds::pedalActive, pedalOn ? 1.0f : 0.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    runMessagesFor (settleMs);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    processor.editorBeingDeleted (editor.get());
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: render_pedal_editor <output folder>\n";
        return 2;
    }

    ::setenv ("HALVORN_SERVICE_ROOT", offlineServiceRoot, 1);

    const auto outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! outputFolder.createDirectory().wasOk())
    {
        std::cerr << "render_pedal_editor: cannot make " << outputFolder.getFullPathName() << "\n";
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    bool failed = false;

    for (const auto pedalOn : { true, false })
    {
        const auto file = outputFolder.getChildFile (pedalOn ? "pedal-editor-on.png" : "pedal-editor-bypassed.png");
        const auto written = writePng (renderPedalEditor (pedalOn), file);
        std::cout << (written ? "wrote " : "could not write ") << file.getFullPathName() << "\n";
        failed = failed || ! written;
    }

    return failed ? 1 : 0;
}
