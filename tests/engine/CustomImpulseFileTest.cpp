// The sample formats a custom impulse file may come in: each one JUCE's WAV
// reader decodes gives the response the file holds; the others are refused,
// not read as whatever the read buffer held before.
#include <engine/CustomImpulseFile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
constexpr juce::uint32 rate = 48000;
constexpr int frames = 64;
constexpr int impulseAt = 5;
constexpr double impulseValue = 0.5;

enum class Coding
{
    integer,
    floating
};

/** Mono WAV bytes of one impulse of impulseValue at impulseAt. Integer samples
    sit left-justified in whole bytes, as the format stores 12 or 20 bits. */
juce::MemoryBlock impulseWave (Coding coding, int bits)
{
    const int containerBytes = (bits + 7) / 8;
    juce::MemoryOutputStream data;

    for (int i = 0; i < frames; ++i)
    {
        const auto value = i == impulseAt ? impulseValue : 0.0;

        if (coding == Coding::floating && bits == 32)
        {
            data.writeFloat ((float) value);
        }
        else if (coding == Coding::floating)
        {
            data.writeDouble (value);
        }
        else if (bits == 8)
        {
            data.writeByte ((char) (128 + (int) (value * 127.0))); // unsigned, 128 is silence
        }
        else
        {
            // The value at full container width: the low bits a 12- or 20-bit
            // sample does not use are zero.
            const auto containerBits = containerBytes * 8;
            const auto full = (juce::int64) (value * (double) ((juce::int64) 1 << (containerBits - 1)));
            const auto stored = full & ~(((juce::int64) 1 << (containerBits - bits)) - 1);

            for (int b = 0; b < containerBytes; ++b)
                data.writeByte ((char) ((stored >> (8 * b)) & 0xff));
        }
    }

    const auto blockAlign = (juce::uint16) containerBytes;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (4 + 24 + 8 + data.getDataSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) (coding == Coding::floating ? 3 : 1));
    out.writeShort (1);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) data.getDataSize());
    out.write (data.getData(), data.getDataSize());
    return out.getMemoryBlock();
}

juce::File scratchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("custom-impulse-file-test");
    folder.createDirectory();
    return folder;
}

struct DepthCase
{
    const char* name;
    Coding coding;
    int bits;
    bool loads;
};
} // namespace

TEST (CustomImpulseFile, LoadsTheSampleFormatsTheReaderDecodesAndRefusesTheOthers)
{
    const DepthCase cases[] = {
        { "8-bit integer", Coding::integer, 8, true },
        { "12-bit integer", Coding::integer, 12, false },
        { "16-bit integer", Coding::integer, 16, true },
        { "20-bit integer", Coding::integer, 20, false },
        { "24-bit integer", Coding::integer, 24, true },
        { "32-bit integer", Coding::integer, 32, true },
        { "32-bit float", Coding::floating, 32, true },
        { "64-bit float", Coding::floating, 64, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratchFolder().getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + ".wav");
        const auto bytes = impulseWave (c.coding, c.bits);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // Several reads: a read buffer left as it was allocated may hold
        // anything, and differ from one read to the next.
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const auto response = CustomImpulseFile::read (file);
            ASSERT_EQ (response.has_value(), c.loads);

            if (! c.loads)
                continue;

            ASSERT_EQ (response->samples.getNumSamples(), frames);
            EXPECT_EQ (response->sampleRate, (double) rate);

            for (int i = 0; i < frames; ++i)
                ASSERT_NEAR (response->samples.getSample (0, i), i == impulseAt ? impulseValue : 0.0, 0.01) << "sample " << i;
        }
    }
}
