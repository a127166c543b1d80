// Runs against the real data folder, which lies under this program's own
// redirected HOME (build/test-homes/presets_tests).
#include <engine/PresetManager.h>
#include <engine/TamberConstants.h>
#include <engine/TamberParameterIds.h>

#include "PresetTestProcessor.h"

#include <FileSizeLimit.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Builds the path a preset of this name is expected at, as the name plus a dot plus
// presetExtension inside dataFolder; the listings later show the result as "Lead.preset". It does
// no checking of its own, so a name like "../Escape" yields a path outside the folder, which the
// refusal test relies on.
juce::File presetFile (const juce::String& name)
{
    return dataFolder.getChildFile (name + "." + presetExtension);
}

// Writes a minimal preset by hand: a PARAMETERS root whose presetName attribute is storedName,
// with one cab1_gain PARAM carrying the gain. Tests use it to plant files where a refused name
// would lead and to fake leftovers of interrupted saves.
void writePresetFile (const juce::File& file, float gain, const juce::String& storedName = "Stored")
{
    const auto xml = "<PARAMETERS presetName=\"" + storedName + "\">"
                                                                "<PARAM id=\"cab1_gain\" value=\""
        + juce::String (gain) + "\"/></PARAMETERS>";

    // Written straight to the path as JUCE resolved it: a name with a leading
    // tilde resolves to a relative path (the working folder), where a
    // temporary-file replace cannot work.
    if (file.getFullPathName().containsChar ('/'))
    {
        // A fatal assertion inside this void helper returns from the helper only; the calling test
        // goes on and fails at its own checks.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    }

    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    // JUCE's FileOutputStream opens an existing file positioned at its end, so without moving back
    // to 0 and truncating, the new XML would be appended to the old content.
    ASSERT_TRUE (out.setPosition (0));
    ASSERT_TRUE (out.truncate().wasOk());
    // Writes the XML as UTF-8 with no byte-order mark and no line-ending conversion, so the file
    // holds exactly the bytes of xml.
    ASSERT_TRUE (out.writeText (xml, false, false, nullptr));
}

using TestSupport::ScopedFileSizeLimit;

/** Everything in the data folder, hidden files included, by name. */
juce::StringArray folderContent()
{
    juce::StringArray names;

    // Searches without recursion and does not ask to skip hidden files, so dot-files such as a
    // writer's temporary file appear here.
    for (const auto& file : dataFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (file.getFileName());

    // Sorts case-sensitively by character code, so a leading dot sorts before capitals and
    // capitals before lower case: ".Other.preset.tmpAbC123" comes before "Lead.preset".
    names.sort (false);
    return names;
}

// Takes a copy and sorts it the same case-sensitive way, so comparisons do not depend on the order
// getAllPresets returns; for example ".preset", "Plain" and "a.b" come out in that order.
juce::StringArray sorted (juce::StringArray names)
{
    names.sort (false);
    return names;
}

class PresetManagerTest : public ::testing::Test
{
protected:
    // Deletes the folder above dataFolder with everything in it, then builds the manager; the
    // first test's check that dataFolder is a directory shows that constructing the manager is
    // what creates it.
    PresetManagerTest()
    {
        // Every test starts without a data folder; the manager creates it.
        dataFolder.getParentDirectory().deleteRecursively();
        manager = std::make_unique<PresetManager> (processor.parameters, processor.stateLock);
    }

    // Drops the manager in the body, before any member is destroyed, so it never outlives the
    // processor whose parameters and lock it was given.
    ~PresetManagerTest() override { manager.reset(); }

    // Reads the name from the parameter tree itself; a missing presetName property gives an empty
    // string.
    juce::String treePresetName() const { return processor.parameters.state["presetName"].toString(); }

    PresetTestProcessor processor;
    std::unique_ptr<PresetManager> manager;
};
} // namespace

TEST_F (PresetManagerTest, SaveWritesTheTreeUnderItsNameAndReplacesIt)
{
    ASSERT_TRUE (dataFolder.isDirectory());

    processor.setValue (TamberParameterIds::slots[0].gain, 6.0f);
    manager->savePreset ("Lead");

    EXPECT_EQ (manager->getCurrentPreset(), "Lead");
    EXPECT_EQ (treePresetName(), "Lead");
    EXPECT_EQ (manager->getAllPresets(), juce::StringArray ("Lead"));

    // Other builds and earlier versions read these files: keep the layout.
    const auto text = presetFile ("Lead").loadFileAsString();
    // The exact header, with CRLF line endings and a blank line, is part of the format: a change
    // in how the tree is written shows up here first.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS"));

    const auto saved = juce::parseXML (text);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("presetName"), "Lead");
    // Tree properties that are not parameters are written too; this test never sets the cabinet
    // file, so the expected path is the one the test processor's state starts with.
    EXPECT_EQ (saved->getStringAttribute ("cabinet1File"), "/impulses/one.wav");
    ASSERT_NE (saved->getChildByAttribute ("id", TamberParameterIds::slots[0].gain), nullptr);
    EXPECT_EQ (saved->getChildByAttribute ("id", TamberParameterIds::slots[0].gain)->getDoubleAttribute ("value"), 6.0);

    processor.setValue (TamberParameterIds::slots[0].gain, 12.0f);
    // Saving again under the same name replaces the file: the list still holds one "Lead" and the
    // file holds the new gain.
    manager->savePreset ("Lead");

    EXPECT_EQ (manager->getAllPresets(), juce::StringArray ("Lead"));
    const auto replaced = juce::parseXML (presetFile ("Lead"));
    ASSERT_NE (replaced, nullptr);
    EXPECT_EQ (replaced->getChildByAttribute ("id", TamberParameterIds::slots[0].gain)->getDoubleAttribute ("value"), 12.0);
}

