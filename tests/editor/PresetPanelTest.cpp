/*
 * Tests of PresetPanel on a real TamberAudioProcessor and its preset manager, which saves into
 * dataFolder. Each preset is told apart by the slot-1 gain it was saved with, so reading the gain
 * shows which preset was loaded. The manager's getAllPresets gives the listing order, and tests
 * map positions in it back to names rather than assuming alphabetical order. The panel's
 * launchDialog and showMessage hooks are replaced with lambdas that answer at once, except in the
 * last save test, which looks for an AlertWindow instead. SetUp clears the preset files before
 * making the processor, and openPanel must follow any makePresets so that the box lists them.
 */
#include <gtest/gtest.h>

#include <editor/PresetPanel.h>
#include <engine/TamberAudioProcessor.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

#include "EditorTestSupport.h"

#include <FileSizeLimit.h>

#include <functional>

namespace
{
/** A real processor and its preset manager over the data folder in this test
    program's own home folder, emptied of presets before each test. Presets
    differ in their slot-1 gain, so a load can be seen in the parameters. */
class PresetPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only files with the preset extension directly inside the data folder are deleted, and
        // the folder itself stays.
        for (const auto& file : dataFolder.findChildFiles (juce::File::findFiles, false, "*." + presetExtension))
            file.deleteFile();

        processor = std::make_unique<TamberAudioProcessor>();
    }

    void TearDown() override
    {
        // The panel was constructed on the processor's preset manager, so it is destroyed first.
        panel.reset();
        processor.reset();
    }

    void makePresets (const juce::StringArray& names)
    {
        for (int i = 0; i < names.size(); ++i)
        {
            // Preset i is saved at -10 × (i + 1) dB, so A holds -10, B -20 and C -30 dB.
            setGain (gainFor (i));
            processor->presetManager->savePreset (names[i]);
        }

        // Afterwards there is no current preset and the gain is 0 dB, a value no preset holds, so
        // any later load shows up in the gain.
        setCurrentPreset ({});
        setGain (0.0f);
    }

    void openPanel()
    {
        panel = std::make_unique<PresetPanel> (*processor->presetManager);
        // The layout test's expected rectangles are worked out from these 373 by 45 bounds.
        panel->setBounds (20, 5, 373, 45);
        box = EditorTest::childrenOfType<juce::ComboBox> (*panel).front();
    }

    static float gainFor (int presetIndex) { return -10.0f * (float) (presetIndex + 1); }

    void setGain (float dB)
    {
        auto* gain = processor->parameters.getParameter (TamberParameterIds::slots[0].gain);
        // The dB value is converted to the parameter's 0 to 1 range and set with a host
        // notification.
        gain->setValueNotifyingHost (gain->convertTo0to1 (dB));
    }

    // Reads the plain dB value from the processor's atomic, not the normalised one.
    float gain() const { return processor->parameters.getRawParameterValue (TamberParameterIds::slots[0].gain)->load(); }

    void setCurrentPreset (const juce::String& name)
    {
        // The name is written straight into the state tree instead of loading a preset.
        processor->parameters.state.setProperty (presetNameProperty, name, nullptr);
    }

    juce::String currentPreset() const { return processor->presetManager->getCurrentPreset(); }

    juce::StringArray listed() const { return processor->presetManager->getAllPresets(); }

    template <typename ButtonType>
    void click()
    {
        EditorTest::childrenOfType<ButtonType> (*panel).front()->triggerClick();
        EditorTest::runMessagesFor (20);
    }

    /** What a user's pick in the open list does: select with an asynchronous notification. */
    void pick (int index)
    {
        // An asynchronous selection is posted as a message, so 50 ms of message pumping lets the
        // panel react.
        box->setSelectedItemIndex (index, juce::sendNotificationAsync);
        EditorTest::runMessagesFor (50);
    }

    std::unique_ptr<TamberAudioProcessor> processor;
    std::unique_ptr<PresetPanel> panel;
    juce::ComboBox* box = nullptr;
};

TEST_F (PresetPanelTest, ListsThePresetsAndSelectsTheCurrentOne)
{
    makePresets ({ "A", "B", "C" });
    setCurrentPreset ("B");
    openPanel();

    const auto names = listed();
    ASSERT_EQ (box->getNumItems(), 3);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (box->getItemText (i), names[i]);

    EXPECT_EQ (box->getText(), juce::String ("B"));
}

