// The cabinet has always convolved through juce::dsp::Convolution (Stereo::yes,
// Trim::no, Normalise::yes). Whatever a response went through there (channel
// handling, resampling, normalisation), it must go through here too, so the
// new path sounds the same: both run the same response and input side by side.
// The one difference is the level at rates other than 48 kHz, where the
// framework's grows with the rate and ours stays at its 48 kHz level.
#include "ConvolutionTestSupport.h"

#include <engine/CustomImpulseFile.h>
#include <JuceNormalisation.h>
#include <convolution/SharedInputConvolver.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ConvolutionTest;

namespace
{
constexpr double requiredDb = -100.0;
constexpr int loadTimeoutMs = 10000;

struct ResponseCase
{
    const char* name;
    bool fromFile; // read as the cabinet reads a custom file, else a buffer as the built-in responses are handed over
    int channels;
    int length;
    double responseRate;
    double processingRate;
    int block;
};

void PrintTo (const ResponseCase& c, std::ostream* os) { *os << c.name; }

/** Channel c is decaying noise scaled by c + 1, so a stereo response's louder
    second channel sets the normalisation of the first. */
juce::AudioBuffer<float> makeResponse (const ResponseCase& c)
{
    juce::AudioBuffer<float> response (c.channels, c.length);

    for (int ch = 0; ch < c.channels; ++ch)
    {
        const auto h = responseLike (c.length, 60u + (unsigned) ch);

        for (int i = 0; i < c.length; ++i)
            response.setSample (ch, i, h[(size_t) i] * (float) (ch + 1));
    }

    return response;
}

juce::File writeWav (const juce::AudioBuffer<float>& response, double rate)
{
    auto file = juce::File::createTempFile (".wav");
    constexpr int floatBits = 32;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) response.getNumChannels(), floatBits, {}, 0));
    writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples());
    return file;
}

/** What juce::dsp::Convolution reports as its response length once it has
    taken the response up. */
int lengthAtProcessingRate (const ResponseCase& c)
{
    if (c.length == 0)
        return 1;

    if (c.responseRate == c.processingRate)
        return c.length;

    return juce::roundToInt (juce::jmax (1.0, c.length / (c.responseRate / c.processingRate)));
}

std::vector<float> runJuceConvolution (const ResponseCase& c, const juce::AudioBuffer<float>& response,
                                       const juce::File& file, const std::vector<float>& x)
{
    using Convolution = juce::dsp::Convolution;
    Convolution convolution;
    convolution.prepare ({ c.processingRate, (juce::uint32) c.block, 2 });
    convolution.reset();

    if (c.fromFile)
        convolution.loadImpulseResponse (file, Convolution::Stereo::yes, Convolution::Trim::no, 0, Convolution::Normalise::yes);
    else
        convolution.loadImpulseResponse (juce::AudioBuffer<float> (response), c.responseRate, Convolution::Stereo::yes,
                                         Convolution::Trim::no, Convolution::Normalise::yes);

    juce::AudioBuffer<float> block (2, c.block);
    const auto processBlock = [&] {
        juce::dsp::AudioBlock<float> audio (block);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));
    };

    // It installs the response on its own time and then crossfades to it;
    // an unchanged length (a one-sample response) gets extra time instead.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsedMs = [&] { return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count(); };
    const auto expectedLength = lengthAtProcessingRate (c);

    while ((convolution.getCurrentIRSize() != expectedLength || (expectedLength == 1 && elapsedMs() < 500)) && elapsedMs() < loadTimeoutMs)
    {
        block.clear();
        processBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    for (int n = 0; n < (int) c.processingRate / 5; n += c.block)
    {
        block.clear();
        processBlock();
    }

    convolution.reset();

    std::vector<float> out;

    for (size_t from = 0; from < x.size(); from += (size_t) c.block)
    {
        const auto count = (int) std::min ((size_t) c.block, x.size() - from);
        block.setSize (2, count, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (x.data() + from, count, block.getWritePointer (ch));

        processBlock();
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + count);
    }

    return out;
}

class ResponseAsTheCabinetAlwaysPreparedIt : public ::testing::TestWithParam<ResponseCase>
{
};
} // namespace

TEST_P (ResponseAsTheCabinetAlwaysPreparedIt, SoundsAsJucesConvolutionDid)
{
    const auto& c = GetParam();
    const auto response = makeResponse (c);
    const auto file = c.fromFile ? writeWav (response, c.responseRate) : juce::File();
    const auto x = noise (c.length + 6000, 61);

    // Loaded after preparation, through the loader thread and a crossfade,
    // as the cabinet loads responses while it plays.
    SharedInputConvolver convolver (1);
    convolver.prepare (c.processingRate);

    if (c.fromFile)
    {
        auto read = CustomImpulseFile::read (file);
        ASSERT_TRUE (read.has_value());
        convolver.loadResponse (0, std::move (read->samples), read->sampleRate);
    }
    else
    {
        convolver.loadResponse (0, juce::AudioBuffer<float> (response), c.responseRate);
    }

    ASSERT_TRUE (convolver.waitForLoads (loadTimeoutMs));
    runInCalls (convolver, std::vector<float> ((size_t) c.processingRate / 5, 0.0f), { c.block });
    convolver.reset();
    const auto ours = runInCalls (convolver, x, { c.block })[0];

    const auto juces = runJuceConvolution (c, response, file, x);
    file.deleteFile();

    // The framework's level at 48 kHz, kept at the processing rate (mono cases).
    auto level = 1.0;

    if (c.processingRate != ResponsePreparation::levelReferenceRate)
    {
        const std::vector<float> h (response.getReadPointer (0), response.getReadPointer (0) + response.getNumSamples());
        level = TestSupport::juceNormalisation (h, c.responseRate, ResponsePreparation::levelReferenceRate)
            * ResponsePreparation::levelReferenceRate / c.processingRate / TestSupport::juceNormalisation (h, c.responseRate, c.processingRate);
    }

    std::vector<double> expected (juces.begin(), juces.end());

    for (auto& v : expected)
        v *= level;

    EXPECT_LT (peakErrorDb (ours.data(), expected.data(), (int) x.size()), requiredDb);
}

INSTANTIATE_TEST_SUITE_P (
    Responses, ResponseAsTheCabinetAlwaysPreparedIt,
    ::testing::Values (ResponseCase { "built-in style: 4096 samples at 96 kHz played at 48 kHz", false, 1, 4096, 96000.0, 48000.0, 64 },
                       ResponseCase { "built-in style played at 44.1 kHz", false, 1, 4096, 96000.0, 44100.0, 128 },
                       ResponseCase { "stereo WAV at 44.1 kHz, louder second channel, played at 48 kHz", true, 2, 3000, 44100.0, 48000.0, 256 },
                       ResponseCase { "mono WAV at the processing rate", true, 1, 2048, 48000.0, 48000.0, 16 },
                       ResponseCase { "response without samples", false, 1, 0, 48000.0, 48000.0, 64 },
                       ResponseCase { "long WAV at 44.1 kHz played at 48 kHz, resampled in pieces", true, 1, 40000, 44100.0, 48000.0, 512 }),
    [] (const auto& testInfo) { return "case" + std::to_string (testInfo.index); });
