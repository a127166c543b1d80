/*
 * Test rig and signal helpers for processor tests. A Rig builds a processor, sets a bus layout,
 * then prepares it and calls processBlock the way a host would. prepare, settle and render all
 * read the Rig's shared processor, sampleRate and blockSize; settle runs one silent block and then
 * prepares again. render cuts the input into blocks of the delivered sizes in turn, and
 * impulseResponse builds on it. The free functions make reference signals (noise, sine, filtered,
 * convolved), measure output (error in dB, onset, peak, RMS) and write mono float WAV fixtures
 * into a folder under the home directory.
 */
#include "ProcessorRig.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace ProcessorTest
{
Rig::Rig (double rate, int block, juce::AudioChannelSet inputLayout, juce::AudioChannelSet outputLayout,
          Preparation preparation)
    : sampleRate (rate), blockSize (block)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (inputLayout);
    // A default-constructed AudioChannelSet is disabled, so when no output layout is given the
    // output copies the input layout, as a stereo-in, stereo-out host would set it.
    buses.outputBuses.add (outputLayout.isDisabled() ? inputLayout : outputLayout);
    // The layout is set before prepare so that prepareToPlay already sees the final channel
    // counts.
    processor.setBusesLayout (buses);

    if (preparation == Preparation::now)
        prepare();
}

void Rig::prepare()
{
    // Storing the rate and block size first makes the processor's own getSampleRate and
    // getBlockSize agree with the arguments that prepareToPlay receives.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void Rig::setParameter (const juce::String& id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    // convertTo0to1 maps the plain value through the parameter's own range, and
    // setValueNotifyingHost informs listeners the same way host automation does.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void Rig::restoreFiles (const juce::File& slot1File, const juce::File& slot2File)
{
    restoreFilePaths (slot1File.getFullPathName(), slot2File.getFullPathName());
}

void Rig::restoreFilePaths (const juce::String& slot1Path, const juce::String& slot2Path)
{
    // Changes go to a copy and the whole tree is swapped in with replaceState, so the processor
    // sees a restore rather than single property edits on its live tree.
    auto state = processor.parameters.copyState();
    state.setProperty (cabinet1FileProperty, slot1Path, nullptr);
    state.setProperty (cabinet2FileProperty, slot2Path, nullptr);
    processor.parameters.replaceState (state);
}

void Rig::settle()
{
    // The buffer takes the larger of the input and output channel counts, because processBlock
    // uses one buffer for both.
    const auto channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> silence (channels, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    processor.processBlock (silence, midi);
    prepare();
}

std::vector<Signal> Rig::render (const std::vector<Signal>& input, const std::vector<int>& deliveredSizes)
{
    const auto ins = processor.getTotalNumInputChannels();
    const auto outs = processor.getTotalNumOutputChannels();
    const auto length = input.empty() ? 0 : (int) input.front().size();
    const auto sizes = deliveredSizes.empty() ? std::vector<int> { blockSize } : deliveredSizes;
    jassert (*std::min_element (sizes.begin(), sizes.end()) > 0);

    std::vector<Signal> output ((size_t) outs, Signal ((size_t) length, 0.0f));
    // The buffer is sized once for the largest delivered block; the setSize call below passes
    // avoidReallocating, so shrinking it for each block keeps that storage.
    juce::AudioBuffer<float> buffer (juce::jmax (ins, outs), *std::max_element (sizes.begin(), sizes.end()));
    juce::MidiBuffer midi;
    size_t next = 0;

    for (int start = 0, n = 0; start < length; start += n)
    {
        // Sizes repeat in turn and the last block is cut to what remains. For example, a length of
        // 1000 with sizes {256, 100} gives blocks of 256, 100, 256, 100, 256 and then min(100, 32)
        // = 32.
        n = juce::jmin (sizes[next++ % sizes.size()], length - start);
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();

        // Input channels that the processor lacks are ignored, and processor inputs with no signal
        // stay silent because of the clear above.
        for (int channel = 0; channel < juce::jmin (ins, (int) input.size()); ++channel)
            buffer.copyFrom (channel, 0, input[(size_t) channel].data() + start, n);

        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < outs; ++channel)
            std::copy (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + n,
                       output[(size_t) channel].begin() + start);
    }

    return output;
}

Signal Rig::impulseResponse (int length)
{
    std::vector<Signal> input ((size_t) processor.getTotalNumInputChannels(), Signal ((size_t) length, 0.0f));
    // Only channel 0 gets the impulse; any other input channels stay at zero.
    input[0][0] = 1.0f;
    return render (input)[0];
}

//==============================================================================
float cabinetNormalisation (const std::vector<float>& response, double responseRate, double processingRate)
{
    // The level is set at 48 kHz and then multiplied by 48 kHz over the processing rate, so at 96
    // kHz the factor is half the framework's normalisation.
    constexpr double levelRate = 48000.0;
    return TestSupport::juceNormalisation (response, responseRate, levelRate) * (float) (levelRate / processingRate);
}

float unitImpulseLevel (double rate)
{
    Signal unit (256, 0.0f);
    unit[0] = 1.0f;
    return cabinetNormalisation (unit, rate, rate);
}

double errorDb (const Signal& heard, const Signal& expected)
{
    double error = 0.0, signal = 0.0;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Sums of squares are used, so the ratio below equals the square of the RMS ratio, and
        // 10·log10 gives that RMS ratio in dB. For example, an error RMS of 1% of the signal gives
        // 1e-4, which is -40 dB. heard must be at least as long as expected.
        error += juce::square ((double) heard[i] - expected[i]);
        signal += juce::square ((double) expected[i]);
    }

    return 10.0 * std::log10 (error / signal);
}