struct StepCase
{
    int current; // position in the listing, -1 for no current preset
    bool next;
    int expected;
};

TEST_F (PresetPanelTest, PreviousAndNextWrapAtBothEnds)
{
    makePresets ({ "A", "B", "C" });
    openPanel();
    const auto names = listed(); // the directory's order, which is the panel's

    // Trace {0, false, 2}: previous from the first entry wraps round to the last. Trace {2, true,
    // 0}: next from the last wraps round to the first.
    const StepCase cases[] = {
        { 1, false, 0 },
        { 1, true, 2 },
        { 0, false, 2 },
        { 2, true, 0 },
        // no current preset: next loads the first, previous the one before the last
        { -1, true, 0 },
        { -1, false, 1 },
    };

    for (const auto& c : cases)
    {
        setCurrentPreset (c.current >= 0 ? names[c.current] : juce::String());
        // The gain is reset before each step, so the gain check proves the step really loaded a
        // preset.
        setGain (0.0f);

        if (c.next)
            click<NextButton>();
        else
            click<PreviousButton>();

        const auto expectedName = names[c.expected];
        // Maps the listing position back to the creation index for the gain; for example, if the
        // expected name is "C" the index is 2 and the expected gain is -30 dB.
        const auto presetIndex = juce::StringArray ({ "A", "B", "C" }).indexOf (expectedName);
        EXPECT_EQ (currentPreset(), expectedName) << "from " << c.current << (c.next ? " next" : " previous");
        EXPECT_FLOAT_EQ (gain(), gainFor (presetIndex));
        EXPECT_EQ (box->getSelectedItemIndex(), c.expected);
    }
}

TEST_F (PresetPanelTest, WithoutPresetsStepsLoadNothing)
{
    openPanel();
    // -5 dB belongs to no preset, so any load would change it.
    setGain (-5.0f);

    click<NextButton>();
    click<PreviousButton>();

    EXPECT_EQ (currentPreset(), juce::String());
    EXPECT_FLOAT_EQ (gain(), -5.0f);
    // An id of 0 means no entry is selected.
    EXPECT_EQ (box->getSelectedId(), 0);
    EXPECT_EQ (box->getTextWhenNoChoicesAvailable(), juce::String ("No presets available"));
    EXPECT_EQ (box->getTextWhenNothingSelected(), juce::String ("No Preset Selected"));
}

TEST_F (PresetPanelTest, PickingLoadsThePresetAndKeepsItsNameAsPlaceholderSoItCanBePickedAgain)
{
    makePresets ({ "A", "B", "C" });
    openPanel();
    const auto names = listed();
    const auto presetIndex = juce::StringArray ({ "A", "B", "C" }).indexOf (names[1]);

    pick (1);
    EXPECT_EQ (currentPreset(), names[1]);
    EXPECT_FLOAT_EQ (gain(), gainFor (presetIndex));
    // After a pick nothing stays selected and the loaded name is shown as the placeholder, so
    // picking the same entry again counts as a change.
    EXPECT_EQ (box->getSelectedId(), 0);
    EXPECT_EQ (box->getTextWhenNothingSelected(), names[1]);

    // Picking the same name again reloads it.
    setGain (3.0f);
    pick (1);
    EXPECT_FLOAT_EQ (gain(), gainFor (presetIndex));

    // After next the loaded entry is selected; picking it is no change and
    // loads nothing.
    click<NextButton>();
    const auto selected = box->getSelectedItemIndex();
    setGain (3.0f);
    pick (selected);
    EXPECT_FLOAT_EQ (gain(), 3.0f);
}

struct SaveCase
{
    juce::String chosenPath; // what the dialog answers; "" for a cancelled dialog
    juce::String savedName;  // "" when nothing may be saved
    juce::String message;    // a word of what the user is told; "" for nothing
};

