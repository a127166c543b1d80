#include "ImpulseSelectView.h"

#include <kit/core/UserFiles.h>

namespace
{
constexpr int rowHeight = 30;           // list rows, px
constexpr int buttonSize = 30;          // the three square buttons, px
constexpr int listTop = 40;             // the list starts below the button row, px
constexpr int labelWidthMargin = 100;   // the label leaves room for all three buttons and a gap, px
constexpr int nextButtonFromRight = 70; // the next button stands a 10 px gap before the folder button, px
constexpr float labelFontHeight = 30.0f;
constexpr float backgroundCornerRadius = 10.0f;
constexpr float rowFontHeight = 22.0f;
constexpr int rowTextInset = 5; // row text keeps this far from both row ends, px

const juce::String noImpulseText { "No Impulse Loaded" };

/** The file a stored path names; paths are stored whole, so anything that is
    not an absolute path names no file. */
juce::File fileFromStoredPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

/** The file name at the end of a stored path. */
juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
}

/** What the label shows for a stored path: the file's name, marked when no
    such file is there (moved, renamed, on a drive that is not mounted). The
    path stays stored, so the file plays again once it is back. */
juce::String labelTextFor (const juce::String& path)
{
    const auto name = fileNameOf (path);
    return name.isEmpty() || fileFromStoredPath (path).existsAsFile() ? name : name + " (missing)";
}

/** The files directly in the folder whose extension is .wav in any letter
    case, in the order the directory yields them. Names that are not valid
    UTF-8 are left out (see UserFiles::listFiles). */
juce::Array<juce::File> findImpulseFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;

    for (const auto& file : UserFiles::listFiles (folder))
        if (file.hasFileExtension ("wav"))
            files.add (file);

    return files;
}
} // namespace

ImpulseSelectView::ImpulseSelectView()
{
    fileLabel.setText (noImpulseText, juce::dontSendNotification);

    addAndMakeVisible (listBox);
    listBox.setRowHeight (rowHeight);

    addAndMakeVisible (fileLabel);
    fileLabel.setJustificationType (juce::Justification::centred);
    fileLabel.setLookAndFeel (&lookAndFeel);
    fileLabel.setFont (juce::Font (labelFontHeight, juce::Font::plain));

    for (auto* button : { static_cast<juce::Button*> (&previousButton), static_cast<juce::Button*> (&nextButton),
                          static_cast<juce::Button*> (&folderButton) })
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }
}

ImpulseSelectView::~ImpulseSelectView()
{
    previousButton.removeListener (this);
    nextButton.removeListener (this);
    folderButton.removeListener (this);

    fileLabel.setLookAndFeel (nullptr);
    listBox.setLookAndFeel (nullptr);

    // A bound value is a listener of the tree's root: it leaves under the lock.
    const juce::ScopedLock lock (*treeLock);
    folderValue.referTo (juce::Value());
    fileValue.referTo (juce::Value());
}

//==============================================================================
void ImpulseSelectView::setFolderValue (const juce::Value& value)
{
    const juce::ScopedLock lock (*treeLock);
    folderValue.referTo (value);
    loadFolder (fileFromStoredPath (folderValue.toString()));
}

void ImpulseSelectView::setFileValue (const juce::Value& value)
{
    const juce::ScopedLock lock (*treeLock);
    fileValue.referTo (value);
    selectFileRow();

    const auto path = fileValue.toString();
    fileLabel.setText (fileNameOf (path).isNotEmpty() ? labelTextFor (path) : noImpulseText, juce::dontSendNotification);
}

void ImpulseSelectView::loadFolder (const juce::File& folder)
{
    impulseFiles = findImpulseFiles (folder);
    listBox.updateContent();
    listBox.repaint();

    listBox.setLookAndFeel (&lookAndFeel);

    const juce::ScopedLock lock (*treeLock);
    folderValue = folder.getFullPathName();
    selectFileRow();
}

void ImpulseSelectView::selectFileRow()
{
    // Paths are compared the way the file system does: on Linux letter case
    // tells two files apart, so a file that differs only in case is another file.
    const juce::ScopedLock lock (*treeLock);
    const auto file = fileFromStoredPath (fileValue.toString());
    const auto row = file == juce::File() ? -1 : impulseFiles.indexOf (file);

    // Selecting scrolls to the row and reports it to selectedRowsChanged at
    // once; -1 clears the selection.
    listBox.selectRow (row);
}

