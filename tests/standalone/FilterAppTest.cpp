// The standalone application object in-process: its identity, where its
// settings file lives, and a system quit request while the settings dialog is
// open. A quit request stops JUCE's message loop for good, so this program
// holds nothing else.
#include "StandaloneTestSupport.h"

#include <standalone/MyStandaloneFilterApp.h>
#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

namespace
{
constexpr const char* productName = "Tamber Stack 88 - Core";
constexpr const char* settingsDialogTitle = "Audio/MIDI Settings";

/** cab1_gain in dB as stored in a "filterState" text, or NaN when missing. */
double storedCabinetGain (const juce::String& filterState)
{
    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (filterState))
        return std::nan ("");

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        for (auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
            if (parameter->getStringAttribute ("id") == TamberParameterIds::slots[0].gain)
                return parameter->getDoubleAttribute ("value");

    return std::nan ("");
}

void setCabinetGain (juce::AudioProcessor& processor, float decibels)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (withId->getParameterID() == TamberParameterIds::slots[0].gain)
                withId->setValueNotifyingHost (withId->convertTo0to1 (decibels));
}
} // namespace

TEST (FilterApp, NamesItselfAfterTheProductAndKeepsItsSettingsInTheApplicationDataFolder)
{
    juce::MyStandaloneFilterApp app;

    EXPECT_EQ (app.getApplicationName(), productName);
    EXPECT_EQ (app.getApplicationVersion(), "1.0.2");
    EXPECT_TRUE (app.moreThanOneInstanceAllowed());

    // The per-user application-data folder is ~/.config here, or wherever
    // XDG_CONFIG_HOME points.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    ASSERT_TRUE (configHome.isNotEmpty()) << "the test runs with XDG_CONFIG_HOME set";
    EXPECT_EQ (juce::MyStandaloneFilterApp::getSettingsFolder(), juce::File (configHome).getChildFile (productName));
}

TEST (FilterApp, SystemQuitRequestClosesTheDialogSavesTwiceAndQuitsOnTheRetry)
{
    if (! StandaloneTest::hasDisplay())
        GTEST_SKIP() << "needs a display";

    const auto settingsFile = juce::MyStandaloneFilterApp::getSettingsFolder()
                                  .getChildFile (juce::String (productName) + ".settings");
    settingsFile.deleteFile();

    juce::MyStandaloneFilterApp app;
    app.initialise ({});

    auto* window = app.getMainWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());

    auto& holder = *window->getPluginHolder();
    auto* settings = dynamic_cast<juce::PropertiesFile*> (holder.settings.get());
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getFile(), settingsFile);

    setCabinetGain (*holder.processor, -6.0f);
    holder.showAudioSettingsDialog();
    ASSERT_NE (StandaloneTest::findDialog (settingsDialogTitle), nullptr);

    // First attempt: the state is saved, the dialog is cancelled, and the
    // program does not quit yet.
    app.systemRequestedQuit();
    EXPECT_DOUBLE_EQ (storedCabinetGain (settings->getValue ("filterState")), -6.0);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    // A change made before the retry is in the second save.
    setCabinetGain (*holder.processor, -9.0f);

    ASSERT_TRUE (StandaloneTest::runMessagesUntil ([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    EXPECT_EQ (StandaloneTest::findDialog (settingsDialogTitle), nullptr);
    EXPECT_DOUBLE_EQ (storedCabinetGain (settings->getValue ("filterState")), -9.0);

    // Shutdown writes the file: state, position, device set-up and mute switch.
    const auto position = window->getPosition();
    app.shutdown();
    EXPECT_EQ (app.getMainWindow(), nullptr);

    juce::PropertiesFile::Options options;
    const juce::PropertiesFile written (settingsFile, options);
    EXPECT_DOUBLE_EQ (storedCabinetGain (written.getValue ("filterState")), -9.0);
    EXPECT_EQ (written.getIntValue ("windowX", -1), position.x);
    EXPECT_EQ (written.getIntValue ("windowY", -1), position.y);
    EXPECT_TRUE (written.containsKey ("shouldMuteInput"));
    EXPECT_TRUE (written.containsKey ("audioSetup"));
}
