// The generator behind the embedded responses: no clock, no unseeded noise,
// and a failure it cannot recover from is reported as one.
#include <CabinetData.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
constexpr int generatorTimeoutMs = 120000;

// A generator that cannot be started leaves finished false, so the tests' ASSERT_TRUE on finished
// reports a failed start.
struct RunResult
{
    bool finished = false;
    juce::uint32 exitCode = 0;
};

RunResult runGenerator (const juce::File& folder)
{
    juce::ChildProcess process;
    RunResult result;

    // The generator gets the output folder as its one argument; the folder is not checked or
    // created here.
    if (! process.start (juce::StringArray { CABINET_IR_GENERATOR, folder.getFullPathName() }))
        return result;

    process.readAllProcessOutput(); // drains the pipe; returns when the program ends
    // Reached once the output is drained, so this wait rarely runs long; exitCode is meaningful
    // only when finished is true.
    result.finished = process.waitForProcessToFinish (generatorTimeoutMs);
    result.exitCode = process.getExitCode();
    return result;
}

struct ScopedFolder
{
    // Each construction picks a fresh name, so two folders made in one test never share files.
    ScopedFolder() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("cabinet_ir", ""))
    {
        folder.createDirectory();
    }

    // The destructor runs even when an ASSERT leaves the test early, so no run leaves its folder
    // behind.
    ~ScopedFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

struct Shipped
{
    const char* fileName;
    const char* data;
    int size;
};

// File names the generator writes, paired with the bytes embedded in the build; each is compared
// byte for byte.
const Shipped shipped[] = {
    { "processedImpulseData", CabinetData::processedImpulseData, CabinetData::processedImpulseDataSize },
    { "rawImpulseData", CabinetData::rawImpulseData, CabinetData::rawImpulseDataSize },
    { "Halvorn_Default_Cab.wav", CabinetData::Halvorn_Default_Cab_wav, CabinetData::Halvorn_Default_Cab_wavSize },
};
} // namespace

TEST (CabinetIrGenerator, TwoRunsWriteExactlyTheBytesThatShip)
{
    const ScopedFolder first, second;

    for (const auto* run : { &first, &second })
    {
        const auto result = runGenerator (run->folder);
        ASSERT_TRUE (result.finished);
        ASSERT_EQ (result.exitCode, 0u);
    }

    for (const auto& file : shipped)
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (first.folder.getChildFile (file.fileName).loadFileAsData (a)) << file.fileName;
        ASSERT_TRUE (second.folder.getChildFile (file.fileName).loadFileAsData (b)) << file.fileName;

        EXPECT_TRUE (a == b) << file.fileName << " differs between two runs";
        EXPECT_TRUE (a == juce::MemoryBlock (file.data, (size_t) file.size)) << file.fileName << " differs from the embedded copy";
    }
}

TEST (CabinetIrGenerator, AnUnwritableFolderIsAFailureAndLeavesNoFiles)
{
    const ScopedFolder scratch;
    // The scratch folder exists but this child does not, so the generator must neither create it
    // nor write beside it.
    const auto missing = scratch.folder.getChildFile ("does-not-exist");

    const auto result = runGenerator (missing);
    ASSERT_TRUE (result.finished);
    EXPECT_NE (result.exitCode, 0u);
    EXPECT_FALSE (missing.exists());
    // Zero children shows that a failed run left nothing in the parent folder either.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
