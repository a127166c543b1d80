// Impulse files no cabinet slot can use as they are: whatever a user drops into
// the impulse folder, or a preset or saved state names. Each file is handed to
// slot 1 in a child process of its own, under a time and a memory limit; the
// program must live on, its output stay finite and the slot keep the response
// it had (or, for a file that is merely too long, play the part it keeps).
#include "ProcessorRig.h"

#include <GuardedRun.h>
#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace ProcessorTest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int probeLength = 1024;

/** Where the good files put their impulse: slot 1 before the bad file comes,
    and slot 2 all along. */
constexpr int previousDelay = 10;
constexpr int slot2Delay = 20;

/** Where the impulse sits in the bad files that hold one. */
constexpr int ownDelay = 30;

/** Generous for a load that takes milliseconds; short enough to keep a hang cheap. */
constexpr int caseTimeLimitMs = 15000;

/** A WAV header as it claims to be; each field may lie. */
struct WaveHeader
{
    juce::uint16 formatTag = 1; // 1 integer PCM, 3 IEEE float
    juce::uint16 channels = 1;
    juce::uint32 sampleRate = (juce::uint32) rate;
    juce::uint16 bits = 16;
    juce::uint32 dataBytes = 0; // what the data chunk says it holds
};

juce::MemoryBlock waveBytes (const WaveHeader& header, const void* data = nullptr, size_t size = 0)
{
    const auto blockAlign = (juce::uint16) (header.channels * header.bits / 8);
    constexpr juce::uint32 fmtChunkBytes = 16;
    constexpr juce::uint32 headerBytesAfterRiffSize = 4 + 8 + fmtChunkBytes + 8;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (headerBytesAfterRiffSize + header.dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt ((int) fmtChunkBytes);
    out.writeShort ((short) header.formatTag);
    out.writeShort ((short) header.channels);
    out.writeInt ((int) header.sampleRate);
    out.writeInt ((int) (header.sampleRate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) header.bits);
    out.write ("data", 4);
    out.writeInt ((int) header.dataBytes);

    if (data != nullptr)
        out.write (data, size);

    return out.getMemoryBlock();
}

/** 16-bit mono samples: silence with one full-scale impulse. */
juce::MemoryBlock pcm16Impulse (int frames, int delay)
{
    std::vector<juce::int16> samples ((size_t) frames, 0);
    samples[(size_t) delay] = 32767;
    return { samples.data(), samples.size() * sizeof (juce::int16) };
}

juce::File folder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("bad-impulse-files");
}

juce::File save (const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto file = folder().getChildFile (name);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::File fifo()
{
    auto file = folder().getChildFile ("fifo.wav");
    ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
    return file;
}

juce::File headerOnly (const juce::String& name, juce::uint16 bits, juce::uint32 claimedDataBytes)
{
    WaveHeader header;
    header.bits = bits;
    header.dataBytes = claimedDataBytes;
    return save (name, waveBytes (header));
}

/** A header claiming 2 GB in front of a short response: a recording cut off. */
juce::File cutOffRecording()
{
    WaveHeader header;
    header.dataBytes = 0x7fffffff;
    const auto data = pcm16Impulse (256, ownDelay);
    return save ("cut-off.wav", waveBytes (header, data.getData(), data.getSize()));
}

juce::File declaredRate (const juce::String& name, juce::uint32 sampleRate)
{
    constexpr int frames = 1000;
    WaveHeader header;
    header.sampleRate = sampleRate;
    header.dataBytes = frames * sizeof (juce::int16);
    const auto data = pcm16Impulse (frames, ownDelay);
    return save (name, waveBytes (header, data.getData(), data.getSize()));
}

/** Ten minutes of 16-bit audio, the impulse at the start and silence after it;
    the silence is left to the file system (a sparse file), so it costs no time. */
juce::File tenMinutes()
{
    constexpr juce::uint32 frames = 10 * 60 * (juce::uint32) rate;
    WaveHeader header;
    header.dataBytes = frames * sizeof (juce::int16);
    const auto data = pcm16Impulse (ownDelay + 1, ownDelay);
    auto file = save ("ten-minutes.wav", waveBytes (header, data.getData(), data.getSize()));
    const auto headerBytes = (off_t) waveBytes (header).getSize();
    const auto resized = ::truncate (file.getFullPathName().toRawUTF8(), headerBytes + (off_t) header.dataBytes);
    jassert (resized == 0);
    juce::ignoreUnused (resized);
    return file;
}

/** A 32-bit float response with one sample that is not a number. */
juce::File floatWith (const juce::String& name, float badSample)
{
    std::vector<float> samples (256, 0.0f);
    samples[(size_t) ownDelay] = 1.0f;
    samples[100] = badSample;

    WaveHeader header;
    header.formatTag = 3;
    header.bits = 32;
    header.dataBytes = (juce::uint32) (samples.size() * sizeof (float));
    return save (name, waveBytes (header, samples.data(), header.dataBytes));
}

juce::File truncatedHeader()
{
    const auto whole = declaredRate ("whole.wav", (juce::uint32) rate);
    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);
    bytes.setSize (20);
    return save ("truncated.wav", bytes);
}

juce::File randomBytes()
{
    std::mt19937 generator (13);
    juce::MemoryBlock bytes (4096);

    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) (generator() & 0xff);

    return save ("random.wav", bytes);
}

juce::File text()
{
    const juce::String words = "This is a list of my favourite cabinets, not a sound.\n";
    return save ("text.wav", { words.toRawUTF8(), words.getNumBytesAsUTF8() });
}

juce::File withHeader (const juce::String& name, WaveHeader header)
{
    constexpr int frames = 256;
    header.dataBytes = frames * sizeof (juce::int16);
    const auto data = pcm16Impulse (frames, ownDelay);
    return save (name, waveBytes (header, data.getData(), data.getSize()));
}

