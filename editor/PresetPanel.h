#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include <kit/gui/HalvornLookAndFeel.h>
#include <engine/PresetManager.h>
#include <kit/gui/SimpleImageButton.h>

#include "FileDialogLauncher.h"

/*  The preset bar: previous, a drop-down of the preset names, next, save and
    delete. The processor's PresetManager owns the files and the current
    name; the panel decides how the list is filled, how previous and next
    step (wrapping at both ends), how a new preset is named (a save dialog),
    and how picking an entry loads it.

    A new preset's name is the file name chosen in the dialog, with only the
    preset extension taken off; its folder is not used. A save that fails
    changes nothing and is explained in a message box; only a saved preset is
    loaded.

    Picking an entry loads it and then clears the selection, leaving the
    name shown as the box's placeholder text: picking the same name again
    reloads it. The list is rebuilt at construction and after each save and
    delete, not after loads.

    Message thread only.
*/
class PresetPanel final : public juce::Component,
                          private juce::Button::Listener,
                          private juce::ComboBox::Listener
{
public:
    explicit PresetPanel (PresetManager& manager);
    ~PresetPanel() override;

    /** Refills the box from the data folder and selects the current preset. */
    void loadPresetList();

    void resized() override;

    /** Opens the save dialog; replaced in tests. */
    FileDialogLauncher launchDialog = launchFileDialog;

    /** Tells the user why a save failed, in a message box; replaced in tests. */
    std::function<void (const juce::String& message)> showMessage;

private:
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void stepPreset (int step);
    void savePresetNamedAfter (const juce::File& chosenFile);
    void showSaveProblem (const juce::String& message);

    SaveButton saveButton;
    DeleteButton deleteButton;
    NextButton nextButton;
    PreviousButton previousButton;
    juce::ComboBox presetComboBox;
    HalvornLookAndFeel lookAndFeel;
    PresetManager& presetManager;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
