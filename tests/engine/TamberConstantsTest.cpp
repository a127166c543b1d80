/*
 * Checks where the profile folders and the default impulse file sit, and how the impulse choice
 * list and the preset extension are laid out. It also checks when writeDefaultImpulseFileIfMissing
 * rewrites the default file from the embedded cabinet data and when it keeps what is there. A
 * write cut short by a file-size limit must leave nothing behind. These tests work on the real
 * folder under the user's home directory, so each one first puts it into the state it needs.
 */
#include <engine/TamberConstants.h>
#include <CabinetData.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <FileSizeLimit.h>

#include <gtest/gtest.h>

#include <functional>

using TestSupport::ScopedFileSizeLimit;

TEST (TamberConstants, FoldersHangOffTheProfileFolderOneComponentAtATime)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto sep = juce::File::getSeparatorString();

    EXPECT_EQ (dataFolder.getFullPathName(), home.getFullPathName() + sep + "Halvorn" + sep + "Tamber Stack 88 - Core");
    EXPECT_EQ (impulseFolder.getFullPathName(), dataFolder.getFullPathName() + sep + "IR Folder");
    EXPECT_EQ (defaultImpulseFile.getFullPathName(), impulseFolder.getFullPathName() + sep + "Halvorn Default IR.wav");
    EXPECT_FALSE (dataFolder.getFullPathName().contains ("\\"));

    EXPECT_EQ (presetExtension, "preset");
    // "Custom IR" has to be the last choice, and the built-in cabinet has to be the first.
    EXPECT_EQ (impulseChoices.size() - 1, impulseChoices.indexOf ("Custom IR"));
    EXPECT_EQ (impulseChoices[0], "Tamber 88");
}

TEST (TamberConstants, DefaultImpulseFileIsRecreatedOrRepairedButAReplacementIsKept)
{
    // The embedded bytes are what a rewritten file must hold exactly; their first half stands for
    // a write that stopped part way.
    const juce::MemoryBlock embedded (CabinetData::Halvorn_Default_Cab_wav, (size_t) CabinetData::Halvorn_Default_Cab_wavSize);
    const juce::MemoryBlock firstHalf (embedded.getData(), embedded.getSize() / 2);
    const juce::String replacement = "not the default";

    // `before` damages the file or folder in one particular way, and `isRewritten` is the return
    // value expected from the next call.
    const struct
    {
        const char* what;
        std::function<void()> before;
        bool isRewritten;
    } cases[] = {
        // A missing data folder is recreated with its "IR Folder" and the file.
        { "no data folder", [] { dataFolder.deleteRecursively(); }, true },
        { "no file", [] { defaultImpulseFile.deleteFile(); }, true },
        // What a write on a full disk left behind.
        { "an empty file", [] { defaultImpulseFile.deleteFile() && defaultImpulseFile.create().wasOk(); }, true },
        { "the first half of the file", [&] { defaultImpulseFile.replaceWithData (firstHalf.getData(), firstHalf.getSize()); }, true },
        // A replacement the user put there stays.
        { "a file of the user's", [&] { defaultImpulseFile.replaceWithText (replacement); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // This first call restores a complete default file, whatever the previous case left, so
        // each case starts from the same state.
        writeDefaultImpulseFileIfMissing();
        c.before();

        EXPECT_EQ (writeDefaultImpulseFileIfMissing(), c.isRewritten);

        juce::MemoryBlock written;
        ASSERT_TRUE (defaultImpulseFile.loadFileAsData (written));

        if (c.isRewritten)
            EXPECT_EQ (written, embedded);
        else
            EXPECT_EQ (written.toString(), replacement);

        // Written beside the file first and moved into place: nothing else is left there.
        EXPECT_EQ (impulseFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        // The file is removed after each case, so the next case's first call has to write it
        // again.
        defaultImpulseFile.deleteFile();
    }
}

TEST (TamberConstants, AFailedDefaultImpulseFileWriteLeavesNoFileAndIsDoneAgainNextTime)
{
    // With no folder at all, the limited write below has to create the folders and the file.
    dataFolder.deleteRecursively();

    {
        // The file-size limit stops the write part way, as a full disk does.
        const ScopedFileSizeLimit limit (1000);
        // Its return value is ignored here; only what it leaves on disk matters.
        writeDefaultImpulseFileIfMissing();
    }

    // The part-written file is gone, and so is the file it was being written to.
    EXPECT_FALSE (defaultImpulseFile.exists());
    EXPECT_EQ (impulseFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Once the limit is lifted, the next call reports a write and produces the full embedded size.
    EXPECT_TRUE (writeDefaultImpulseFileIfMissing());
    EXPECT_EQ (defaultImpulseFile.getSize(), (juce::int64) CabinetData::Halvorn_Default_Cab_wavSize);
}

TEST (TamberConstants, DefaultImpulseFileIsAWaveTheAudioReaderAccepts)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Passing false means the stream reads the embedded array directly instead of copying it.
    auto stream = std::make_unique<juce::MemoryInputStream> (CabinetData::Halvorn_Default_Cab_wav,
                                                             (size_t) CabinetData::Halvorn_Default_Cab_wavSize, false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 1399);
}
