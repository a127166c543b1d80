#include <TamberConstants.h>
#include <CabinetData.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

TEST (TamberConstants, FoldersHangOffTheProfileFolderOneComponentAtATime)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto sep = juce::File::getSeparatorString();

    EXPECT_EQ (dataFolder.getFullPathName(), home.getFullPathName() + sep + "Halvorn" + sep + "Tamber Stack 88 - Core");
    EXPECT_EQ (impulseFolder.getFullPathName(), dataFolder.getFullPathName() + sep + "IR Folder");
    EXPECT_EQ (defaultImpulseFile.getFullPathName(), impulseFolder.getFullPathName() + sep + "Halvorn Default IR.wav");
    EXPECT_FALSE (dataFolder.getFullPathName().contains ("\\"));

    EXPECT_EQ (presetExtension, "preset");
    EXPECT_EQ (impulseChoices.size() - 1, impulseChoices.indexOf ("Custom IR"));
    EXPECT_EQ (impulseChoices[0], "Tamber 88");
}

TEST (TamberConstants, DefaultImpulseFileIsRecreatedButNeverOverwritten)
{
    const juce::MemoryBlock embedded (CabinetData::Halvorn_Default_Cab_wav, (size_t) CabinetData::Halvorn_Default_Cab_wavSize);

    // A missing data folder is recreated with its "IR Folder" and the file.
    dataFolder.deleteRecursively();
    writeDefaultImpulseFileIfMissing();
    juce::MemoryBlock written;
    ASSERT_TRUE (defaultImpulseFile.loadFileAsData (written));
    EXPECT_EQ (written, embedded);

    // A replacement the user put there stays.
    ASSERT_TRUE (defaultImpulseFile.replaceWithText ("not the default"));
    writeDefaultImpulseFileIfMissing();
    EXPECT_EQ (defaultImpulseFile.loadFileAsString(), "not the default");

    ASSERT_TRUE (defaultImpulseFile.deleteFile());
    writeDefaultImpulseFileIfMissing();
    juce::MemoryBlock rewritten;
    ASSERT_TRUE (defaultImpulseFile.loadFileAsData (rewritten));
    EXPECT_EQ (rewritten, embedded);
}

TEST (TamberConstants, DefaultImpulseFileIsAWaveTheAudioReaderAccepts)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto stream = std::make_unique<juce::MemoryInputStream> (CabinetData::Halvorn_Default_Cab_wav,
                                                             (size_t) CabinetData::Halvorn_Default_Cab_wavSize, false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 1399);
}
