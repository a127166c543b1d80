/*
 * Tests of ImpulseSelectView, bound through Values to the "folder" and "file" properties of a
 * ValueTree owned by the fixture. Each test writes the properties first and then calls bind(), and
 * it checks the view's rows, the list box selection, the label text and what the view writes back
 * to the tree. Folders are built under the scratch folder with small impulse WAV files. The view's
 * launchDialog hook is replaced by a lambda that answers at once, so the folder chooser runs
 * without a real dialog.
 */
#include <gtest/gtest.h>

#include <editor/ImpulseSelectView.h>

#include "EditorTestSupport.h"

namespace
{
/** A view the size the editor gives it, bound to two properties of a tree of
    its own, as the editor binds it to the slot's folder and file. */
class ImpulseSelectViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setBounds (0, 0, 350, 245);
        // The first ListBox child and the first Label child are kept, and the tests rely on the
        // view having one of each.
        listBox = EditorTest::childrenOfType<juce::ListBox> (view).front();
        label = EditorTest::childrenOfType<juce::Label> (view).front();
    }

    void bind()
    {
        // The folder is bound before the file, and every test binds again after changing either
        // property.
        view.setFolderValue (tree.getPropertyAsValue ("folder", nullptr));
        view.setFileValue (tree.getPropertyAsValue ("file", nullptr));
    }

    /** A folder holding the named files (each a small valid WAV), plus what the
        test adds itself. */
    static juce::File folderWith (const juce::String& name, const juce::StringArray& files)
    {
        // makeEmptyFolder deletes and recreates the folder, so a name used twice starts empty each
        // time.
        auto folder = EditorTest::makeEmptyFolder (name);

        for (const auto& f : files)
            EditorTest::writeImpulseWav (folder.getChildFile (f), 0, 16);

        return folder;
    }

    juce::StringArray rowNames()
    {
        juce::StringArray names;

        for (int row = 0; row < view.getNumRows(); ++row)
            names.add (view.getNameForRow (row));

        return names;
    }

    void click (juce::Button& button)
    {
        button.triggerClick();
        // triggerClick only posts the click, so 20 ms of messages let the button's handler run
        // before the test checks anything.
        EditorTest::runMessagesFor (20);
    }

    template <typename ButtonType>
    ButtonType& button()
    {
        return *EditorTest::childrenOfType<ButtonType> (view).front();
    }

    juce::ValueTree tree { "PARAMETERS" };
    ImpulseSelectView view;
    juce::ListBox* listBox = nullptr;
    juce::Label* label = nullptr;
};

// Only regular files ending in .wav in any letter case count: the text file, the directory named
// x.wav and the WAV nested inside it are all expected to be left out.
TEST_F (ImpulseSelectViewTest, ListsWavFilesDirectlyInTheFolderInAnyLetterCase)
{
    auto folder = folderWith ("listing", { "b.wav", "A.WAV" });
    folder.getChildFile ("c.txt").replaceWithText ("not a wave");
    folder.getChildFile ("x.wav").createDirectory();
    EditorTest::writeImpulseWav (folder.getChildFile ("x.wav").getChildFile ("inner.wav"), 0, 16);

    tree.setProperty ("folder", folder.getFullPathName(), nullptr);
    bind();

    auto names = rowNames();
    // The names are sorted case-sensitively here, so the check does not depend on the order the
    // view lists them in.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "A.WAV", "b.wav" }));
    // A row past the end of the list is expected to give an empty name.
    EXPECT_EQ (view.getNameForRow (2), juce::String());
}

TEST_F (ImpulseSelectViewTest, MissingOrEmptyFoldersListNothing)
{
    // An empty path must not be taken for the root folder.
    for (const auto* path : { "", "/no/such/folder" })
    {
        // The same property is overwritten on each pass and bound again, so every case starts from
        // a fresh binding.
        tree.setProperty ("folder", path, nullptr);
        bind();
        EXPECT_EQ (view.getNumRows(), 0) << path;
    }
}