TEST_F (PresetManagerTest, LoadTakesTheStateFromTheFileAndTheNameFromTheFileName)
{
    processor.setValue (TamberParameterIds::slots[0].gain, 6.0f);
    manager->savePreset ("Lead");
    processor.setValue (TamberParameterIds::slots[0].gain, -3.0f);

    // After the move the file still stores presetName "Lead" inside; the name after loading comes
    // from the file name, "Solo", not from that attribute.
    ASSERT_TRUE (presetFile ("Lead").moveFileTo (presetFile ("Solo")));
    manager->loadPreset ("Solo");

    EXPECT_FLOAT_EQ (processor.getValue (TamberParameterIds::slots[0].gain), 6.0f);
    EXPECT_EQ (manager->getCurrentPreset(), "Solo");
    EXPECT_EQ (treePresetName(), "Solo");

    // The name now lives in the loaded tree: a save writes it there.
    manager->savePreset ("Again");
    EXPECT_EQ (treePresetName(), "Again");
    EXPECT_EQ (juce::parseXML (presetFile ("Again"))->getStringAttribute ("presetName"), "Again");
}

TEST_F (PresetManagerTest, FollowsTheTreeAHostRestores)
{
    juce::ValueTree restored ("PARAMETERS");
    restored.setProperty ("presetName", "FromSession", nullptr);
    // The host swaps in a whole new tree; getCurrentPreset reads the name from the current state
    // rather than a copy the manager keeps, and the next save writes into that new tree.
    processor.parameters.replaceState (restored);

    EXPECT_EQ (manager->getCurrentPreset(), "FromSession");

    manager->savePreset ("Next");
    EXPECT_EQ (processor.parameters.state["presetName"].toString(), "Next");
}

TEST_F (PresetManagerTest, ListsPresetFilesDirectlyInTheFolderOnly)
{
    for (auto name : { "Plain.preset", "a.b.preset", ".preset", "notes.txt", "Lead.preset.bak" })
        ASSERT_TRUE (dataFolder.getChildFile (name).replaceWithText ("<PARAMETERS/>"));

    ASSERT_TRUE (dataFolder.getChildFile ("Sub").getChildFile ("Inner.preset").create().wasOk());
    ASSERT_TRUE (dataFolder.getChildFile ("Folder.preset").createDirectory().wasOk());

    // Only regular files ending in the extension, directly in the folder, are listed; one
    // extension is stripped, so "a.b.preset" lists as "a.b", while "Folder.preset" (a directory),
    // "Sub/Inner.preset", "notes.txt" and "Lead.preset.bak" are left out.
    EXPECT_EQ (sorted (manager->getAllPresets()), juce::StringArray (".preset", "Plain", "a.b"));

    // ".preset" is listed by its full file name, so loading it looks for
    // ".preset.preset", which is not there.
    manager->savePreset ("Before");
    manager->loadPreset (".preset");
    EXPECT_EQ (manager->getCurrentPreset(), "Before");

    dataFolder.deleteRecursively();
    // With no folder at all the list is simply empty.
    EXPECT_TRUE (manager->getAllPresets().isEmpty());
}