TEST_F (PresetPanelTest, SaveTakesOnlyTheNameFromTheDialogAndSavesIntoTheDataFolder)
{
    // The last case repeats a character given as UTF-8 bytes 120 times without an extension, and
    // it is expected to be refused as too long.
    const SaveCase cases[] = {
        { "/tmp/elsewhere/Lead.preset", "Lead", "" },
        { "/tmp/elsewhere/Crunch", "Crunch", "" },
        // Only the preset extension is taken off: a dot is part of the name.
        { "/tmp/elsewhere/Clean.v2.preset", "Clean.v2", "" },
        { "/tmp/elsewhere/Clean.v2", "Clean.v2", "" },
        { "/tmp/elsewhere/Lead.v1.2", "Lead.v1.2", "" },
        { "/tmp/elsewhere/Lead.v1", "Lead.v1", "" },
        { "", "", "" },
        // a name that cannot be one file in the data folder
        { "/tmp/elsewhere/bad\nname.preset", "", "name" },
        { "/tmp/elsewhere/" + juce::String::repeatedString ("x", 300) + ".preset", "", "too long" },
        { "/tmp/elsewhere/" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 120), "", "too long" },
    };

    makePresets ({ "Clean", "Lead" });
    // Clean's file is read before the cases run, so the final check shows that no case, Clean.v2
    // included, wrote over it.
    const auto cleanBefore = dataFolder.getChildFile ("Clean.preset").loadFileAsString();
    openPanel();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosenPath);
        const auto before = listed();
        // "Before" is not a saved preset, and a cancelled or refused save must leave it as the
        // current name.
        setCurrentPreset ("Before");
        setGain (-7.0f);

        int flagsSeen = 0;
        panel->launchDialog = [&] (juce::FileChooser&, int flags, std::function<void (const juce::File&)> onResult) {
            flagsSeen = flags;
            // The dialog's answer is given at once; an empty path becomes a default File, which
            // stands for cancelling.
            onResult (c.chosenPath.isEmpty() ? juce::File() : juce::File (c.chosenPath));
        };

        juce::StringArray messages;
        panel->showMessage = [&] (const juce::String& message) { messages.add (message); };

        click<SaveButton>();
        // The chooser must be opened in save mode.
        EXPECT_NE (flagsSeen & juce::FileBrowserComponent::saveMode, 0);

        if (c.message.isEmpty())
            EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("; ");
        else
            EXPECT_TRUE (messages.size() == 1 && messages[0].contains (c.message)) << messages.joinIntoString ("; ");

        if (c.savedName.isEmpty())
        {
            EXPECT_EQ (listed().size(), before.size());
            EXPECT_EQ (currentPreset(), juce::String ("Before"));
            continue;
        }

        EXPECT_TRUE (dataFolder.getChildFile (c.savedName + ".preset").existsAsFile());
        // Only the name is taken from the chosen path, so the chosen directory is never created.
        EXPECT_FALSE (juce::File ("/tmp/elsewhere").exists());
        EXPECT_TRUE (listed().contains (c.savedName));
        EXPECT_EQ (currentPreset(), c.savedName);
        EXPECT_EQ (box->getText(), c.savedName);
        // Saving does not load anything, so the unsaved gain stays.
        EXPECT_FLOAT_EQ (gain(), -7.0f);
    }

    EXPECT_EQ (dataFolder.getChildFile ("Clean.preset").loadFileAsString(), cleanBefore);
}

