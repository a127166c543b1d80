// Runs with HOME pointing at a regular file, so the data folder can never be
// created (see CMakeLists.txt). The manager must then stay unbound and harmless.
#include <engine/PresetManager.h>
#include <engine/TamberConstants.h>

#include "PresetTestProcessor.h"

#include <gtest/gtest.h>

TEST (PresetManagerWithoutDataFolder, StaysUnboundAndDoesNothing)
{
    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    ASSERT_TRUE (home.existsAsFile()) << "this program expects HOME to be a regular file";

    PresetTestProcessor processor;
    processor.parameters.state.setProperty ("presetName", "FromSession", nullptr);

    {
        PresetManager manager (processor.parameters, processor.stateLock);
        EXPECT_FALSE (dataFolder.exists());

        EXPECT_TRUE (manager.getAllPresets().isEmpty());

        // Saving has nowhere to write; the name stays with the unbound manager
        // and never reaches the tree.
        manager.savePreset ("Lead");
        EXPECT_FALSE (dataFolder.exists());
        EXPECT_EQ (processor.parameters.state["presetName"].toString(), "FromSession");

        manager.loadPreset ("Lead");
        manager.deletePreset ("Lead");
        EXPECT_EQ (processor.parameters.state["presetName"].toString(), "FromSession");

        // A host restoring state is not followed: the manager never registered.
        processor.parameters.replaceState (juce::ValueTree ("PARAMETERS"));
    }

    // The manager is gone; the tree must still work without it.
    processor.parameters.replaceState (juce::ValueTree ("PARAMETERS"));
    SUCCEED();
}