struct BindingCase
{
    const char* storedFile; // a file name inside the folder, a full path elsewhere, or ""
    // True when the stored file is expected to appear as the selected row.
    bool inFolder;
    const char* label;
};

TEST_F (ImpulseSelectViewTest, BindingSelectsTheStoredFilesRowAndShowsItsName)
{
    auto folder = folderWith ("binding", { "one.wav", "two.wav" });
    auto elsewhere = folderWith ("binding-elsewhere", { "four.wav" });
    tree.setProperty ("folder", folder.getFullPathName(), nullptr);

    const BindingCase cases[] = {
        { "two.wav", true, "two.wav" },
        // another folder: nothing selected, the name is still shown
        { "four.wav in the other folder", false, "four.wav" },
        // a file that is not there says so
        { "/elsewhere/three.wav", false, "three.wav (missing)" },
        // letter case tells files apart on this file system
        { "TWO.wav", false, "TWO.wav (missing)" },
        { "", false, "No Impulse Loaded" },
    };

    for (const auto& c : cases)
    {
        const juce::String stored (c.storedFile);
        // Each case text is turned into the stored path: the marker text becomes four.wav in the
        // other folder, an empty or absolute text is kept as it is, and any other name is joined
        // to the bound folder. For example, "TWO.wav" becomes <folder>/TWO.wav, which does not
        // exist even though two.wav does.
        const auto path = stored.endsWith ("in the other folder") ? elsewhere.getChildFile ("four.wav").getFullPathName()
            : stored.isEmpty() || stored.startsWith ("/")         ? stored
                                                                  : folder.getChildFile (stored).getFullPathName();
        tree.setProperty ("file", path, nullptr);
        bind();

        // getSelectedRow gives -1 when no row is selected.
        const auto row = listBox->getSelectedRow();

        if (c.inFolder)
            EXPECT_EQ (view.getNameForRow (row), stored) << stored;
        else
            EXPECT_EQ (row, -1) << stored;

        EXPECT_EQ (label->getText(), juce::String (c.label)) << stored;

        // Binding never rewrites the stored file.
        EXPECT_EQ (tree["file"].toString(), path);
    }

    // Once the file is back, the next binding shows its plain name.
    EditorTest::writeImpulseWav (folder.getChildFile ("TWO.wav"), 0, 16);
    // TWO.wav now exists, so binding to it again should drop the "(missing)" suffix.
    tree.setProperty ("file", folder.getChildFile ("TWO.wav").getFullPathName(), nullptr);
    bind();
    EXPECT_EQ (label->getText(), juce::String ("TWO.wav"));
}

TEST_F (ImpulseSelectViewTest, ClickingARowWritesItsPathAndShowsItsName)
{
    auto folder = folderWith ("click", { "one.wav", "two.wav" });
    tree.setProperty ("folder", folder.getFullPathName(), nullptr);
    bind();
    ASSERT_EQ (view.getNumRows(), 2);

    EditorTest::clickRow (*listBox, 1);
    // Row 1 is looked up through the view, because these tests never assume the listing order.
    const auto chosen = folder.getChildFile (view.getNameForRow (1));
    EXPECT_EQ (tree["file"].toString(), chosen.getFullPathName());
    EXPECT_EQ (label->getText(), chosen.getFileName());

    // The same row again changes nothing.
    int changes = 0;
    // Counts every property change on the tree while the already selected row is clicked a second
    // time.
    struct Counter : juce::ValueTree::Listener
    {
        explicit Counter (int& n) : count (n) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
        int& count;
    } counter { changes };

    // The listener is attached only around the second click, so the write made by the first click
    // is not counted.
    tree.addListener (&counter);
    EditorTest::clickRow (*listBox, 1);
    tree.removeListener (&counter);
    EXPECT_EQ (changes, 0);
}

struct StepCase
{
    int numRows;
    int selectedRow;
    bool next;
    int expectedRow;
};

