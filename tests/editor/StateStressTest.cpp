// The cabinet's state shared by the threads a host and a user bring at once:
// a host thread saving and restoring state, the message thread saving and
// loading presets, picking impulse files in the editor's lists, cycling the
// interface scale and opening and closing the editor, and the audio thread
// playing all along. Bounded in time; most telling in the sanitizer trees
// (./test.sh --tsan, ./test.sh --sanitize), where any race or use after free
// is reported and fails the program. HALVORN_STRESS_SECONDS sets the length.
#include "EditorTestSupport.h"

#include <editor/ImpulseSelectView.h>
#include <kit/gui/SimpleImageButton.h>
#include <engine/TamberAudioProcessor.h>
#include <editor/TamberAudioProcessorEditor.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;
constexpr double defaultSeconds = 6.0;

double stressSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("HALVORN_STRESS_SECONDS", {});
    return text.isNotEmpty() ? juce::jmax (0.1, text.getDoubleValue()) : defaultSeconds;
}

void setParameter (TamberAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::MemoryBlock stateNaming (TamberAudioProcessor& processor, const juce::File& file1, const juce::File& file2)
{
    {
        const juce::ScopedLock lock (processor.getStateLock());
        processor.parameters.state.setProperty (cabinet1FileProperty, file1.getFullPathName(), nullptr);
        processor.parameters.state.setProperty (cabinet2FileProperty, file2.getFullPathName(), nullptr);
    }

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** The editor as a host keeps it: created by the processor, told before it goes. */
class OpenEditor
{
public:
    explicit OpenEditor (TamberAudioProcessor& p)
        : processor (p),
          editor (dynamic_cast<TamberAudioProcessorEditor*> (p.createEditorIfNeeded()))
    {
    }

    ~OpenEditor() { processor.editorBeingDeleted (editor.get()); }

    juce::ListBox& list (int slot) const
    {
        auto views = EditorTest::childrenOfType<ImpulseSelectView> (*editor);
        return *EditorTest::childrenOfType<juce::ListBox> (*views.at ((size_t) slot)).front();
    }

    ResizeButton& resizeButton() const { return *EditorTest::childrenOfType<ResizeButton> (*editor).front(); }

    TamberAudioProcessor& processor;
    std::unique_ptr<TamberAudioProcessorEditor> editor;
};
} // namespace

TEST (StateStress, HostStatePresetsFilePicksAndAudioAtOnce)
{
    const auto folder = EditorTest::makeEmptyFolder ("stress");
    const juce::File files[] = { folder.getChildFile ("a.wav"), folder.getChildFile ("b.wav"), folder.getChildFile ("c.wav") };

    for (int i = 0; i < 3; ++i)
        EditorTest::writeImpulseWav (files[i], 5 + 20 * i, 256);

    TamberAudioProcessor processor;
    const auto customChoice = (float) (impulseChoices.size() - 1);
    setParameter (processor, TamberParameterIds::slots[0].impulse, customChoice);
    setParameter (processor, TamberParameterIds::slots[1].impulse, customChoice);

    {
        const juce::ScopedLock lock (processor.getStateLock());
        processor.parameters.state.setProperty (cabinet1FolderProperty, folder.getFullPathName(), nullptr);
        processor.parameters.state.setProperty (cabinet2FolderProperty, folder.getFullPathName(), nullptr);
    }

    const juce::MemoryBlock states[] = { stateNaming (processor, files[0], files[1]), stateNaming (processor, files[2], files[0]) };

    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<bool> outputFinite { true };
    std::atomic<int> blocks { 0 }, hostCalls { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (! stop)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, random.nextFloat() - 0.5f);

            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        outputFinite = false;

            ++blocks;
        }
    });

    std::thread host ([&] {
        for (int i = 0; ! stop; ++i)
        {
            // Saves as often as restores: hosts save at any moment, also
            // while only reading.
            if (i % 2 == 0)
            {
                juce::MemoryBlock saved;
                processor.getStateInformation (saved);
                EXPECT_GT (saved.getSize(), 8u);
            }
            else
            {
                const auto& state = states[(i / 2) % 2];
                processor.setStateInformation (state.getData(), (int) state.getSize());
            }

            ++hostCalls;
        }
    });

    // The message thread: what a user does in the editor, as fast as it goes.
    auto window = std::make_unique<OpenEditor> (processor);
    auto& presets = *processor.presetManager;
    const juce::String presetNames[] = { "Stress A", "Stress B" };
    int userSteps = 0;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * stressSeconds();

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        switch (userSteps % 6)
        {
            case 0: presets.savePreset (presetNames[userSteps % 2]); break;
            case 1: presets.loadPreset (presetNames[(userSteps / 6) % 2]); break;
            case 2: EditorTest::clickRow (window->list (0), (userSteps / 6) % 3); break;
            case 3: EditorTest::clickRow (window->list (1), (userSteps / 6 + 1) % 3); break;
            case 4: window->resizeButton().triggerClick(); break;
            default:
                // Now and then the window closes and opens again, as hosts do.
                if ((userSteps / 6) % 8 == 7)
                {
                    window.reset();
                    window = std::make_unique<OpenEditor> (processor);
                }
                break;
        }

        ++userSteps;

        // Whatever the host thread left for the message thread (the editor's
        // re-binding after a restore, attachments' updates) runs in between.
        EditorTest::runMessagesFor (1);
    }

    stop = true;
    host.join();
    audio.join();
    window.reset();

    EXPECT_TRUE (outputFinite);
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (hostCalls.load(), 0);
    EXPECT_GT (userSteps, 6);

    // What is left is a state of this product that a new instance takes whole.
    juce::MemoryBlock last;
    processor.getStateInformation (last);
    TamberAudioProcessor other;
    other.setStateInformation (last.getData(), (int) last.getSize());

    const juce::ScopedLock lockA (processor.getStateLock());
    const juce::ScopedLock lockB (other.getStateLock());
    EXPECT_EQ (other.parameters.state[cabinet1FileProperty], processor.parameters.state[cabinet1FileProperty]);
    EXPECT_EQ (other.parameters.state[presetNameProperty], processor.parameters.state[presetNameProperty]);
}
