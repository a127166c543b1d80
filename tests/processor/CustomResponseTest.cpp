// The slots' impulse files: which file each custom convolution plays, told
// apart by where a file puts its single impulse.
#include "ProcessorRig.h"

#include <CabinetData.h>

#include <gtest/gtest.h>

using namespace ProcessorTest;

namespace
{
constexpr double rate = 96000.0;
constexpr int probeLength = 512;

/** Both slots on "Custom IR", slot 1 to the left and slot 2 to the right. */
Rig& splitCustomSlots (Rig& rig)
{
    rig.setParameter ("cab1_impulse", 1.0f);
    rig.setParameter ("cab2_impulse", 1.0f);
    rig.setParameter ("cab1_pan", -1.0f);
    rig.setParameter ("cab2_pan", 1.0f);
    return rig;
}

/** Where each slot's impulse lands: {left peak, right peak}. */
std::pair<int, int> heardDelays (Rig& rig)
{
    rig.settle();
    std::vector<Signal> input { Signal (probeLength, 0.0f), Signal (probeLength, 0.0f) };
    input[0][0] = 1.0f;
    const auto out = rig.render (input);
    return { onsetIndex (out[0]), onsetIndex (out[1]) };
}
} // namespace

TEST (CustomResponse, WritingTheSecondSlotsFileReloadsBothSlotsFiles)
{
    Rig rig (rate, 512);
    splitCustomSlots (rig);
    const auto file1 = writeImpulseFile ("slot1.wav", rate, 10);
    rig.restoreFiles (file1, writeImpulseFile ("slot2.wav", rate, 20));
    ASSERT_EQ (heardDelays (rig), std::make_pair (10, 20));

    // Slot 1's file changes on disk, unnoticed until something asks for it again.
    writeImpulseFile ("slot1.wav", rate, 40);
    ASSERT_EQ (heardDelays (rig), std::make_pair (10, 20));

    // The editor's path: a property write, delivered on the message thread.
    rig.processor.parameters.state.setProperty (cabinet2FileProperty,
                                                writeImpulseFile ("slot2-new.wav", rate, 60).getFullPathName(), nullptr);

    EXPECT_TRUE (runMessagesUntil ([&] { return heardDelays (rig).second == 60; }, 10000));
    EXPECT_EQ (heardDelays (rig), std::make_pair (40, 60));
}

TEST (CustomResponse, PathsThatNameNoFileKeepThePreviousResponse)
{
    Rig rig (rate, 512);
    splitCustomSlots (rig);
    const auto file2 = writeImpulseFile ("slot2.wav", rate, 20);
    rig.restoreFiles (writeImpulseFile ("slot1.wav", rate, 10), file2);
    ASSERT_EQ (heardDelays (rig), std::make_pair (10, 20));

    const juce::String paths[] = {
        fixtureFolder().getFullPathName(),                                 // a folder
        fixtureFolder().getChildFile ("no-such-file.wav").getFullPathName(), // missing
        {},                                                                // empty
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        rig.restoreFilePaths (path, file2.getFullPathName());
        EXPECT_EQ (heardDelays (rig), std::make_pair (10, 20));
    }
}

TEST (CustomResponse, FirstStartWritesTheDefaultFileAndPlaysIt)
{
    // A first start: no data folder at all.
    dataFolder.deleteRecursively();
    ASSERT_FALSE (defaultImpulseFile.exists());

    // The default file is a 48 kHz response; play it at its own rate.
    constexpr double defaultFileRate = 48000.0;
    const auto configure = [] (Rig& rig)
    {
        rig.setParameter ("cab1_impulse", 1.0f);
        rig.setParameter ("cab2_active", 0.0f);
        rig.settle();
    };

    Rig first (defaultFileRate, 512);
    configure (first);

    juce::MemoryBlock written;
    ASSERT_TRUE (defaultImpulseFile.loadFileAsData (written));
    EXPECT_EQ (written, juce::MemoryBlock (CabinetData::Halvorn_Default_Cab_wav,
                                           (size_t) CabinetData::Halvorn_Default_Cab_wavSize));

    // A later start finds the file and binds it at construction.
    Rig later (defaultFileRate, 512);
    configure (later);

    constexpr size_t length = 8192;
    const auto input = noise (length, 31);
    const auto heardFirst = first.render ({ input, Signal (length, 0.0f) })[0];
    const auto heardLater = later.render ({ input, Signal (length, 0.0f) })[0];

    EXPECT_LT (maxDifference (heardFirst, heardLater), 1.0e-6f);

    // And it is the response, not the convolution's empty pass-through.
    auto dry = lowThenHighPass (input, defaultFileRate, 20000.0f, 20.0f);

    for (auto& v : dry)
        v *= makeUpGain;

    EXPECT_GT (maxDifference (heardFirst, dry), 0.1f * peakMagnitude (dry));
}
