// The slots' impulse files: which file each custom convolution plays, told
// apart by where a file puts its single impulse.
#include "ProcessorRig.h"

#include <CabinetData.h>
#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace ProcessorTest;

namespace
{
constexpr double rate = 96000.0;
constexpr int probeLength = 512;

/** Both slots on "Custom IR", slot 1 to the left and slot 2 to the right. */
Rig& splitCustomSlots (Rig& rig)
{
    rig.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);
    rig.setParameter (TamberParameterIds::slots[1].impulse, 1.0f);
    rig.setParameter (TamberParameterIds::slots[0].pan, -1.0f);
    rig.setParameter (TamberParameterIds::slots[1].pan, 1.0f);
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
        fixtureFolder().getFullPathName(),                                   // a folder
        fixtureFolder().getChildFile ("no-such-file.wav").getFullPathName(), // missing
        {},                                                                  // empty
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
    const std::pair<const char*, std::function<void()>> starts[] = {
        { "no data folder", [] { dataFolder.deleteRecursively(); } },
        // What a first start on a full disk left behind.
        { "an empty default file",
          [] { impulseFolder.createDirectory() && defaultImpulseFile.deleteFile() && defaultImpulseFile.create().wasOk(); } },
    };

    // The default file is a 48 kHz response; play it at its own rate.
    constexpr double defaultFileRate = 48000.0;
    const auto configure = [] (Rig& rig) {
        rig.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);
        rig.setParameter (TamberParameterIds::slots[1].active, 0.0f);
        rig.settle();
    };

    for (const auto& [what, prepare] : starts)
    {
        SCOPED_TRACE (what);
        prepare();

        Rig first (defaultFileRate, 512);
        configure (first);

        juce::MemoryBlock written;
        ASSERT_TRUE (defaultImpulseFile.loadFileAsData (written));
        EXPECT_EQ (written, juce::MemoryBlock (CabinetData::Halvorn_Default_Cab_wav, (size_t) CabinetData::Halvorn_Default_Cab_wavSize));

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
}

TEST (CustomResponse, FilesDeclaredAtRatesOutsideTheBoundAreRefused)
{
    struct Case
    {
        double fileRate;
        bool loads;
    };

    const Case cases[] = { { 7999.0, false }, { 8000.0, true }, { 384000.0, true }, { 384001.0, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileRate);
        Rig rig (rate, 512);
        splitCustomSlots (rig);
        const auto file2 = writeImpulseFile ("slot2.wav", rate, 20);
        rig.restoreFiles (writeImpulseFile ("slot1.wav", rate, 10), file2);
        ASSERT_EQ (heardDelays (rig), std::make_pair (10, 20));

        // An impulse at the very start, wherever resampling spreads it.
        rig.restoreFiles (writeImpulseFile ("rate.wav", c.fileRate, 0), file2);
        const auto delays = heardDelays (rig);
        EXPECT_EQ (delays.first != 10, c.loads) << "slot 1 onset " << delays.first;
        EXPECT_EQ (delays.second, 20);
    }
}

TEST (CustomResponse, AFileLongerThanTheBoundPlaysItsFirstSeconds)
{
    // At 8 kHz throughout, so nothing is resampled and the response stays short
    // in samples.
    constexpr double lowRate = 8000.0;
    constexpr int seconds = 3;
    constexpr size_t keptEcho = (size_t) (1.9 * lowRate), cutEcho = (size_t) (2.5 * lowRate);

    Signal response ((size_t) (seconds * lowRate), 0.0f);
    response[0] = 1.0f;
    response[keptEcho] = 0.5f;
    response[cutEcho] = 0.5f;

    Rig rig (lowRate, 512);
    rig.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);
    rig.setParameter (TamberParameterIds::slots[1].active, 0.0f);
    rig.restoreFiles (writeResponseFile ("three-seconds.wav", lowRate, response), {});
    rig.settle();

    std::vector<Signal> input { Signal (response.size(), 0.0f), Signal (response.size(), 0.0f) };
    input[0][0] = 1.0f;
    const auto heard = rig.render (input)[0];

    const auto direct = peakMagnitude (Signal (heard.begin(), heard.begin() + 16));
    const auto around = [&] (size_t index) { return peakMagnitude (Signal (heard.begin() + (long) index - 8, heard.begin() + (long) index + 16)); };

    ASSERT_GT (direct, 0.0f);
    EXPECT_NEAR (around (keptEcho) / direct, 0.5f, 0.05f);
    EXPECT_LT (around (cutEcho) / direct, 1.0e-3f);
}