TEST_F (PresetManagerTest, DeleteRemovesTheFileAndClearsTheCurrentName)
{
    manager->savePreset ("Other");
    manager->savePreset ("Current");

    // A name without a file changes nothing.
    manager->deletePreset ("Missing");
    EXPECT_EQ (manager->getCurrentPreset(), "Current");

    // Deleting any existing preset clears the current name, not only the current one.
    manager->deletePreset ("Other");
    EXPECT_FALSE (presetFile ("Other").exists());
    EXPECT_TRUE (presetFile ("Current").existsAsFile());
    // After a delete the tree's name is empty, even though "Current" was the loaded name and its
    // file still exists.
    EXPECT_EQ (treePresetName(), "");

    manager->savePreset ("Current");
    manager->deletePreset ("Current");
    EXPECT_FALSE (presetFile ("Current").exists());
    EXPECT_EQ (treePresetName(), "");
    EXPECT_TRUE (manager->getAllPresets().isEmpty());
}

TEST_F (PresetManagerTest, NamesThatCouldLeaveTheDataFolderAreRefused)
{
    // The folder above dataFolder stands for any place outside it; an absolute path there must be
    // refused.
    const auto outside = dataFolder.getParentDirectory();

    const juce::String refused[] = {
        "",
        ".",
        "..",
        "../Escape",
        "../../Escape",
        "..\\Escape",
        "Sub/Name",
        "a/../b",
        // A leading tilde makes JUCE read the name as a home-folder path.
        "~",
        "~user",
        "~/x",
        outside.getChildFile ("Absolute").getFullPathName(),
        "Line\nBreak",
        "Tab\tName",
        juce::String::charToString (0x7f),
        juce::String::charToString (0x85),
    };

    processor.setValue (TamberParameterIds::slots[0].gain, 1.0f);
    // Gain 1 and the current name "Before" are the baseline that every refused name must leave
    // untouched.
    manager->savePreset ("Before");

    for (const auto& name : refused)
    {
        // quoted() keeps names made of control characters readable in the failure trace.
        SCOPED_TRACE (name.quoted().toStdString());
        EXPECT_FALSE (PresetManager::isValidPresetName (name));

        // A preset placed where the name would lead: none of the operations may touch it.
        const auto target = dataFolder.getChildFile (name + "." + presetExtension);
        // Gain 9 in the planted file makes any load through the refused name show up as a changed
        // gain.
        writePresetFile (target, 9.0f);
        const auto planted = target.loadFileAsString();

        manager->loadPreset (name);
        EXPECT_FLOAT_EQ (processor.getValue (TamberParameterIds::slots[0].gain), 1.0f);

        manager->savePreset (name);
        EXPECT_EQ (target.loadFileAsString(), planted);

        manager->deletePreset (name);
        EXPECT_TRUE (target.existsAsFile());

        EXPECT_EQ (manager->getCurrentPreset(), "Before");
        // Removed each round so the next name starts from a clean folder.
        target.deleteFile();
    }

    // Dots, spaces, non-ASCII letters and a tilde anywhere but first are all accepted; ".preset"
    // is valid as a name even though it maps to ".preset.preset".
    for (auto name : { "Lead", "a.b", ".preset", "...", " Crunch 2 (live) ", "Ærø – grön", "a~b", "Lead~" })
        EXPECT_TRUE (PresetManager::isValidPresetName (juce::String::fromUTF8 (name))) << name;
}

TEST_F (PresetManagerTest, AnUnparsableOrForeignFileLeavesStateAndNameAlone)
{
    processor.setValue (TamberParameterIds::slots[0].gain, 4.0f);
    manager->savePreset ("Before");
    // A full copy of the tree, so the check after each failed load covers every property and
    // parameter, not just the gain.
    const auto stateBefore = processor.parameters.copyState();

    const std::pair<const char*, const char*> damaged[] = {
        { "empty", "" },
        { "not XML", "just some words" },
        { "truncated", "<?xml version=\"1.0\"?><PARAMETERS presetName=\"x\"><PARAM id=\"cab1_gain\" val" },
        // Taken, its tree would make the next session's state restore refuse
        // everything.
        { "another root tag", "<OTHERTREE presetName=\"x\"><PARAM id=\"cab1_gain\" value=\"-7\"/></OTHERTREE>" },
    };

    for (const auto& [what, content] : damaged)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (presetFile ("Damaged").replaceWithText (content));

        manager->loadPreset ("Damaged");

        // Checked first because a root other than PARAMETERS is the case that would spoil later
        // state restores.
        EXPECT_EQ (processor.parameters.state.getType().toString(), "PARAMETERS");
        EXPECT_FLOAT_EQ (processor.getValue (TamberParameterIds::slots[0].gain), 4.0f);
        EXPECT_EQ (manager->getCurrentPreset(), "Before");
        EXPECT_TRUE (processor.parameters.copyState().isEquivalentTo (stateBefore));
    }
}