/** Frames of 4000 channels: wider than any reader's working buffer. */
juce::File wideFrames()
{
    constexpr juce::uint16 channels = 4000;
    constexpr int frames = 2;
    std::vector<juce::int16> samples ((size_t) channels * frames, 0);
    samples[0] = 32767;

    WaveHeader header;
    header.channels = channels;
    header.dataBytes = (juce::uint32) (samples.size() * sizeof (juce::int16));
    return save ("channels.wav", waveBytes (header, samples.data(), header.dataBytes));
}

WaveHeader header (juce::uint16 formatTag, juce::uint16 channels, juce::uint32 sampleRate, juce::uint16 bits)
{
    return { formatTag, channels, sampleRate, bits, 0 };
}

//==============================================================================
struct Case
{
    const char* name;
    std::function<juce::File()> make;
    int heardDelay; // where slot 1's impulse lands afterwards
};

/** What each case must leave behind, checked in the child. */
struct Checks
{
    std::string failures;

    void expect (bool holds, const std::string& what)
    {
        if (! holds)
            failures += what + "; ";
    }
};

bool allFinite (const std::vector<Signal>& channels)
{
    for (const auto& channel : channels)
        for (auto v : channel)
            if (! std::isfinite (v))
                return false;

    return true;
}

/** Both slots on "Custom IR", slot 1 on the left, slot 2 on the right; an
    impulse on the input, heard after every queued response is installed. */
std::vector<Signal> heard (Rig& rig)
{
    rig.settle();
    std::vector<Signal> input { Signal (probeLength, 0.0f), Signal (probeLength, 0.0f) };
    input[0][0] = 1.0f;
    return rig.render (input);
}

std::string loadInSlot1 (const juce::File& badFile, int expectedDelay)
{
    Checks checks;
    Rig rig (rate, blockSize);
    rig.setParameter (TamberParameterIds::slots[0].impulse, 1.0f);
    rig.setParameter (TamberParameterIds::slots[1].impulse, 1.0f);
    rig.setParameter (TamberParameterIds::slots[0].pan, -1.0f);
    rig.setParameter (TamberParameterIds::slots[1].pan, 1.0f);

    const auto slot2File = writeImpulseFile ("slot2.wav", rate, slot2Delay);
    rig.restoreFiles (writeImpulseFile ("slot1.wav", rate, previousDelay), slot2File);
    const auto before = heard (rig);
    checks.expect (onsetIndex (before[0]) == previousDelay && onsetIndex (before[1]) == slot2Delay,
                   "the good files do not play as set up");

    // As a preset load or a state restore names it.
    rig.restoreFilePaths (badFile.getFullPathName(), slot2File.getFullPathName());
    const auto after = heard (rig);

    checks.expect (allFinite (after), "output not finite");
    checks.expect (onsetIndex (after[0]) == expectedDelay,
                   "slot 1 plays an impulse at " + std::to_string (onsetIndex (after[0])));
    checks.expect (onsetIndex (after[1]) == slot2Delay, "slot 2 changed");

    if (expectedDelay == previousDelay)
        checks.expect (maxDifference (after[0], before[0]) < 1.0e-6f, "slot 1 sounds different from before");

    return checks.failures;
}
} // namespace

TEST (BadInput, ImpulseFilesLeaveTheSlotPlayable)
{
    folder().deleteRecursively();
    ASSERT_TRUE (folder().createDirectory());

    const Case cases[] = {
        { "not a regular file (FIFO)", fifo, previousDelay },
        { "16-bit header claiming 0x7fffffff bytes, no data",
          [] { return headerOnly ("claims-2g.wav", 16, 0x7fffffff); }, previousDelay },
        { "16-bit header claiming 0xfffffff0 bytes, no data",
          [] { return headerOnly ("claims-4g-16.wav", 16, 0xfffffff0); }, previousDelay },
        { "8-bit header claiming 0xfffffff0 bytes, no data",
          [] { return headerOnly ("claims-4g-8.wav", 8, 0xfffffff0); }, previousDelay },
        { "header claiming 2 GB in front of 256 frames", cutOffRecording, ownDelay },
        { "declared at 1 Hz", [] { return declaredRate ("1hz.wav", 1); }, previousDelay },
        { "ten minutes long (cut to its start)", tenMinutes, ownDelay },
        { "float with a NaN sample",
          [] { return floatWith ("nan.wav", std::numeric_limits<float>::quiet_NaN()); }, previousDelay },
        { "float with an infinite sample",
          [] { return floatWith ("inf.wav", std::numeric_limits<float>::infinity()); }, previousDelay },
        { "truncated header", truncatedHeader, previousDelay },
        { "random bytes", randomBytes, previousDelay },
        { "text", text, previousDelay },
        { "rate 0", [] { return withHeader ("rate-0.wav", header (1, 1, 0, 16)); }, previousDelay },
        { "bits 0", [] { return withHeader ("bits-0.wav", header (1, 1, (juce::uint32) rate, 0)); }, previousDelay },
        { "unknown format tag",
          [] { return withHeader ("tag.wav", header (0x1234, 1, (juce::uint32) rate, 16)); }, previousDelay },
        { "4000 channels", wideFrames, previousDelay },
    };

    TestSupport::GuardLimits limits;
    limits.timeLimitMs = caseTimeLimitMs;

    for (const auto& c : cases)
    {
        const auto file = c.make();
        const auto result = TestSupport::runGuarded ([&] { return loadInSlot1 (file, c.heardDelay); }, limits);
        EXPECT_TRUE (result.passed()) << c.name << ": " << result;
    }
}
