/*
 * Renders the cabinet editor into an image. It saves three presets, writes four generated impulse
 * files into an Impulses folder under the home folder, loads one preset, then sets slot parameters
 * and slot 2's folder and file properties. Only then is the editor built, so it opens on that
 * state. Messages are dispatched for 100 ms before the snapshot, and the processor is told the
 * editor is going before it leaves scope.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include <editor/TamberAudioProcessorEditor.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

#include "EditorRenders.h"

namespace
{
// Names a user might give presets and impulse files; only their look matters.
const char* const presetNames[] = { "Clean Studio", "British Crunch", "Modern Lead" };
const char* const shownPreset = "British Crunch";
const char* const impulseNames[] = { "4x12 Closed Back - Dynamic.wav", "2x12 Open Back - Ribbon.wav",
                                     "1x12 Combo - Condenser.wav", "4x10 Bass - Dynamic.wav" };
const char* const chosenImpulse = "2x12 Open Back - Ribbon.wav";

// Converts a value in the parameter's own units to the 0..1 range that setValueNotifyingHost
// expects. The pointer is used unchecked, so the id must name an existing parameter.
void setParameter (TamberAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** A short decaying click, enough to be a valid impulse file in the list. */
void writeImpulseFile (const juce::File& file)
{
    constexpr double sampleRate = 48000.0;
    constexpr int length = 256;
    constexpr int bitsPerSample = 24;

    juce::AudioBuffer<float> samples (1, length);

    // Alternating samples of 1 and -0.5 under exp(-i/24): sample 24 is about 0.37, and sample 255
    // is about 2e-5, so the click dies out well within 256 samples.
    for (int i = 0; i < length; ++i)
        samples.setSample (0, i, (float) (std::exp (-i / 24.0) * ((i % 2) == 0 ? 1.0 : -0.5)));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, bitsPerSample, {}, 0));

    // If no writer is made, no samples are written.
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (samples, 0, length);
}
} // namespace

juce::Image renderCabinetEditor()
{
    TamberAudioProcessor processor;

    for (const auto* name : presetNames)
        processor.presetManager->savePreset (name);

    const auto impulses = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Impulses");
    impulses.createDirectory();

    for (const auto* name : impulseNames)
        writeImpulseFile (impulses.getChildFile (name));

    // Loaded before the settings below, so those settings are applied on top of it.
    processor.presetManager->loadPreset (shownPreset);

    // Slot 1 on the built-in response, microphone moved off the centre and
    // brought a little closer; slot 2 on the user's files. Knobs part way.
    setParameter (processor, TamberParameterIds::slots[0].micPosition, 0.35f);
    setParameter (processor, TamberParameterIds::slots[0].micDistance, 0.4f);
    setParameter (processor, TamberParameterIds::slots[0].gain, -4.5f);
    setParameter (processor, TamberParameterIds::slots[0].pan, -0.3f);
    setParameter (processor, TamberParameterIds::slots[0].lpf, 7200.0f);
    setParameter (processor, TamberParameterIds::slots[0].hpf, 80.0f);
    // Picks the last index of impulseChoices.
    setParameter (processor, TamberParameterIds::slots[1].impulse, (float) (impulseChoices.size() - 1));
    setParameter (processor, TamberParameterIds::slots[1].gain, -9.0f);
    setParameter (processor, TamberParameterIds::slots[1].pan, 0.3f);
    setParameter (processor, TamberParameterIds::slots[1].lpf, 5400.0f);
    setParameter (processor, TamberParameterIds::slots[1].hpf, 100.0f);
    setParameter (processor, TamberParameterIds::slots[1].raw, 0.0f);
    // Slot 2's folder and file go straight into the state tree rather than through parameters,
    // with no undo manager.
    processor.parameters.state.setProperty (cabinet2FolderProperty, impulses.getFullPathName(), nullptr);
    processor.parameters.state.setProperty (cabinet2FileProperty, impulses.getChildFile (chosenImpulse).getFullPathName(), nullptr);

    TamberAudioProcessorEditor editor (processor, processor.parameters);
    // Handles messages posted during construction before drawing.
    RenderSupport::runMessagesFor (100);

    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    // Tells the processor this editor is going before the local object is destroyed on return.
    processor.editorBeingDeleted (&editor);
    return image;
}
