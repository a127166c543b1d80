#include "CustomImpulseFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

#include <sys/stat.h>

namespace CustomImpulseFile
{
namespace
{
/** The convolution takes a mono or a stereo response; further channels are
    left out, as the framework's own file loading does. */
constexpr int channelsKept = 2;

bool isRegularFile (const juce::File& file)
{
    // Only a regular file is safe to open: a FIFO or a device blocks the
    // opening thread until something writes to it, which may be never.
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** Uncompressed formats store each frame in channels x bits / 8 bytes, so the
    file's size caps how many frames it can really hold. */
bool storesPlainFrames (const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    return format == juce::WavAudioFormat().getFormatName() || format == juce::AiffAudioFormat().getFormatName();
}

/** JUCE's WAV and AIFF readers decode 8, 16, 24 and 32-bit integers and
    32-bit floats. Any other depth they accept and then skip when reading,
    while reporting success, so it would read as whatever the buffer held. */
bool decodesSamples (const juce::AudioFormatReader& reader)
{
    if (! storesPlainFrames (reader))
        return true;

    if (reader.usesFloatingPointData)
        return reader.bitsPerSample == 32;

    return reader.bitsPerSample == 8 || reader.bitsPerSample == 16 || reader.bitsPerSample == 24
        || reader.bitsPerSample == 32;
}

juce::int64 framesToRead (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    auto frames = juce::jmin (reader.lengthInSamples, (juce::int64) (longestSeconds * reader.sampleRate));

    if (storesPlainFrames (reader))
    {
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;

        if (bytesPerFrame <= 0)
            return 0;

        frames = juce::jmin (frames, fileBytes / bytesPerFrame);
    }

    return frames;
}

bool isUsable (const juce::AudioBuffer<float>& samples)
{
    bool heard = false;

    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
    {
        const auto* data = samples.getReadPointer (channel);

        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            // One NaN or infinity in a response makes every output sample NaN.
            if (! std::isfinite (data[i]))
                return false;

            heard = heard || data[i] != 0.0f;
        }
    }

    // Silence is what a header that promises more than the file holds reads as.
    return heard;
}
} // namespace

std::optional<Response> read (const juce::File& file)
{
    if (! isRegularFile (file))
        return {};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));

    if (reader == nullptr)
        return {};

    // Written to fail for NaN too.
    if (! (reader->sampleRate >= lowestSampleRate && reader->sampleRate <= highestSampleRate))
        return {};

    if (reader->numChannels < 1 || reader->numChannels > (unsigned int) mostChannels)
        return {};

    if (! decodesSamples (*reader))
        return {};

    const auto frames = framesToRead (*reader, file.getSize());

    if (frames <= 0)
        return {};

    Response response { juce::AudioBuffer<float> (juce::jmin ((int) reader->numChannels, channelsKept), (int) frames),
                        reader->sampleRate };

    // Whatever a reader leaves unwritten must read as silence, not as the
    // memory's earlier contents.
    response.samples.clear();

    if (! reader->read (response.samples.getArrayOfWritePointers(), response.samples.getNumChannels(), 0, (int) frames))
        return {};

    if (! isUsable (response.samples))
        return {};

    return response;
}
} // namespace CustomImpulseFile
