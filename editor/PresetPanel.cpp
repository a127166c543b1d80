#include "PresetPanel.h"

#include <engine/TamberConstants.h>

namespace
{
// The bar is inset on every side, and so is each piece cut from it (px).
constexpr int panelInset = 4;
constexpr int pieceInset = 4;

// Of the inset bar's width: each button gets a tenth, the box six tenths.
constexpr float buttonShare = 0.1f;
constexpr float boxShare = 0.6f;

const juce::String noPresetSelectedText { "No Preset Selected" };
const juce::String noPresetsText { "No presets available" };

/** The preset name a file chosen in the save dialog stands for: its name with
    the preset extension taken off, and only that one ("Clean.v2" stays
    "Clean.v2"). A file named just ".preset" keeps its whole name, as the list
    shows such a file. */
juce::String presetNameOf (const juce::File& chosenFile)
{
    const auto suffix = "." + presetExtension;
    const auto fileName = chosenFile.getFileName();

    if (fileName.endsWith (suffix) && fileName.length() > suffix.length())
        return fileName.dropLastCharacters (suffix.length());

    return fileName;
}

/** Why a save failed, in words a user can act on; empty when there is
    nothing to say. */
juce::String explain (PresetManager::SaveResult result)
{
    using Result = PresetManager::SaveResult;

    switch (result)
    {
        case Result::nameNotAllowed:
            return "A preset cannot have this name.";
        case Result::nameTooLong:
            return "The name is too long. Please choose a shorter one.";
        case Result::noSpace:
            return "The disk is full.";
        case Result::folderNotWritable:
            return "The preset folder cannot be written to:\n" + dataFolder.getFullPathName();
        case Result::writeFailed:
            return "The preset could not be written.";
        case Result::saved:
        case Result::noName:
            break;
    }

    return {};
}
} // namespace

PresetPanel::PresetPanel (PresetManager& manager)
    : presetManager (manager)
{
    showMessage = [this] (const juce::String& message) { showSaveProblem (message); };

    for (auto* button : { static_cast<juce::Button*> (&saveButton), static_cast<juce::Button*> (&deleteButton),
                          static_cast<juce::Button*> (&nextButton), static_cast<juce::Button*> (&previousButton) })
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }

    presetComboBox.setTextWhenNothingSelected (noPresetSelectedText);
    presetComboBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (presetComboBox);
    presetComboBox.addListener (this);

    // Runs after comboBoxChanged has loaded the pick: keep the name on show as
    // the placeholder and clear the selection, so that the same name can be
    // picked, and loaded, again. The second notification carries no
    // selection and does nothing.
    presetComboBox.onChange = [this] {
        if (presetComboBox.getSelectedId() != 0)
            presetComboBox.setTextWhenNothingSelected (presetComboBox.getText());

        presetComboBox.setSelectedId (0, juce::sendNotificationAsync);
    };

    presetComboBox.setLookAndFeel (&lookAndFeel);
    lookAndFeel.setColour (juce::ComboBox::backgroundColourId, juce::Colour (HalvornPalette::darker));
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (HalvornPalette::black));

    loadPresetList();
}

PresetPanel::~PresetPanel()
{
    saveButton.removeListener (this);
    deleteButton.removeListener (this);
    nextButton.removeListener (this);
    previousButton.removeListener (this);
    presetComboBox.removeListener (this);
    presetComboBox.setLookAndFeel (nullptr);
}

void PresetPanel::loadPresetList()
{
    presetComboBox.clear (juce::dontSendNotification);

    const auto names = presetManager.getAllPresets();
    const auto current = presetManager.getCurrentPreset();

    // Entries are addressed by position: entry k is preset k, with the item
    // ID k + 1 (ID 0 means "nothing selected").
    for (int i = 0; i < names.size(); ++i)
        presetComboBox.addItem (names[i], i + 1);

    presetComboBox.setTextWhenNoChoicesAvailable (noPresetsText);
    presetComboBox.setSelectedItemIndex (names.indexOf (current), juce::dontSendNotification);
}

void PresetPanel::resized()
{
    auto area = getLocalBounds().reduced (panelInset);
    const auto width = juce::jmax (area.getWidth(), 0);
    const auto tenth = (int) ((float) width * buttonShare);
    const auto sixty = (int) ((float) width * boxShare);

    previousButton.setBounds (area.removeFromLeft (tenth).reduced (pieceInset));
    presetComboBox.setBounds (area.removeFromLeft (sixty).reduced (pieceInset));
    nextButton.setBounds (area.removeFromLeft (tenth).reduced (pieceInset));
    saveButton.setBounds (area.removeFromLeft (tenth).reduced (pieceInset));
    deleteButton.setBounds (area.removeFromLeft (tenth).reduced (pieceInset));
}

void PresetPanel::comboBoxChanged (juce::ComboBox*)
{
    // With nothing selected this is the empty name, which loads nothing.
    const auto name = presetComboBox.getSelectedId() != 0 ? presetComboBox.getText() : juce::String();
    presetManager.loadPreset (name);
}

void PresetPanel::stepPreset (int step)
{
    const auto names = presetManager.getAllPresets();
    const auto count = names.size();
    auto target = -1;

    if (count > 0)
    {
        // Not being in the list counts as standing just before the first entry.
        const auto current = names.indexOf (presetManager.getCurrentPreset());
        target = ((current + step) % count + count) % count;
        presetManager.loadPreset (names[target]);
    }

    presetComboBox.setSelectedItemIndex (target, juce::dontSendNotification);
}

void PresetPanel::savePresetNamedAfter (const juce::File& chosenFile)
{
    // Only the name is taken from the dialog: presets always live in the data
    // folder, whichever folder the user browsed to, and a preset of that name
    // is replaced. A cancelled dialog gives the empty name, which saves nothing.
    const auto name = presetNameOf (chosenFile);
    const auto result = presetManager.savePreset (name);

    loadPresetList();

    if (result == PresetManager::SaveResult::saved)
        presetManager.loadPreset (name);
    else if (const auto message = explain (result); message.isNotEmpty() && showMessage != nullptr)
        showMessage (message);
}

void PresetPanel::showSaveProblem (const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("The preset was not saved")
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (this),
                                  nullptr);
}

void PresetPanel::buttonClicked (juce::Button* button)
{
    if (button == &previousButton)
    {
        stepPreset (-1);
    }
    else if (button == &nextButton)
    {
        stepPreset (1);
    }
    else if (button == &saveButton)
    {
        chooser = std::make_unique<juce::FileChooser> ("Please enter the name of the preset to save",
                                                       dataFolder, "*." + presetExtension, true);

        launchDialog (*chooser, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                      [safeThis = juce::Component::SafePointer<PresetPanel> (this)] (const juce::File& chosen) {
                          if (safeThis != nullptr)
                              safeThis->savePresetNamedAfter (chosen);
                      });
    }
    else if (button == &deleteButton)
    {
        presetManager.deletePreset (presetManager.getCurrentPreset());
        loadPresetList();
    }
}