TEST_F (PresetManagerTest, FilesWithAByteOrderMarkStillLoad)
{
    // As a text editor may save a preset edited by hand.
    const auto text = juce::String ("<?xml version=\"1.0\"?>\r\n<PARAMETERS presetName=\"x\" cabinet1File=\"/irs/")
        + juce::String::fromUTF8 ("K\xc3\xb6ln") + ".wav\"><PARAM id=\"cab1_gain\" value=\"-5\"/></PARAMETERS>";

    // JUCE's writeShort writes little-endian, so 0xfeff comes out as FF FE, the little-endian
    // mark; swapping every byte pair turns the whole block, mark included, into big-endian UTF-16.
    const auto utf16 = [&] (bool bigEndian) {
        juce::MemoryOutputStream out;
        out.writeShort ((short) 0xfeff); // the mark, little-endian
        // The string's pointer yields whole code points, and the cast to short keeps them whole
        // because none is above 0xFFFF.
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            out.writeShort ((short) *p); // every character here is in the BMP
        juce::MemoryBlock bytes = out.getMemoryBlock();
        if (bigEndian)
            for (size_t i = 0; i + 1 < bytes.getSize(); i += 2)
                std::swap (bytes[i], bytes[i + 1]);
        return bytes;
    };

    // The three-byte UTF-8 mark, followed by the text's UTF-8 bytes.
    juce::MemoryBlock utf8 ("\xef\xbb\xbf", 3);
    utf8.append (text.toRawUTF8(), text.getNumBytesAsUTF8());

    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "UTF-8", utf8 }, { "UTF-16 little-endian", utf16 (false) }, { "UTF-16 big-endian", utf16 (true) }
    };

    for (const auto& [what, bytes] : files)
    {
        SCOPED_TRACE (what);
        // Reset to 0 each round so that reading -5 proves this encoding was loaded, not the
        // previous one.
        processor.setValue (TamberParameterIds::slots[0].gain, 0.0f);
        ASSERT_TRUE (presetFile ("Marked").replaceWithData (bytes.getData(), bytes.getSize()));

        manager->loadPreset ("Marked");

        EXPECT_FLOAT_EQ (processor.getValue (TamberParameterIds::slots[0].gain), -5.0f);
        // The non-ASCII file name in the cabinet path must survive decoding from each encoding.
        EXPECT_EQ (processor.parameters.state["cabinet1File"].toString(), juce::String::fromUTF8 ("/irs/K\xc3\xb6ln.wav"));
        EXPECT_EQ (manager->getCurrentPreset(), "Marked");
    }
}

//==============================================================================
TEST_F (PresetManagerTest, ASaveThatCannotBeWrittenChangesNothingAndSaysWhy)
{
    using Result = PresetManager::SaveResult;

    const struct
    {
        const char* what;
        std::function<void()> breakIt; // what keeps the write from happening
        Result expected;
    } cases[] = {
        { "the data folder's path is a regular file",
          [] { dataFolder.deleteRecursively() && dataFolder.replaceWithText ("not a folder"); }, Result::folderNotWritable },
        { "the data folder is gone", [] { dataFolder.deleteRecursively(); }, Result::folderNotWritable },
        { "the disk is full (the file-size limit)", [] {}, Result::noSpace },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dataFolder.deleteRecursively();
        // The first case leaves a regular file at the folder's path, which deleteRecursively alone
        // does not cover for the next round.
        dataFolder.deleteFile();
        ASSERT_TRUE (dataFolder.createDirectory().wasOk());

        processor.setValue (TamberParameterIds::slots[0].gain, -10.0f);
        ASSERT_EQ (manager->savePreset ("Before"), Result::saved);
        const auto savedBefore = presetFile ("Before").loadFileAsString();
        // An unsaved change, so the state check below shows a failed save touches neither
        // parameters nor the presetName in the tree.
        processor.setValue (TamberParameterIds::slots[0].gain, -20.0f);
        const auto stateBefore = processor.parameters.copyState();

        c.breakIt();

        // Both replacing an existing preset and writing a new one must fail the same way.
        for (auto name : { "Before", "New" })
        {
            SCOPED_TRACE (name);
            Result result;

            {
                // The limit is scoped to the save call only; RLIM_INFINITY leaves the other cases
                // unrestricted.
                const ScopedFileSizeLimit limit (c.expected == Result::noSpace ? 64 : RLIM_INFINITY);
                result = manager->savePreset (name);
            }

            EXPECT_EQ (result, c.expected);
            EXPECT_EQ (manager->getCurrentPreset(), "Before");
            EXPECT_TRUE (processor.parameters.copyState().isEquivalentTo (stateBefore));
        }

        // The first two cases leave no folder, so the file checks only apply to the size-limit
        // case.
        if (dataFolder.isDirectory())
        {
            // The old preset whole, nothing new, no temporary file left.
            EXPECT_EQ (presetFile ("Before").loadFileAsString(), savedBefore);
            // folderContent includes hidden files, so this also proves no temporary file stayed
            // behind.
            EXPECT_EQ (folderContent(), juce::StringArray ("Before.preset"));
            EXPECT_EQ (manager->getAllPresets(), juce::StringArray ("Before"));
        }
    }

    dataFolder.deleteFile();
}