float peakMagnitude (const Signal& s)
{
    float peak = 0.0f;

    for (auto v : s)
        peak = std::max (peak, std::abs (v));

    return peak;
}

int onsetIndex (const Signal& s)
{
    const auto threshold = 0.25f * peakMagnitude (s);

    for (size_t i = 0; i < s.size(); ++i)
        if (threshold > 0.0f && std::abs (s[i]) >= threshold)
            return (int) i;

    return -1;
}

float rms (const Signal& s, size_t from, size_t to)
{
    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += (double) s[i] * s[i];

    // The mean is taken over the half-open range [from, to).
    return (float) std::sqrt (sum / (double) (to - from));
}

Signal noise (size_t length, int seed, float amplitude)
{
    // A fixed seed gives the same Mersenne Twister sequence on every run, so a given seed
    // reproduces its input.
    std::mt19937 generator ((unsigned) seed);
    std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
    Signal s (length);

    for (auto& v : s)
        v = distribution (generator);

    return s;
}

Signal sine (size_t length, double frequency, double rate, float amplitude)
{
    Signal s (length);

    for (size_t i = 0; i < length; ++i)
        s[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / rate);

    return s;
}

Signal lowThenHighPass (const Signal& x, double rate, float lowPassHz, float highPassHz)
{
    juce::IIRFilter lowPass, highPass;
    lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, lowPassHz));
    highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, highPassHz));

    auto y = x;
    // The order is low-pass first, then high-pass, to match the order the slot is expected to use.
    lowPass.processSamples (y.data(), (int) y.size());
    highPass.processSamples (y.data(), (int) y.size());
    return y;
}

Signal convolve (const Signal& x, const Signal& h)
{
    Signal y (x.size());

    for (size_t n = 0; n < x.size(); ++n)
    {
        double sum = 0.0;
        // Only taps with n - k ≥ 0 are used, so output sample n has no future input in it and the
        // tail past x's length is dropped. For example, x = {1, 2} and h = {1, 1, 1} give y = {1,
        // 3}.
        const auto taps = std::min (h.size(), n + 1);

        for (size_t k = 0; k < taps; ++k)
            sum += (double) h[k] * x[n - k];

        y[n] = (float) sum;
    }

    return y;
}

juce::File fixtureFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("processor-fixtures");
    // createDirectory also succeeds when the folder already exists, so repeated calls return the
    // same folder.
    folder.createDirectory();
    return folder;
}

juce::File writeImpulseFile (const juce::String& name, double rate, int delay, int length)
{
    Signal samples ((size_t) length, 0.0f);
    // delay must be less than length for the impulse to fall inside the samples.
    samples[(size_t) delay] = 1.0f;
    return writeResponseFile (name, rate, samples);
}

juce::File writeResponseFile (const juce::String& name, double rate, const Signal& samples)
{
    auto file = fixtureFolder().getChildFile (name);
    // Deleting first makes the writer start from an empty file rather than adding to an earlier
    // one with the same name.
    file.deleteFile();

    constexpr int floatBits = 32;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, floatBits, {}, 0));
    jassert (writer != nullptr);
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, (int) samples.size());
    return file;
}

void addScaled (Signal& a, const Signal& b, float gain)
{
    // b must be at least as long as a, since it is read at every index of a.
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += gain * b[i];
}

float maxDifference (const Signal& a, const Signal& b)
{
    float worst = 0.0f;

    // Only the common length is compared, so extra samples in the longer signal never count.
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));

    return worst;
}
} // namespace ProcessorTest
