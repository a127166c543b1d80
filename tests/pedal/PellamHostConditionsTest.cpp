// The pedal processor under what hosts and sessions actually deliver: odd
// sample rates, stray NaN or infinite samples and parameter values, a circuit
// state gone bad, and a footswitch toggled mid-phrase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <pedal/PellamAudioProcessor.h>
#include "PellamProcessorFixture.h"
#include <pedal/PellamParameterIds.h>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 256;
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

class PellamHostConditionsTest : public PellamProcessorFixture
{
protected:
    // The next block of a guitar-level tone.
    static std::vector<float> tone (long& phase, float amplitude = 0.2f)
    {
        std::vector<float> x (hostBlock);
        for (auto& s : x)
            s = amplitude * (float) std::sin (2.0 * M_PI * 196.0 * (double) phase++ / hostRate);
        return x;
    }

    // One block through p, the input on both channels; returns the first output channel.
    static std::vector<float> play (PellamAudioProcessor& p, const std::vector<float>& input)
    {
        juce::AudioBuffer<float> buffer (2, (int) input.size());
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), (int) input.size());

        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
    }

    static bool allFinite (const std::vector<float>& x)
    {
        for (const auto s : x)
            if (! std::isfinite (s))
                return false;
        return true;
    }

    static std::unique_ptr<PellamAudioProcessor> prepared (double rate = hostRate)
    {
        auto p = std::make_unique<PellamAudioProcessor>();
        p->prepareToPlay (rate, hostBlock);
        return p;
    }
};
} // namespace

//==============================================================================
TEST_F (PellamHostConditionsTest, TheCircuitNeverRunsBelowTheRateItsTablesWereSolvedFor)
{
    // The oversampling choice stands wherever it already brings the circuit
    // to 44.1 kHz or more, so the sound there is unchanged; below that the
    // factor is raised until it does.
    const struct
    {
        double host;
        int choice;
        double circuitRate;
    } cases[] = {
        { 8000.0, 0, 64000.0 },
        { 8000.0, 2, 64000.0 },
        { 8000.0, 3, 64000.0 },
        { 11025.0, 0, 44100.0 },
        { 11025.0, 1, 44100.0 },
        { 11025.0, 3, 88200.0 },
        { 16000.0, 0, 64000.0 },
        { 22050.0, 0, 44100.0 },
        { 22050.0, 1, 44100.0 },
        { 24000.0, 0, 48000.0 },
        { 32000.0, 0, 64000.0 },
        { 32000.0, 1, 64000.0 },
        { 44100.0, 0, 44100.0 },
        { 44100.0, 1, 88200.0 },
        { 48000.0, 0, 48000.0 },
        { 96000.0, 0, 96000.0 },
        { 96000.0, 2, 384000.0 },
        { 192000.0, 3, 1536000.0 },
    };

    for (const auto& c : cases)
    {
        PellamAudioProcessor p;
        setParameter (p, PellamParameterIds::oversampling, (float) c.choice);
        p.prepareToPlay (c.host, hostBlock);
        long phase = 0;
        const auto out = play (p, tone (phase));

        EXPECT_EQ (p.oversamplingOrder, c.choice) << c.host << " Hz";
        EXPECT_EQ (p.pedal.sampleRate, c.circuitRate) << c.host << " Hz, choice " << c.choice;
        EXPECT_EQ (p.oversampling->getOversamplingFactor() * c.host, c.circuitRate) << c.host << " Hz, choice " << c.choice;
        EXPECT_TRUE (allFinite (out)) << c.host << " Hz, choice " << c.choice;
    }
}

TEST_F (PellamHostConditionsTest, WarmUpAt44100IsTheOneTheSoundWasTunedWith)
{
    // 64,000 zero samples per unit of factor at 44.1 kHz: the processor must
    // leave the circuit exactly where that run leaves a bare model.
    for (const int choice : { 0, 1, 3 })
    {
        PellamAudioProcessor p;
        setParameter (p, PellamParameterIds::oversampling, (float) choice);
        play (p, {}); // an empty block applies the choice
        p.prepareToPlay (44100.0, hostBlock);

        const auto factor = 1 << choice;
        Pellam model;
        model.prepare (factor * 44100.0);
        model.setGain (0.5f); // the default the empty block applied
        for (int n = 0; n < 64000 * factor; ++n)
            model.circuit->processSample (0.0);

        EXPECT_EQ (p.pedal.circuit->x, model.circuit->x) << "x" << factor;
    }
}

