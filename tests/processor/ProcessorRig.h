#pragma once

#include <JuceNormalisation.h>
#include <MessagePump.h>

#include <engine/TamberAudioProcessor.h>
#include <engine/TamberConstants.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

/*  Drives a TamberAudioProcessor the way a host does, for tests that listen to
    its output. Response loads finish on the convolver's loader thread; the
    rig waits for them through the convolver's guarantee that a preparation
    first takes every load still queued and installs the newest response
    without a crossfade (see settle()).
*/
namespace ProcessorTest
{
/** Gain every slot applies after its convolution: 10^(9/20). */
constexpr float makeUpGain = 2.8183830f;

/** The factor the cabinet scales a response by at the processing rate: the
    framework's normalisation at 48 kHz, where the level is what it always
    was, times 48 kHz / rate, which keeps that level at every rate. */
float cabinetNormalisation (const std::vector<float>& response, double responseRate, double processingRate);

/** What a unit impulse file made at the processing rate is scaled to (0.125,
    the framework's normalisation, at 48 kHz). */
float unitImpulseLevel (double rate);

/** Mono signal as a vector, channel by channel as buffers. */
using Signal = std::vector<float>;

class Rig
{
public:
    enum class Preparation
    {
        now,
        later
    };

    /** A processor with its buses enabled as a host would (stereo unless told
        otherwise; the output like the input unless given), prepared at the rate
        unless the test prepares it itself. */
    explicit Rig (double sampleRate = 96000.0, int blockSize = 512,
                  juce::AudioChannelSet inputLayout = juce::AudioChannelSet::stereo(),
                  juce::AudioChannelSet outputLayout = {},
                  Preparation preparation = Preparation::now);

    void prepare();

    void setParameter (const juce::String& id, float plainValue);

    /** Sets the slots' file properties by replacing the tree, as a state restore
        or a preset load does; the processor asks for the files at once. */
    void restoreFiles (const juce::File& slot1File, const juce::File& slot2File);
    void restoreFilePaths (const juce::String& slot1Path, const juce::String& slot2Path);

    /** One block of silence runs the parameter poll (which queues response
        rebuilds) and hands over file requests; preparing again then installs
        every queued response, so later output is deterministic. */
    void settle();

    /** Feeds the signals (one per input channel) block by block and returns the
        output channels. Blocks have the prepared size, unless the host
        delivers others: their sizes in turn, over and over. */
    std::vector<Signal> render (const std::vector<Signal>& input, const std::vector<int>& deliveredSizes = {});

    /** Output channel 0 for a unit impulse on input channel 0. */
    Signal impulseResponse (int length);

    TamberAudioProcessor processor;
    double sampleRate;
    int blockSize;
};

/** Where a response starts: the first sample reaching a quarter of the peak
    magnitude (the slot's low-pass moves the peak itself a sample later). */
int onsetIndex (const Signal& s);

float peakMagnitude (const Signal& s);

/** The error's RMS over the expected signal's RMS, in dB. */
double errorDb (const Signal& heard, const Signal& expected);

float rms (const Signal& s, size_t from, size_t to);

/** Deterministic white noise in [-amplitude, amplitude]. */
Signal noise (size_t length, int seed, float amplitude = 0.5f);

Signal sine (size_t length, double frequency, double sampleRate, float amplitude = 0.5f);

/** The slot's filters as the tests expect them: a second-order Butterworth
    low-pass, then high-pass, both bilinear designs, run in single precision. */
Signal lowThenHighPass (const Signal& x, double sampleRate, float lowPassHz, float highPassHz);

/** Linear convolution truncated to the input's length, in double precision. */
Signal convolve (const Signal& x, const Signal& h);

/** Writes a mono 32-bit float WAV file: a unit impulse after delay samples. */
juce::File writeImpulseFile (const juce::String& name, double sampleRate, int delay, int length = 256);

/** Writes a mono 32-bit float WAV file holding the samples. */
juce::File writeResponseFile (const juce::String& name, double sampleRate, const Signal& samples);

/** A folder of the test program's own (under its redirected home). */
juce::File fixtureFolder();

using TestSupport::runMessagesUntil;
/** Adds every sample of b, scaled, to a. */
void addScaled (Signal& a, const Signal& b, float gain);

/** Largest absolute difference. */
float maxDifference (const Signal& a, const Signal& b);
} // namespace ProcessorTest
