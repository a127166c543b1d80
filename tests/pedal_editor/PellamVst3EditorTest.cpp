// The built VST3 bundle, opened in JUCE's own VST3 hosting the way a DAW
// opens the plug-in window: the window it gets is the pedal, not a generic
// parameter list, and it can be opened again and again on one instance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "PedalEditorTestSupport.h"

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

constexpr int pedalWidth = 297;
constexpr int pedalHeight = 540;

juce::File bundle()
{
    // The binary lies in <bundle>/Contents/x86_64-linux.
    return juce::File (PELLAM_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}
} // namespace

TEST (PellamVst3Editor, HostOpensThePedalWindow)
{
    if (! PedalEditorTest::hasDisplay())
        GTEST_SKIP() << "a hosted plug-in window needs a display";

    ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv ("HALVORN_SERVICE_ROOT", "http://127.0.0.1:9", 1);

    auto instance = TestSupport::loadVst3 (bundle(), hostRate, hostBlock);
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->hasEditor());

    constexpr int openings = 5;

    for (int i = 0; i < openings; ++i)
    {
        SCOPED_TRACE (i);
        std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
        ASSERT_NE (window, nullptr);

        // A generic editor would be JUCE's parameter list, not the pedal's fixed size.
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (window.get()), nullptr);
        EXPECT_EQ (window->getWidth(), pedalWidth);
        EXPECT_EQ (window->getHeight(), pedalHeight);

        window->addToDesktop (0);
        window->setVisible (true);
        PedalEditorTest::runMessagesFor (50);
        EXPECT_EQ (window->getWidth(), pedalWidth);
        EXPECT_EQ (window->getHeight(), pedalHeight);

        instance->editorBeingDeleted (window.get());
    }
}
