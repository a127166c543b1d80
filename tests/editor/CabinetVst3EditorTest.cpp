// The built VST3 bundle, opened in JUCE's own VST3 hosting the way a DAW opens
// the plug-in window: the window is the cabinet editor at its fixed size, not
// a generic parameter list, and it opens again and again on one instance.
#include <gtest/gtest.h>

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "EditorTestSupport.h"

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

juce::File bundle()
{
    // The binary lies in <bundle>/Contents/x86_64-linux.
    return juce::File (TAMBER_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

TEST (CabinetVst3Editor, HostOpensTheCabinetWindow)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "a hosted plug-in window needs a display";

    auto instance = TestSupport::loadVst3 (bundle(), hostRate, hostBlock);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    constexpr int openings = 5;

    for (int i = 0; i < openings; ++i)
    {
        SCOPED_TRACE (i);
        std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
        ASSERT_NE (window, nullptr);

        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (window.get()), nullptr);
        EXPECT_EQ (window->getWidth(), 1120);
        EXPECT_EQ (window->getHeight(), 620);

        window->addToDesktop (0);
        window->setVisible (true);
        EditorTest::runMessagesFor (50);
        EXPECT_EQ (window->getWidth(), 1120);
        EXPECT_EQ (window->getHeight(), 620);

        instance->editorBeingDeleted (window.get());
    }
}
} // namespace
