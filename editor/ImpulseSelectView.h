#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include <kit/gui/HalvornLookAndFeel.h>
#include <kit/gui/SimpleImageButton.h>

#include "FileDialogLauncher.h"

/*  A slot's choice of its own impulse file: a folder button, the WAV files
    directly in the chosen folder, previous and next buttons to step through
    them, and the chosen file's name, marked "(missing)" when no such file is
    there.

    The folder and the file live as full paths in the processor's state tree
    (the slot's folder and file properties), reached through two bound
    values, so they travel with host projects and presets. Writing the file
    property is what makes the processor load the file. The view reads the
    values only when it is bound (setFolderValue, setFileValue) and writes
    them only when a folder is chosen or a row is selected; the owner binds
    again whenever the state tree is replaced.

    Message thread only. The tree is also saved and restored on the host's
    threads, so every use of the bound values, their binding and their release
    hold the tree's lock (setTreeLock).
*/
class ImpulseSelectView final : public juce::Component,
                                public juce::ListBoxModel,
                                private juce::Button::Listener
{
public:
    ImpulseSelectView();
    ~ImpulseSelectView() override;

    /** The lock every user of the tree the values are bound to holds (the
        processor's state lock); it must outlive the view. Until this is
        called, the view uses a lock of its own. */
    void setTreeLock (const juce::CriticalSection& lock) noexcept { treeLock = &lock; }

    /** Binds the folder to the given value (the slot's folder property) and
        lists the folder it names. */
    void setFolderValue (const juce::Value& value);

    /** Binds the file to the given value (the slot's file property), selects
        that file's row and shows its name. */
    void setFileValue (const juce::Value& value);

    /** Lists the WAV files directly in the folder, stores the folder's path and
        selects the bound file's row when it is there. */
    void loadFolder (const juce::File& folder);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    juce::String getNameForRow (int rowNumber) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::MouseCursor getMouseCursorForRow (int row) override;

    /** Opens the folder dialog; replaced in tests. */
    FileDialogLauncher launchDialog = launchFileDialog;

private:
    void buttonClicked (juce::Button*) override;
    void selectFileRow();
    void stepSelection (int step);

    juce::Array<juce::File> impulseFiles;

    // Last row of 0 or more that the list reported as selected; only the row
    // cursor uses it, so it is not reset when the selection is cleared.
    int selectedRow = -1;

    juce::ListBox listBox { "ListBox", this };
    NextButton nextButton;
    PreviousButton previousButton;
    FolderButton folderButton;
    HalvornLookAndFeel lookAndFeel;
    juce::Label fileLabel;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::CriticalSection ownLock;
    const juce::CriticalSection* treeLock = &ownLock;
    juce::Value folderValue;
    juce::Value fileValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpulseSelectView)
};