TEST_F (PresetManagerTest, NamesKeepEveryDotAndMustLeaveRoomForTheTemporaryFile)
{
    using Result = PresetManager::SaveResult;

    const auto longest = PresetManager::longestNameBytes();
    const auto repeated = [] (const char* piece, int times) {
        juce::String text;
        for (int i = 0; i < times; ++i)
            text << juce::String::fromUTF8 (piece);
        return text;
    };

    const struct
    {
        juce::String name;
        Result expected;
    } cases[] = {
        { "Clean", Result::saved },
        { "Clean.v2", Result::saved },
        { "Lead.v1", Result::saved },
        { "Lead.v1.2", Result::saved },
        { repeated ("a", longest), Result::saved },
        { repeated ("a", longest + 1), Result::nameTooLong },
        // File systems allow 255 bytes per name: each of these leaves room
        // for ".preset" but not for a temporary file beside it.
        { repeated ("b", 236), Result::saved },
        { repeated ("c", 248), Result::nameTooLong },
        { repeated ("d", 300), Result::nameTooLong },
        { repeated ("\xc3\xa9", 118), Result::saved },       // 236 bytes
        { repeated ("\xc3\xa9", 120), Result::nameTooLong }, // 240 bytes
        { "", Result::noName },
        { "../Escape", Result::nameNotAllowed },
    };

    // Several cases below assume at least 236 bytes are accepted; a smaller limit would make them
    // contradict each other.
    ASSERT_GE (longest, 236);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name.getNumBytesAsUTF8()) + " bytes: " + c.name.substring (0, 20));
        // Resets the current name to "Before" each round so a refused save can be seen to keep it.
        manager->savePreset ("Before");
        // A gain distinct per name so a later load identifies which file it read; the length is in
        // characters, so "Clean" gives 0.05 and 118 two-byte characters give 1.18.
        const auto gain = (float) c.name.length() / 100.0f;
        processor.setValue (TamberParameterIds::slots[0].gain, gain);

        EXPECT_EQ (manager->savePreset (c.name), c.expected);

        if (c.expected == Result::saved)
        {
            EXPECT_EQ (manager->getCurrentPreset(), c.name);
            EXPECT_TRUE (manager->getAllPresets().contains (c.name));

            // Moves the gain away before loading, so the check after the load shows the file
            // restored it.
            processor.setValue (TamberParameterIds::slots[0].gain, 11.0f);
            manager->loadPreset (c.name);
            EXPECT_NEAR (processor.getValue (TamberParameterIds::slots[0].gain), gain, 1.0e-4f);
        }
        else
        {
            EXPECT_EQ (manager->getCurrentPreset(), "Before");
        }
    }

    // Each name its own file: none replaced another.
    EXPECT_EQ (sorted (manager->getAllPresets()),
               sorted ({ "Before", "Clean", "Clean.v2", "Lead.v1", "Lead.v1.2", repeated ("a", longest), repeated ("b", 236),
                         repeated ("\xc3\xa9", 118) }));
    const auto clean = juce::parseXML (presetFile ("Clean"));
    ASSERT_NE (clean, nullptr);
    EXPECT_NEAR (clean->getChildByAttribute ("id", TamberParameterIds::slots[0].gain)->getDoubleAttribute ("value"), 0.05, 1.0e-4);
}

