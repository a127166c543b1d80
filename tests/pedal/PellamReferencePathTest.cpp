// The pedal processor against the path it took before its own oversampling
// loop and block loop: JUCE's oversampler (one channel, half-band polyphase
// IIR, maximum quality, no integer latency) around the circuit's per-sample
// step. The whole output must agree to within -100 dB of the signal at every
// oversampling choice and at the block sizes hosts use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include <pedal/PellamAudioProcessor.h>

namespace
{
constexpr double hostRate = 48000.0;

/** What the processor did per block before: the first channel up, each
    oversampled sample through Circuit::processSample, and down again. */
class ReferencePath
{
public:
    ReferencePath (int order, int blockSize)
        : oversampler (1, (size_t) order, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
    {
        // As the test's processor: the gain parameter's default applied,
        // then prepared and warmed up.
        model.setGain (0.5f);
        model.prepare ((double) (1 << order) * hostRate);
        model.warmUp();

        oversampler.reset();
        oversampler.initProcessing ((size_t) blockSize);
    }

    void process (std::vector<float>& samples)
    {
        float* channels[] = { samples.data() };
        juce::dsp::AudioBlock<float> block (channels, 1, 0, samples.size());
        auto up = oversampler.processSamplesUp (block);

        auto* x = up.getChannelPointer (0);
        for (size_t n = 0; n < up.getNumSamples(); ++n)
            x[n] = model.circuit->processSample ((double) x[n]);

        oversampler.processSamplesDown (block);
    }

private:
    Pellam model;
    juce::dsp::Oversampling<float> oversampler;
};

/** A plucked low E and its harmonics, decaying, peak about 0.5. */
std::vector<float> pluck (int length)
{
    std::vector<float> x ((size_t) length);
    for (int n = 0; n < length; ++n)
    {
        const auto t = n / hostRate;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin (2.0 * M_PI * 82.41 * h * t + 0.7 * h) * std::exp (-t * (1.5 + h)) / h;
        x[(size_t) n] = (float) (0.3 * v);
    }
    return x;
}
} // namespace

TEST (PellamProcessorOutput, MatchesTheJuceOversampledPerSamplePathWithinMinus100Decibels)
{
    ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv ("HALVORN_SERVICE_ROOT", "http://127.0.0.1:9", 1);

    const auto input = pluck ((int) (0.5 * hostRate));

    for (int order = 0; order <= 3; ++order)
    {
        for (const int blockSize : { 64, 256 })
        {
            PellamAudioProcessor processor;
            auto* choice = processor.parameters.getParameter ("oversampling");
            choice->setValueNotifyingHost (choice->convertTo0to1 ((float) order));
            {
                // An empty block applies the choice (and the gain) before preparing.
                juce::AudioBuffer<float> empty (2, 0);
                juce::MidiBuffer midi;
                processor.processBlock (empty, midi);
            }
            processor.prepareToPlay (hostRate, blockSize);
            ASSERT_EQ (processor.oversampling->getOversamplingFactor(), (size_t) 1 << order);

            ReferencePath reference (order, blockSize);

            double signal = 0.0, error = 0.0;
            for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
            {
                std::vector<float> expected (input.begin() + (long) start, input.begin() + (long) (start + (size_t) blockSize));
                reference.process (expected);

                juce::AudioBuffer<float> buffer (2, blockSize);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, input.data() + start, blockSize);
                juce::MidiBuffer midi;
                processor.processBlock (buffer, midi);

                for (int n = 0; n < blockSize; ++n)
                {
                    const auto e = (double) buffer.getSample (0, n) - expected[(size_t) n];
                    signal += (double) expected[(size_t) n] * expected[(size_t) n];
                    error += e * e;
                }
            }

            const auto decibels = error == 0.0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10 (signal / error);
            EXPECT_GT (decibels, 100.0) << "x" << (1 << order) << ", blocks of " << blockSize;
        }
    }
}