TEST_F (PresetPanelTest, AFailedSaveKeepsTheSettingsAndTheNameAndSaysWhy)
{
    const struct
    {
        const char* what;
        std::function<void()> breakIt;
        rlim_t fileSizeLimit;
        const char* message;
    } cases[] = {
        { "the data folder's path is a regular file",
          [] { dataFolder.deleteRecursively() && dataFolder.replaceWithText ("not a folder"); }, RLIM_INFINITY, "folder" },
        { "the disk is full (the file-size limit)", [] {}, 64, "disk" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The previous case may have left a regular file at this path, so it is removed and a real
        // folder must be created before "Before" is saved.
        dataFolder.deleteFile();
        ASSERT_TRUE (dataFolder.createDirectory().wasOk());
        setGain (-10.0f);
        ASSERT_EQ (processor->presetManager->savePreset ("Before"), PresetManager::SaveResult::saved);
        openPanel();
        c.breakIt();

        // One choice overwrites the existing preset and the other would create a new one, and both
        // must fail the same way.
        for (auto chosen : { "/tmp/elsewhere/Before.preset", "/tmp/elsewhere/New" })
        {
            SCOPED_TRACE (chosen);
            setGain (-20.0f);

            panel->launchDialog = [&] (juce::FileChooser&, int, std::function<void (const juce::File&)> onResult) {
                onResult (juce::File (chosen));
            };

            juce::StringArray messages;
            panel->showMessage = [&] (const juce::String& message) { messages.add (message); };

            {
                // The limit covers only the click, so the test's own file work before and after is
                // not limited.
                const TestSupport::ScopedFileSizeLimit limit (c.fileSizeLimit);
                click<SaveButton>();
            }

            // The unsaved settings stay, and so does the name of the preset they came from.
            EXPECT_FLOAT_EQ (gain(), -20.0f);
            EXPECT_EQ (currentPreset(), juce::String ("Before"));
            EXPECT_FALSE (dataFolder.getChildFile ("New.preset").exists());
            EXPECT_TRUE (messages.size() == 1 && messages[0].contains (c.message)) << messages.joinIntoString ("; ");
        }
    }

    // The data folder is made a directory again for the tests that run afterwards.
    dataFolder.deleteFile();
    dataFolder.createDirectory();
}

TEST_F (PresetPanelTest, TheEditorShowsWhyASaveFailedInAMessageBox)
{
    openPanel();
    panel->launchDialog = [] (juce::FileChooser&, int, std::function<void (const juce::File&)> onResult) {
        // A 300-character name, which the save cases expect to be refused as too long, is used to
        // make the save fail.
        onResult (juce::File ("/tmp/elsewhere/" + juce::String::repeatedString ("x", 300)));
    };

    click<SaveButton>();

    juce::AlertWindow* shown = nullptr;

    // Every desktop component is searched, and the last AlertWindow found is kept.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            shown = alert;

    ASSERT_NE (shown, nullptr);
    EXPECT_TRUE (shown->isVisible());
    EXPECT_EQ (shown->getName(), juce::String ("The preset was not saved"));

    // It closes as its button does, and goes.
    shown->exitModalState (0);
    EditorTest::runMessagesFor (20);

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ (dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)), nullptr);
}

TEST_F (PresetPanelTest, DeleteRemovesTheCurrentPresetFromFolderAndList)
{
    makePresets ({ "A", "B" });
    setCurrentPreset ("A");
    openPanel();

    click<DeleteButton>();

    EXPECT_FALSE (dataFolder.getChildFile ("A.preset").exists());
    EXPECT_EQ (listed(), juce::StringArray ({ "B" }));
    EXPECT_EQ (box->getNumItems(), 1);
    // After the delete the box lists only B and has no entry selected.
    EXPECT_EQ (box->getSelectedId(), 0);
    EXPECT_EQ (currentPreset(), juce::String());

    // With no current preset nothing more is deleted.
    click<DeleteButton>();
    EXPECT_EQ (listed(), juce::StringArray ({ "B" }));
}

TEST_F (PresetPanelTest, LaysOutFiveEqualButtonsAroundTheBox)
{
    openPanel();

    const auto boundsOf = [this] (auto* child) { return child->getBounds(); };
    // Each child starts 8 px after the one before it ends: 8 + 28 + 8 = 44 for the box, 44 + 211 +
    // 8 = 263, 263 + 28 + 8 = 299, and 299 + 28 + 8 = 335. The height is 45 − 2 × 8 = 29.
    EXPECT_EQ (boundsOf (EditorTest::childrenOfType<PreviousButton> (*panel).front()), juce::Rectangle<int> (8, 8, 28, 29));
    EXPECT_EQ (boundsOf (box), juce::Rectangle<int> (44, 8, 211, 29));
    EXPECT_EQ (boundsOf (EditorTest::childrenOfType<NextButton> (*panel).front()), juce::Rectangle<int> (263, 8, 28, 29));
    EXPECT_EQ (boundsOf (EditorTest::childrenOfType<SaveButton> (*panel).front()), juce::Rectangle<int> (299, 8, 28, 29));
    EXPECT_EQ (boundsOf (EditorTest::childrenOfType<DeleteButton> (*panel).front()), juce::Rectangle<int> (335, 8, 28, 29));
}
} // namespace