//==============================================================================
TEST_F (PellamHostConditionsTest, NonFiniteInputSamplesAreSilenceToTheCircuit)
{
    // One processor gets a bad sample in its second block, its twin a zero
    // there: from then on both must sound the same, sample for sample.
    const float badValues[] = { notANumber, infinity, -infinity };

    for (const auto bad : badValues)
    {
        const auto hit = prepared();
        const auto twin = prepared();
        long phase = 0;

        for (int block = 0; block < 20; ++block)
        {
            auto input = tone (phase);
            auto zeroed = input;
            if (block == 1)
            {
                input[100] = bad;
                zeroed[100] = 0.0f;
            }

            const auto out = play (*hit, input);
            ASSERT_TRUE (allFinite (out)) << bad << " in block 1, block " << block;
            ASSERT_EQ (out, play (*twin, zeroed)) << bad << " in block 1, block " << block;
        }

        EXPECT_TRUE (hit->pedal.circuit->x.allFinite()) << bad;
    }
}

TEST_F (PellamHostConditionsTest, ANonFiniteGainIsRefusedAndTheLastFiniteOneKept)
{
    // From the host's automation or the editor alike: the value never reaches
    // the parameter, so neither the circuit nor a saved project sees it.
    const float badValues[] = { notANumber, infinity, -infinity };

    for (const auto bad : badValues)
    {
        const auto p = prepared();
        const auto twin = prepared();
        for (auto* q : { p.get(), twin.get() })
            setParameter (*q, PellamParameterIds::pellamGain, 0.3f);

        long phase = 0;
        auto input = tone (phase);
        ASSERT_EQ (play (*p, input), play (*twin, input));

        auto* gain = p->parameters.getParameter (PellamParameterIds::pellamGain);
        gain->setValueNotifyingHost (bad);
        EXPECT_FLOAT_EQ (gain->getValue(), 0.3f) << bad;
        EXPECT_FLOAT_EQ (p->gainParameter->load(), 0.3f) << bad;

        for (int block = 0; block < 10; ++block)
        {
            input = tone (phase);
            ASSERT_EQ (play (*p, input), play (*twin, input)) << bad << ", block " << block;
        }
        EXPECT_FLOAT_EQ (p->pedal.gain, 0.3f) << bad;

        // Finite values still go through.
        setParameter (*p, PellamParameterIds::pellamGain, 0.6f);
        play (*p, tone (phase));
        EXPECT_FLOAT_EQ (p->pedal.gain, 0.6f) << bad;

        juce::MemoryBlock state;
        p->getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        const auto* saved = xml->getChildByAttribute ("id", PellamParameterIds::pellamGain);
        ASSERT_NE (saved, nullptr);
        EXPECT_FLOAT_EQ ((float) saved->getDoubleAttribute ("value"), 0.6f) << bad;
    }
}

TEST_F (PellamHostConditionsTest, ANonFiniteCircuitStateReturnsToTheOperatingPointWithinOneBlock)
{
    // However the state got there, the pedal must not stay broken until the
    // next preparation: the block that meets it is already finite and ends at
    // the operating point the warm-up reached, and what follows is the
    // settled pedal's residue of tens of millivolts, not a cold circuit's
    // switch-on of volts.
    const auto p = prepared();
    const auto operatingPoint = p->pedal.circuit->x;
    const std::vector<float> silence (hostBlock, 0.0f);
    play (*p, silence);

    p->pedal.circuit->x (3, 0) = std::numeric_limits<double>::quiet_NaN();
    auto out = play (*p, silence);
    EXPECT_TRUE (allFinite (out));
    EXPECT_EQ (p->pedal.circuit->x, operatingPoint);

    for (int block = 0; block < 20; ++block)
    {
        ASSERT_TRUE (allFinite (out)) << "block " << block;
        for (const auto s : out)
            ASSERT_LT (std::fabs (s), 0.05f) << "block " << block;

        out = play (*p, silence);
    }
}

//==============================================================================
TEST_F (PellamHostConditionsTest, SwitchingOnResumesFromTheStatesTheFootswitchFroze)
{
    // While off, neither the circuit nor the oversampler may move, whatever
    // is played meanwhile. Switched on again, the pedal must carry on exactly
    // as one that never stopped would after the same "on" blocks.
    const auto switched = prepared();
    const auto steady = prepared();
    long phase = 0;

    for (int block = 0; block < 6; ++block)
    {
        const auto input = tone (phase);
        ASSERT_EQ (play (*switched, input), play (*steady, input)) << "block " << block;
    }

    setParameter (*switched, PellamParameterIds::pedalActive, 0.0f);
    long otherPhase = 12345;
    for (int block = 0; block < 5; ++block)
    {
        const auto input = tone (otherPhase, 0.5f);
        ASSERT_EQ (play (*switched, input), input) << "bypassed block " << block << " is not dry";
    }

    setParameter (*switched, PellamParameterIds::pedalActive, 1.0f);
    for (int block = 0; block < 6; ++block)
    {
        const auto input = tone (phase);
        ASSERT_EQ (play (*switched, input), play (*steady, input)) << "block " << block << " after switching on";
    }
}