//==============================================================================
void ImpulseSelectView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (HalvornPalette::black));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), backgroundCornerRadius);
}

void ImpulseSelectView::resized()
{
    const auto width = getWidth();

    previousButton.setBounds (0, 0, buttonSize, buttonSize);
    fileLabel.setBounds (buttonSize, 0, width - labelWidthMargin, buttonSize);
    nextButton.setBounds (width - nextButtonFromRight, 0, buttonSize, buttonSize);
    folderButton.setBounds (width - buttonSize, 0, buttonSize, buttonSize);
    listBox.setBounds (0, listTop, width, getHeight() - listTop);

    // The outline stays at JUCE's thickness of 0, so only the fill shows.
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colour (HalvornPalette::darker));
    listBox.setColour (juce::ListBox::outlineColourId, juce::Colour (HalvornPalette::cream));
    listBox.setColour (juce::ListBox::textColourId, juce::Colour (HalvornPalette::cream));
    listBox.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (HalvornPalette::cream));
}

//==============================================================================
int ImpulseSelectView::getNumRows()
{
    return impulseFiles.size();
}

void ImpulseSelectView::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    g.setFont (getDefaultFont());

    g.setColour (juce::Colour (rowIsSelected ? HalvornPalette::dark : HalvornPalette::darker));
    g.fillRect (0, 0, width, height);

    g.setColour (juce::Colour (HalvornPalette::cream));
    g.setFont (g.getCurrentFont().withHeight (rowFontHeight));
    g.drawText (getNameForRow (rowNumber), rowTextInset, 0, width - 2 * rowTextInset, height,
                juce::Justification::centredLeft, true);
}

juce::String ImpulseSelectView::getNameForRow (int rowNumber)
{
    if (! juce::isPositiveAndBelow (rowNumber, impulseFiles.size()))
        return {};

    return impulseFiles.getReference (rowNumber).getFileName();
}

void ImpulseSelectView::selectedRowsChanged (int lastRowSelected)
{
    // A cleared selection keeps the label, the file and the playing impulse.
    if (lastRowSelected < 0)
        return;

    selectedRow = lastRowSelected;

    // Writing the slot's file property is what makes the processor load the
    // file; writing the same path again changes nothing.
    const juce::ScopedLock lock (*treeLock);
    fileValue = juce::isPositiveAndBelow (lastRowSelected, impulseFiles.size())
        ? impulseFiles.getReference (lastRowSelected).getFullPathName()
        : juce::String();

    fileLabel.setText (labelTextFor (fileValue.toString()), juce::dontSendNotification);
}

juce::MouseCursor ImpulseSelectView::getMouseCursorForRow (int row)
{
    return row == selectedRow ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor;
}

//==============================================================================
void ImpulseSelectView::stepSelection (int step)
{
    // An empty selection counts as row 0; both ends wrap around.
    const auto numRows = getNumRows();
    auto target = juce::jmax (listBox.getSelectedRow(), 0) + step;

    if (target < 0)
        target = numRows - 1;
    else if (target >= numRows)
        target = 0;

    listBox.selectRow (target);
    listBox.scrollToEnsureRowIsOnscreen (target);
}

void ImpulseSelectView::buttonClicked (juce::Button* button)
{
    if (button == &previousButton)
    {
        stepSelection (-1);
    }
    else if (button == &nextButton)
    {
        stepSelection (1);
    }
    else if (button == &folderButton)
    {
        chooser = std::make_unique<juce::FileChooser> ("Please select a directory to select impulses from",
                                                       juce::File(), juce::String(), true);

        launchDialog (*chooser,
                      juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                      [safeThis = juce::Component::SafePointer<ImpulseSelectView> (this)] (const juce::File& folder) {
                          // Cancelling means "leave things as they are": the
                          // slot keeps its folder and its list.
                          if (safeThis != nullptr && folder != juce::File())
                              safeThis->loadFolder (folder);
                      });
    }
}