TEST_F (ImpulseSelectViewTest, PreviousAndNextWrapAndTreatNoSelectionAsTheFirstRow)
{
    // Trace {3, -1, false, 2}: with no selection the view starts from row 0, and previous wraps
    // back to row 2. Trace {3, 1, true, 2}: next moves from row 1 to row 2. With 0 rows both
    // directions leave the selection at -1.
    const StepCase cases[] = {
        { 3, -1, false, 2 },
        { 3, -1, true, 1 },
        { 3, 2, true, 0 },
        { 3, 0, false, 2 },
        { 3, 1, true, 2 },
        { 1, -1, false, 0 },
        { 1, -1, true, 0 },
        { 0, -1, false, -1 },
        { 0, -1, true, -1 },
    };

    for (const auto& c : cases)
    {
        juce::StringArray files;

        for (int i = 0; i < c.numRows; ++i)
            files.add ("ir" + juce::String (i) + ".wav");

        // Every case reuses the name "steps", and since the folder is emptied first it holds
        // exactly numRows files.
        auto folder = folderWith ("steps", files);
        tree.setProperty ("folder", folder.getFullPathName(), nullptr);
        // The stored file is cleared, so binding selects nothing before selectRow sets the
        // starting row.
        tree.setProperty ("file", "", nullptr);
        bind();
        listBox->selectRow (c.selectedRow);

        if (c.next)
            click (button<NextButton>());
        else
            click (button<PreviousButton>());

        EXPECT_EQ (listBox->getSelectedRow(), c.expectedRow)
            << c.numRows << " rows, row " << c.selectedRow << (c.next ? " next" : " previous");

        // The stored path is checked only when a row is expected, because an empty folder has no
        // row to compare with.
        if (c.expectedRow >= 0)
        {
            EXPECT_EQ (tree["file"].toString(), folder.getChildFile (view.getNameForRow (c.expectedRow)).getFullPathName());
        }
    }
}

TEST_F (ImpulseSelectViewTest, ChoosingAFolderListsItAndKeepsTheFileWhenItIsThere)
{
    auto first = folderWith ("first", { "keep.wav" });
    auto second = folderWith ("second", { "other.wav" });
    tree.setProperty ("folder", first.getFullPathName(), nullptr);
    tree.setProperty ("file", first.getChildFile ("keep.wav").getFullPathName(), nullptr);
    bind();

    juce::File answer;
    int flagsSeen = 0;
    // The flags are recorded and the prepared answer is passed straight to the view's result
    // callback, with an empty File standing for a cancelled dialog.
    view.launchDialog = [&] (juce::FileChooser&, int flags, std::function<void (const juce::File&)> onResult) {
        flagsSeen = flags;
        onResult (answer);
    };

    // A folder without the current file: the list changes, the file stays.
    answer = second;
    click (button<FolderButton>());
    // The chooser must be allowed to pick directories.
    EXPECT_NE (flagsSeen & juce::FileBrowserComponent::canSelectDirectories, 0);
    EXPECT_EQ (tree["folder"].toString(), second.getFullPathName());
    EXPECT_EQ (rowNames(), juce::StringArray ({ "other.wav" }));
    // keep.wav is not in the second folder, so no row is selected, yet the stored path and the
    // label still name it.
    EXPECT_EQ (listBox->getSelectedRow(), -1);
    EXPECT_EQ (tree["file"].toString(), first.getChildFile ("keep.wav").getFullPathName());
    EXPECT_EQ (label->getText(), juce::String ("keep.wav"));

    // Back to the folder that holds it: its row is selected again.
    answer = first;
    click (button<FolderButton>());
    // keep.wav is the only file in the first folder, so its row is 0.
    EXPECT_EQ (listBox->getSelectedRow(), 0);

    // Cancelling leaves folder, list and file as they were.
    answer = juce::File();
    click (button<FolderButton>());
    EXPECT_EQ (tree["folder"].toString(), first.getFullPathName());
    EXPECT_EQ (rowNames(), juce::StringArray ({ "keep.wav" }));
    EXPECT_EQ (listBox->getSelectedRow(), 0);
    EXPECT_EQ (tree["file"].toString(), first.getChildFile ("keep.wav").getFullPathName());
}

} // namespace