TEST_F (PresetManagerTest, AKilledSaveLeavesNothingInTheListAndIsClearedAwayAtTheNextStart)
{
    processor.setValue (TamberParameterIds::slots[0].gain, 6.0f);
    ASSERT_EQ (manager->savePreset ("Lead"), PresetManager::SaveResult::saved);
    const auto savedLead = presetFile ("Lead").loadFileAsString();
    processor.setValue (TamberParameterIds::slots[0].gain, -6.0f);

    // A save killed half-way: the file-size limit with its signal in force
    // ends the process at its first write.
    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // Restores the default action for SIGXFSZ, which ends the process, in case it was being
        // ignored.
        std::signal (SIGXFSZ, SIG_DFL);
        // A zero file-size limit makes the first byte written raise SIGXFSZ.
        const rlimit nothing { 0, 0 };
        setrlimit (RLIMIT_FSIZE, &nothing);
        manager->savePreset ("Lead");
        // Reached only if the save wrote nothing; the status check below then fails.
        _exit (0);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    // The process must have died of the signal, proving the save was cut off mid-write.
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ) << "the save was not killed";

    // What earlier versions of the product left in the same way: the name
    // with "_temp" and hexadecimal digits. Told from a user's preset by what
    // it holds: nothing, or a preset saved under the name without the suffix.
    const auto anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    // Holds a preset stored under "Lead", the name without the suffix, so it counts as a leftover;
    // "Clean_tempa" is empty and counts too, while "Song_tempfade" stores its own name and is a
    // user's preset.
    writePresetFile (presetFile ("Lead_temp1b7b3bf8"), 1.0f, "Lead");
    ASSERT_TRUE (presetFile ("Clean_tempa").create().wasOk());
    writePresetFile (presetFile ("Song_tempfade"), 2.0f, "Song_tempfade");

    // Backdated an hour so they count as old; "Other_temp2c" below is just created and must
    // survive.
    for (auto name : { "Lead_temp1b7b3bf8", "Clean_tempa", "Song_tempfade" })
        ASSERT_TRUE (presetFile (name).setLastModificationTime (anHourAgo));

    // Saves in progress in other instances: this version's writer holds a
    // lock; an earlier version's file is being written only now.
    ASSERT_TRUE (presetFile ("Other_temp2c").create().wasOk());
    const auto inProgress = dataFolder.getChildFile (".Other.preset.tmpAbC123");
    const auto inProgressFd = ::open (inProgress.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE (inProgressFd, 0);
    // An exclusive lock held by this process marks the hidden file as a save still running
    // elsewhere.
    ASSERT_EQ (::flock (inProgressFd, LOCK_EX), 0);

    const auto expectedList = juce::StringArray ("Lead", "Song_tempfade");
    // Even before any cleanup the list shows no leftovers, and the real "Lead" is intact despite
    // the killed save.
    EXPECT_EQ (sorted (manager->getAllPresets()), expectedList);
    EXPECT_EQ (presetFile ("Lead").loadFileAsString(), savedLead);
    EXPECT_GT (folderContent().size(), 3); // the leftovers are still there

    // The next start clears away what the killed saves left, and only that.
    manager.reset();
    // A new manager on the same tree stands for the next start, whose construction does the
    // clearing.
    manager = std::make_unique<PresetManager> (processor.parameters, processor.stateLock);

    // Left: the locked file, the real presets and the fresh legacy file; gone: the killed save's
    // file and the two old legacy leftovers.
    EXPECT_EQ (folderContent(),
               juce::StringArray (".Other.preset.tmpAbC123", "Lead.preset", "Other_temp2c.preset", "Song_tempfade.preset"));
    EXPECT_EQ (sorted (manager->getAllPresets()), expectedList);
    ::close (inProgressFd);
}

TEST_F (PresetManagerTest, FileNamesThatAreNotUtf8AreLeftOutOfTheList)
{
    manager->savePreset ("Lead");

    // A Latin-1 "café.preset", as copied from an older system.
    const auto latin1 = dataFolder.getFullPathName().toStdString() + "/caf\xe9.preset";
    const auto fd = ::open (latin1.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE (fd, 0);
    ::close (fd);

    // The undecodable name is not listed, while "Lead" still is.
    EXPECT_EQ (manager->getAllPresets(), juce::StringArray ("Lead"));
    ::unlink (latin1.c_str());
}
