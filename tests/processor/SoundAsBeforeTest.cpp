// The cabinet has always convolved through juce::dsp::Convolution, one per slot
// and source. Whatever the slot, its source, the rates and the host's block
// size, the processor's convolution must sound as that did, within -100 dB of
// the signal. The convolution is heard unfiltered on the channels above the
// second of a wider output bus (times the make-up gain), so the slots' low-cut,
// whose single-precision rounding alone is some 60 dB down, stays out of it.
#include "ProcessorRig.h"

#include <CabinetData.h>
#include <engine/CustomImpulseFile.h>
#include <engine/ImpulseResponseBank.h>

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ProcessorTest;

namespace
{
enum class Source
{
    builtIn,
    monoFile,
    stereoFile,
    longFile
};

struct Case
{
    const char* name;
    int slot;
    Source source;
    double hostRate, fileRate;
    int blockSize;
    size_t length;
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

const Case cases[] = {
    { "built-in, slot 1, 48 kHz, 64-sample blocks", 1, Source::builtIn, 48000.0, 0.0, 64, 12000 },
    { "built-in, slot 2, 44.1 kHz, 1-sample blocks", 2, Source::builtIn, 44100.0, 0.0, 1, 6000 },
    { "built-in, slot 1, 96 kHz, 100-sample blocks", 1, Source::builtIn, 96000.0, 0.0, 100, 12000 },
    { "mono file, slot 2, 48 kHz, 16-sample blocks", 2, Source::monoFile, 48000.0, 48000.0, 16, 12000 },
    { "stereo 44.1 kHz file, slot 1, 48 kHz, 256-sample blocks", 1, Source::stereoFile, 48000.0, 44100.0, 256, 12000 },
    { "1.5-second file, slot 1, 48 kHz, 512-sample blocks", 1, Source::longFile, 48000.0, 48000.0, 512, 96000 },
};

/** A decaying noise burst, like a cabinet or room response; channel c is
    scaled by c + 1, so a stereo file's second channel sets the normalisation. */
juce::AudioBuffer<float> decayingNoise (int channels, int length, int seed)
{
    juce::AudioBuffer<float> response (channels, length);

    for (int c = 0; c < channels; ++c)
    {
        const auto burst = noise ((size_t) length, seed + c, 1.0f);

        for (int i = 0; i < length; ++i)
            response.setSample (c, i, (float) (c + 1) * burst[(size_t) i] * std::exp (-6.0f * (float) i / (float) length));
    }

    return response;
}

juce::File writeFile (const juce::String& name, const juce::AudioBuffer<float>& samples, double rate)
{
    auto file = fixtureFolder().getChildFile (name);
    file.deleteFile();
    constexpr int floatBits = 32;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) samples.getNumChannels(), floatBits, {}, 0));
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    return file;
}

/** The response the slot plays, as it was handed to the convolution. */
std::pair<juce::AudioBuffer<float>, double> slotResponse (const Case& c, Rig& rig)
{
    if (c.source == Source::builtIn)
    {
        // The slot's microphone as the parameters hold it, from the raw set
        // (the raw switches are on by default).
        const auto mic = c.slot == 1 ? "1" : "2";
        const auto position = rig.processor.parameters.getRawParameterValue (juce::String ("mic") + mic + "_position")->load();
        const auto distance = rig.processor.parameters.getRawParameterValue (juce::String ("mic") + mic + "_distance")->load();
        ImpulseResponseBank bank;
        bank.loadFromMemory (CabinetData::rawImpulseData);
        bank.interpolate (position, distance);
        juce::AudioBuffer<float> response (1, (int) bank.length);
        response.copyFrom (0, 0, bank.output.data(), (int) bank.length);
        return { std::move (response), 96000.0 };
    }

    const auto channels = c.source == Source::stereoFile ? 2 : 1;
    const auto length = c.source == Source::longFile ? (int) (1.5 * c.fileRate) : 3000;
    const auto file = writeFile (juce::String ("sound-as-before-") + c.name + ".wav",
                                 decayingNoise (channels, length, 70 + (int) c.source), c.fileRate);

    const auto slotFile = c.slot == 1 ? cabinet1FileProperty : cabinet2FileProperty;
    auto state = rig.processor.parameters.copyState();
    state.setProperty (slotFile, file.getFullPathName(), nullptr);
    rig.processor.parameters.replaceState (state);
    rig.setParameter (c.slot == 1 ? "cab1_impulse" : "cab2_impulse", 1.0f);

    // The file as the slot reads it, checks included.
    auto read = CustomImpulseFile::read (file);
    jassert (read.has_value());
    return { std::move (read->samples), read->sampleRate };
}

class SoundAsBefore : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (SoundAsBefore, TheSlotsConvolutionIsTheFrameworksWithin100Decibels)
{
    const auto& c = GetParam();

    // Stereo in; left, right and a centre channel out.
    Rig rig (c.hostRate, c.blockSize, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::createLCR());
    rig.setParameter (c.slot == 1 ? "cab2_active" : "cab1_active", 0.0f);
    auto [response, responseRate] = slotResponse (c, rig);
    rig.settle();

    const auto left = noise (c.length, 81), right = noise (c.length, 82);
    const auto heard = rig.render ({ left, right })[2];

    // Today's path: the framework's convolution as the cabinet always loaded
    // it, on the mono sum, then the make-up gain.
    Signal mono (c.length);

    for (size_t i = 0; i < c.length; ++i)
        mono[i] = left[i] + right[i];

    const auto referenceResponse = response;
    juce::dsp::Convolution convolution;
    convolution.loadImpulseResponse (std::move (response), responseRate, juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::yes);
    constexpr int referenceBlock = 512;
    convolution.prepare ({ c.hostRate, (juce::uint32) referenceBlock, 1 });

    auto expected = mono;

    for (size_t start = 0; start < c.length; start += referenceBlock)
    {
        float* channels[] = { expected.data() + start };
        juce::dsp::AudioBlock<float> block (channels, 1, std::min ((size_t) referenceBlock, c.length - start));
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // At 48 kHz exactly the framework's level; at other rates the level the
    // response has at 48 kHz (the framework's grows with the rate).
    const std::vector<float> firstChannel (referenceResponse.getReadPointer (0), referenceResponse.getReadPointer (0) + referenceResponse.getNumSamples());
    const auto level = c.hostRate == 48000.0 ? 1.0f
                                             : cabinetNormalisation (firstChannel, responseRate, c.hostRate)
            / TestSupport::juceNormalisation (firstChannel, responseRate, c.hostRate);

    for (auto& v : expected)
        v *= makeUpGain * level;

    ASSERT_GT (rms (expected, 0, c.length), 0.01f);
    EXPECT_LT (errorDb (heard, expected), -100.0);

    // The same response a single sample late would be far outside that.
    Signal late (c.length, 0.0f);
    std::copy (expected.begin(), expected.end() - 1, late.begin() + 1);
    EXPECT_GT (errorDb (heard, late), -40.0);
}

INSTANTIATE_TEST_SUITE_P (Slots, SoundAsBefore, ::testing::ValuesIn (cases),
                          [] (const auto& testInfo) {
                              return juce::String (testInfo.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
                          });
