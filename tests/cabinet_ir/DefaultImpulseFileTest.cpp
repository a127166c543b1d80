// The embedded default impulse file, read as bytes and as audio.
#include "CabinetIrTestSupport.h"

#include <CabinetData.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <string>

using namespace cabinet_ir_test;

namespace
{
// The whole file's byte count; the RIFF size field at offset 4 holds this minus 8, the bytes taken
// by the "RIFF" tag and that field itself, so 4963 - 8 = 4955.
constexpr int fileBytes = 4963;
constexpr int wavRate = 48000;
// At 3 bytes per mono 24-bit frame, 1399 frames fill exactly the 4197-byte data chunk listed
// below.
constexpr int wavFrames = 1399;
constexpr int wavBits = 24;

juce::MemoryBlock embeddedWav()
{
    return { CabinetData::Halvorn_Default_Cab_wav, (size_t) CabinetData::Halvorn_Default_Cab_wavSize };
}

std::uint32_t readU32 (const juce::MemoryBlock& b, size_t at)
{
    return (std::uint32_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + at);
}

std::uint16_t readU16 (const juce::MemoryBlock& b, size_t at)
{
    return juce::ByteOrder::littleEndianShort (static_cast<const char*> (b.getData()) + at);
}
} // namespace

TEST (DefaultImpulseFile, ChunksAreLaidOutAsTheProductDescribesThem)
{
    const auto wav = embeddedWav();
    ASSERT_EQ ((int) wav.getSize(), fileBytes);
    ASSERT_EQ (wav.toString().substring (0, 4), "RIFF");
    EXPECT_EQ (readU32 (wav, 4), (std::uint32_t) fileBytes - 8);
    EXPECT_EQ (juce::String (static_cast<const char*> (wav.getData()) + 8, 4), "WAVE");

    struct Chunk
    {
        const char* id;
        std::uint32_t size;
    };

    // The chunks in the order they must follow the 12-byte RIFF/WAVE header, each with the size
    // its own header declares.
    const Chunk expected[] = { { "JUNK", 28 }, { "fmt ", 16 }, { "data", 4197 }, { "cue ", 28 }, { "LIST", 30 }, { "bext", 603 } };

    size_t at = 12;
    size_t fmtAt = 0;

    for (const auto& chunk : expected)
    {
        ASSERT_LE (at + 8, wav.getSize()) << "file ends before " << chunk.id;
        EXPECT_EQ (juce::String (static_cast<const char*> (wav.getData()) + at, 4), chunk.id);
        EXPECT_EQ (readU32 (wav, at + 4), chunk.size) << chunk.id;

        if (std::string (chunk.id) == "fmt ")
            fmtAt = at + 8;

        // Each step skips the 8-byte id and size plus the body, rounded up to even. From 12: JUNK
        // ends at 48, fmt at 72, data (4197, odd) at 4278, cue at 4314, LIST at 4352, bext (603,
        // odd) at 4964.
        at += 8 + chunk.size + (chunk.size % 2); // odd chunks are padded ...
    }

    // The walk ends one byte past the file: 4964 - 1 = 4963, the file size, so bext carries no pad
    // byte.
    EXPECT_EQ (at - 1, wav.getSize()) << "... except the last one";

    ASSERT_NE (fmtAt, 0u);
    EXPECT_EQ (readU16 (wav, fmtAt), 1);     // integer PCM
    EXPECT_EQ (readU16 (wav, fmtAt + 2), 1); // mono
    EXPECT_EQ (readU32 (wav, fmtAt + 4), (std::uint32_t) wavRate);
    // 48000 frames per second times the 3-byte block.
    EXPECT_EQ (readU32 (wav, fmtAt + 8), 144000u); // bytes per second
    // One frame: 1 channel times 3 bytes.
    EXPECT_EQ (readU16 (wav, fmtAt + 12), 3);      // block align
    EXPECT_EQ (readU16 (wav, fmtAt + 14), wavBits);
}

TEST (DefaultImpulseFile, ReadsAsAShortFullScaleCabinetResponse)
{
    juce::WavAudioFormat format;
    // The reader takes ownership of the stream (true), and the stream reads the embedded bytes in
    // place instead of copying them (false).
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (CabinetData::Halvorn_Default_Cab_wav,
                                                             (size_t) CabinetData::Halvorn_Default_Cab_wavSize, false),
                                true));
    ASSERT_NE (reader, nullptr);

    EXPECT_EQ (reader->sampleRate, (double) wavRate);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, (unsigned) wavBits);
    ASSERT_EQ (reader->lengthInSamples, (juce::int64) wavFrames);

    // The marker points at the response's onset.
    EXPECT_EQ (reader->metadataValues["NumCuePoints"], "1");
    EXPECT_EQ (reader->metadataValues["Cue0Offset"], "1");

    juce::AudioBuffer<float> audio (1, wavFrames);
    // Fills channel 0 from the reader's left channel, the only one a mono file has.
    ASSERT_TRUE (reader->read (&audio, 0, wavFrames, 0, true, false));

    const Response samples (audio.getReadPointer (0), audio.getReadPointer (0) + wavFrames);
    const float peak = audio.getMagnitude (0, 0, wavFrames);
    // The tolerance is two steps of a 24-bit sample, 2 / 2^23, so the largest magnitude lies
    // within two codes of 1.0.
    EXPECT_NEAR (peak, 1.0f, 2.0f / 8388608.0f) << "normalised to 24-bit full scale";

    int onset = 0;

    // The onset is the first sample above 1% of the peak; with the cue at offset 1, it may sit at
    // most two frames in.
    while (onset < wavFrames && std::abs (samples[(size_t) onset]) <= 0.01f * peak)
        ++onset;

    EXPECT_LE (onset, 2);

    // It has died away by the end instead of stopping abruptly.
    constexpr int lastFrames = 48; // 1 ms
    EXPECT_LT (audio.getMagnitude (0, wavFrames - lastFrames, lastFrames), 0.01f * peak);

    // The same speaker as the grid: low-mids well above the deep bass, and the
    // top octave far below the presence band.
    const PowerSpectrum spectrum (samples, (double) wavRate);
    EXPECT_GT (spectrum.bandDb (150.0, 300.0) - spectrum.bandDb (30.0, 50.0), 10.0);
    EXPECT_GT (spectrum.bandDb (1000.0, 4000.0) - spectrum.bandDb (12000.0, 20000.0), 15.0);
}
