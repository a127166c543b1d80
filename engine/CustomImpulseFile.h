#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

/*  A user's impulse file, read for a cabinet slot. Whatever a user drops into
    the impulse folder, or a path a preset or saved state names, comes through
    here before a convolution sees it. A file that gives no usable response is
    refused as a whole, and the slot keeps the response it has.

    The bound: the file must declare a sample rate from 8 kHz to 384 kHz, and
    a slot keeps at most its first 2 seconds, whatever the processing rate.
    That holds any cabinet response (tens of milliseconds) and the room
    responses users load with one (well under a second of audible decay).
    The bound also caps the convolver's work and memory per slot. It was set
    against the framework convolution (the convolutionAtCustomFileBound
    benchmark keeps that baseline), which at 4 seconds already took most of a
    core at 96 kHz; the shared-input convolver costs far less at the same
    length. Outside the rate range a few frames resample into millions, or
    the file is not audio at all.
*/
namespace CustomImpulseFile
{
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 384000.0;

/** Longer files are cut to their first this many seconds, as measured at
    their own rate; the processing rate does not change where the cut falls. */
constexpr double longestSeconds = 2.0;

/** More channels than any response file has (true stereo has 4, high-order
    ambisonics up to 64). The framework's readers reach a frame through a
    working buffer of 5760 bytes and stop making progress on a wider one. */
constexpr int mostChannels = 64;

struct Response
{
    juce::AudioBuffer<float> samples; // the first two channels of the file, as the convolution takes them
    double sampleRate = 0.0;
};

/** The file's response, or nothing for anything that is not a regular file,
    no format can read, declares a rate outside the bound or too many
    channels, stores samples in a form the reader cannot decode (WAV or AIFF
    samples other than 8, 16, 24 or 32-bit integers and 32-bit floats), holds
    no frames, holds a sample that is not a finite number, or
    holds nothing but silence. Frames are read only as far as the file really
    holds them and the bound allows, whatever its header claims. */
std::optional<Response> read (const juce::File& file);
} // namespace CustomImpulseFile
