// The pedal processor driven directly, as a host would: parameter polling,
// oversampling rebuilds, the footswitch, the mono path, state, and the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <pedal/PellamAudioProcessor.h>
#include "PellamProcessorFixture.h"

#include "../support/ProductStates.h"
#include <pedal/PellamParameterIds.h>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;

class PellamProcessorTest : public PellamProcessorFixture
{
protected:
    static void process (PellamAudioProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    static void fillSine (juce::AudioBuffer<float>& buffer, int channel, double hz, float amplitude, int& phase)
    {
        for (int n = 0; n < buffer.getNumSamples(); ++n, ++phase)
            buffer.setSample (channel, n, amplitude * (float) std::sin (2.0 * M_PI * hz * phase / hostRate));
    }

    std::unique_ptr<PellamAudioProcessor> processor = std::make_unique<PellamAudioProcessor>();
};

std::vector<float> channelOf (const juce::AudioBuffer<float>& b, int ch)
{
    return { b.getReadPointer (ch), b.getReadPointer (ch) + b.getNumSamples() };
}
} // namespace

//==============================================================================
TEST_F (PellamProcessorTest, IdHeaderNamesExactlyTheDeclaredParameters)
{
    // Hosts and saved states keep these strings, in this order. They are spelt
    // out here, not taken from the ID header, so that a misspelt header fails.
    const char* const declared[] = { "oversampling", "preGain", "postGain", "pedal_active", "pellam_gain", "interface_scale" };

    const auto& parameters = processor->getParameters();
    ASSERT_EQ (PellamParameterIds::all.size(), std::size (declared));
    ASSERT_EQ ((size_t) parameters.size(), PellamParameterIds::all.size());

    for (size_t i = 0; i < PellamParameterIds::all.size(); ++i)
    {
        const auto* id = PellamParameterIds::all[i];
        SCOPED_TRACE (declared[i]);
        EXPECT_STREQ (id, declared[i]);

        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[(int) i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), id);
        EXPECT_NE (processor->parameters.getRawParameterValue (id), nullptr);
    }
}

TEST_F (PellamProcessorTest, FirstBlockAppliesTheGainAndPreparationKeepsIt)
{
    auto& p = *processor;
    auto& legs = p.pedal.circuit->elements;
    p.prepareToPlay (hostRate, hostBlock);

    // Nothing applied yet: the model still has its construction potentiometer.
    EXPECT_EQ (p.pedal.gain, -1.0f);
    EXPECT_EQ (legs[0].value, 1.0);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    buffer.clear();
    process (p, buffer);
    EXPECT_EQ (p.pedal.gain, 0.5f); // the default, applied although it "did not change"
    EXPECT_EQ (legs[0].value, 2501.0);
    EXPECT_EQ (legs[1].value, 2501.0);

    setParameter (p, PellamParameterIds::pellamGain, 0.8f);
    process (p, buffer);
    EXPECT_FLOAT_EQ (p.pedal.gain, 0.8f);
    EXPECT_NEAR (legs[0].value, 1001.0, 1e-3);
    EXPECT_NEAR (legs[1].value, 4001.0, 1e-3);

    // A new preparation rediscretises but keeps the potentiometer where it is.
    p.prepareToPlay (44100.0, 256);
    EXPECT_FLOAT_EQ (p.pedal.gain, 0.8f);
    EXPECT_NEAR (legs[0].value, 1001.0, 1e-3);
    EXPECT_EQ (p.pedal.sampleRate, 2 * 44100.0);
}

TEST_F (PellamProcessorTest, OversamplingChangeRebuildsOnceInTheFirstBlockThatSeesIt)
{
    auto& p = *processor;
    p.prepareToPlay (hostRate, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    process (p, buffer);

    EXPECT_EQ (p.oversamplingOrder, 1);
    EXPECT_EQ (p.pedal.sampleRate, 2 * hostRate);
    const auto* first = p.oversampling.get();

    process (p, buffer);
    EXPECT_EQ (p.oversampling.get(), first) << "same choice must not rebuild";

    // A zero-length block still polls, so the change happens there.
    setParameter (p, PellamParameterIds::oversampling, 2.0f); // "x4"
    EXPECT_EQ (p.oversampling.get(), first);
    juce::AudioBuffer<float> empty (2, 0);
    process (p, empty);

    const auto* second = p.oversampling.get();
    EXPECT_NE (second, first);
    EXPECT_EQ (p.oversamplingOrder, 2);
    EXPECT_EQ (p.oversampling->getOversamplingFactor(), 4u);
    EXPECT_EQ (p.pedal.sampleRate, 4 * hostRate);
    EXPECT_EQ (p.sampleRate, hostRate);
    EXPECT_EQ (p.blockSize, 256);

    process (p, buffer);
    process (p, buffer);
    EXPECT_EQ (p.oversampling.get(), second);

    // "x1" still goes through the (pass-through) oversampler, at the host rate.
    setParameter (p, PellamParameterIds::oversampling, 0.0f);
    int phase = 0;
    fillSine (buffer, 0, 440.0, 0.1f, phase);
    process (p, buffer);
    EXPECT_EQ (p.oversamplingOrder, 0);
    EXPECT_EQ (p.pedal.sampleRate, hostRate);
    for (auto s : channelOf (buffer, 0))
        ASSERT_TRUE (std::isfinite (s));
}

TEST_F (PellamProcessorTest, FootswitchIsOnOnlyStrictlyAboveHalf)
{
    const struct
    {
        float raw;
        bool on;
    } cases[] = {
        { 1.0f, true },
        { 0.51f, true },
        { 0.5f, false },
        { 0.0f, false },
        { std::numeric_limits<float>::quiet_NaN(), false },
    };

    for (const auto& c : cases)
    {
        PellamAudioProcessor p;
        p.prepareToPlay (hostRate, hostBlock);
        p.pedalActiveParameter->store (c.raw);

        juce::AudioBuffer<float> buffer (2, hostBlock);
        int phase = 0;
        fillSine (buffer, 0, 220.0, 0.2f, phase);
        buffer.clear (1, 0, hostBlock);
        const auto dry = channelOf (buffer, 0);
        process (p, buffer);

        if (c.on)
            EXPECT_NE (channelOf (buffer, 0), dry) << "raw " << c.raw;
        else
            EXPECT_EQ (channelOf (buffer, 0), dry) << "raw " << c.raw;

        EXPECT_EQ (channelOf (buffer, 1), channelOf (buffer, 0)) << "raw " << c.raw;
    }
}

TEST_F (PellamProcessorTest, OnlyTheFirstInputIsProcessedAndEveryOutputCarriesIt)
{
    // Two processors, the same first input, different second inputs: the
    // outputs must not differ, and both channels must be the same.
    PellamAudioProcessor other;
    for (auto* p : { processor.get(), &other })
        p->prepareToPlay (hostRate, hostBlock);

    juce::AudioBuffer<float> a (2, hostBlock), b (2, hostBlock);
    int phaseA = 0, phaseB = 0, phaseNoise = 0;
    for (int block = 0; block < 4; ++block)
    {
        fillSine (a, 0, 330.0, 0.1f, phaseA);
        fillSine (b, 0, 330.0, 0.1f, phaseB);
        fillSine (a, 1, 2750.0, 0.9f, phaseNoise);
        b.clear (1, 0, hostBlock);

        process (*processor, a);
        process (other, b);

        ASSERT_EQ (channelOf (a, 0), channelOf (b, 0)) << "block " << block;
        ASSERT_EQ (channelOf (a, 1), channelOf (a, 0)) << "block " << block;
    }
}

TEST_F (PellamProcessorTest, WithoutInputChannelsTheOutputsCarryTheCircuitAlone)
{
    auto& p = *processor;
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (p.setBusesLayout (layout));
    ASSERT_EQ (p.getTotalNumInputChannels(), 0);
    p.prepareToPlay (hostRate, hostBlock);

    // Whatever the host left in the buffer is not an input.
    juce::AudioBuffer<float> buffer (2, hostBlock);
    int phase = 0;
    fillSine (buffer, 0, 1000.0, 0.5f, phase);
    fillSine (buffer, 1, 1000.0, 0.5f, phase);

    setParameter (p, PellamParameterIds::pedalActive, 0.0f);
    process (p, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, hostBlock), 0.0f);

    // Switched on, the warmed-up circuit's answer to silence: what is left of
    // its settling offset, tens of millivolts at most, and no trace of the
    // 0.5 sine left in the buffer.
    setParameter (p, PellamParameterIds::pedalActive, 1.0f);
    fillSine (buffer, 0, 1000.0, 0.5f, phase);
    process (p, buffer);
    EXPECT_LT (buffer.getMagnitude (0, hostBlock), 0.05f);
    EXPECT_EQ (channelOf (buffer, 1), channelOf (buffer, 0));
}

TEST_F (PellamProcessorTest, StateRoundTripsAndARestoredChoiceRebuildsInTheNextBlock)
{
    auto& source = *processor;
    setParameter (source, PellamParameterIds::oversampling, 3.0f); // "x8"
    setParameter (source, PellamParameterIds::pellamGain, 0.25f);
    setParameter (source, PellamParameterIds::pedalActive, 0.0f);

    juce::MemoryBlock state;
    source.getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) state.getData(), 4), "VC2!");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");

    PellamAudioProcessor restored;
    restored.prepareToPlay (44100.0, 128);
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    process (restored, buffer);
    ASSERT_EQ (restored.oversamplingOrder, 1);

    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.oversamplingOrder, 1) << "takes effect in the next block, not at once";

    process (restored, buffer);
    EXPECT_EQ (restored.oversamplingOrder, 3);
    EXPECT_EQ (restored.oversampling->getOversamplingFactor(), 8u);
    EXPECT_EQ (restored.pedal.sampleRate, 8 * 44100.0);
    EXPECT_FLOAT_EQ (restored.pedal.gain, 0.25f);
    EXPECT_EQ (restored.pedalActiveParameter->load(), 0.0f);
}

TEST_F (PellamProcessorTest, ASessionRestoredBeforePreparationIsPreparedAtItsOversampling)
{
    // Hosts load a session as restore, then prepare, then play. The warm-up
    // belongs to the preparation: the first block must not run it again.
    juce::MemoryBlock state;
    setParameter (*processor, PellamParameterIds::oversampling, 3.0f); // "x8"
    processor->getStateInformation (state);

    for (const auto preparedBefore : { false, true })
    {
        SCOPED_TRACE (preparedBefore ? "prepared, restored, prepared again" : "restored, then prepared");

        PellamAudioProcessor session;

        if (preparedBefore)
            session.prepareToPlay (hostRate, 128);

        session.setStateInformation (state.getData(), (int) state.getSize());
        session.prepareToPlay (hostRate, 128);

        EXPECT_EQ (session.oversamplingOrder, 3);
        EXPECT_EQ (session.oversampling->getOversamplingFactor(), 8u);
        EXPECT_EQ (session.pedal.sampleRate, 8 * hostRate);

        const auto* prepared = session.oversampling.get();
        juce::AudioBuffer<float> buffer (2, 128);
        buffer.clear();
        process (session, buffer);
        EXPECT_EQ (session.oversampling.get(), prepared) << "the first block prepared again";
    }
}

TEST_F (PellamProcessorTest, ForeignOrBrokenStateBlocksAreIgnored)
{
    auto& p = *processor;
    setParameter (p, PellamParameterIds::pellamGain, 0.7f);

    auto stateWithTag = [] (const char* tag) {
        juce::XmlElement xml (tag);
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", PellamParameterIds::pellamGain);
        param->setAttribute ("value", 0.1);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    };

    const auto foreign = stateWithTag ("SOMETHING_ELSE");
    p.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_FLOAT_EQ (p.gainParameter->load(), 0.7f);

    const char garbage[] = "not a state block at all";
    p.setStateInformation (garbage, (int) sizeof (garbage));
    p.setStateInformation (nullptr, 0);
    EXPECT_FLOAT_EQ (p.gainParameter->load(), 0.7f);

    // The tag is compared ignoring case.
    const auto lower = stateWithTag ("parameters");
    p.setStateInformation (lower.getData(), (int) lower.getSize());
    EXPECT_FLOAT_EQ (p.gainParameter->load(), 0.1f);
}

TEST_F (PellamProcessorTest, TakesOnlyThisProductsStatesOlderOnesIncluded)
{
    using namespace ProductStates;
    const std::string cabinetId = "tamber-88-free", pedalId = "pellam-lift-9";
    const ProductSide cabinet { "the cabinet", cabinet102, cabinetId, "cab3_gain", "cab1_gain" };
    const ProductSide pedal { "the pedal", pedal100, pedalId, "tone", "pellam_gain" };
    const auto cases = ownershipCases (pedal, cabinet);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        PellamAudioProcessor p;
        setParameter (p, PellamParameterIds::pellamGain, 0.7f);

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (c.text), block);
        p.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_FLOAT_EQ (p.gainParameter->load(), c.taken ? 0.3f : 0.7f);
        EXPECT_FLOAT_EQ (p.oversamplingParameter->load(), c.taken ? 3.0f : 1.0f);

        // The cabinet's properties never reach the pedal's state.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_FALSE (xml->hasAttribute ("cabinet1File"));
        EXPECT_FALSE (xml->hasAttribute ("presetName"));
        EXPECT_EQ (xml->getStringAttribute ("product"), juce::String (pedalId));
    }
}

TEST_F (PellamProcessorTest, LargerBlocksThanPreparedAreProcessedWhole)
{
    // A host that breaks its promise gets the same sound as one that keeps it.
    PellamAudioProcessor reference;
    processor->prepareToPlay (hostRate, 128);
    reference.prepareToPlay (hostRate, 128);

    juce::AudioBuffer<float> big (2, 1000);
    int phase = 0;
    fillSine (big, 0, 440.0, 0.1f, phase);
    const auto input = channelOf (big, 0);
    process (*processor, big);

    // The reference gets the same samples in the promised 128-sample pieces.
    std::vector<float> expected;
    for (int start = 0; start < 1000; start += 128)
    {
        const auto n = std::min (128, 1000 - start);
        juce::AudioBuffer<float> piece (2, n);
        piece.copyFrom (0, 0, input.data() + start, n);
        piece.clear (1, 0, n);
        process (reference, piece);
        expected.insert (expected.end(), piece.getReadPointer (0), piece.getReadPointer (0) + n);
    }

    EXPECT_EQ (channelOf (big, 0), expected);
}

//==============================================================================
namespace
{
// Amplitude of the component at hz in x (a whole number of periods), by a
// single-bin DFT.
double amplitudeAt (const std::vector<float>& x, double hz, double fs)
{
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const auto phase = 2.0 * M_PI * hz * (double) n / fs;
        re += x[n] * std::cos (phase);
        im -= x[n] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / (double) x.size();
}
} // namespace

TEST_F (PellamProcessorTest, SineAtMinusTwentyDbfsComesOutLouderPeriodicAndMildlyDriven)
{
    // 1 kHz at -20 dBFS (0.1 peak), gain 0.5, x2, 48 kHz: one period is
    // exactly 48 samples, 0.5 s of output holds 500 of them.
    auto& p = *processor;
    p.prepareToPlay (hostRate, hostBlock);

    constexpr double hz = 1000.0;
    constexpr int period = 48;
    constexpr int blocks = 141;     // about 1.5 s
    constexpr int analysed = 24000; // the last 0.5 s

    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, hostBlock);
    int phase = 0;
    for (int b = 0; b < blocks; ++b)
    {
        fillSine (buffer, 0, hz, 0.1f, phase);
        process (p, buffer);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
    }
    const std::vector<float> tail (out.end() - analysed, out.end());

    double sumSquares = 0.0, peak = 0.0, worstRepeat = 0.0;
    for (size_t n = 0; n < tail.size(); ++n)
    {
        ASSERT_TRUE (std::isfinite (tail[n])) << "sample " << n;
        sumSquares += (double) tail[n] * tail[n];
        peak = std::fmax (peak, std::fabs (tail[n]));
        if (n >= period)
            worstRepeat = std::fmax (worstRepeat, std::fabs (tail[n] - tail[n - period]));
    }

    const auto rmsDb = 10.0 * std::log10 (sumSquares / (double) tail.size());
    const auto fundamental = amplitudeAt (tail, hz, hostRate);
    double harmonicPower = 0.0;
    for (int k = 2; k <= 9; ++k)
        harmonicPower += std::pow (amplitudeAt (tail, k * hz, hostRate), 2.0);
    const auto thdDb = 10.0 * std::log10 (harmonicPower) - 20.0 * std::log10 (fundamental);
    const auto secondDb = 20.0 * std::log10 (amplitudeAt (tail, 2 * hz, hostRate) / fundamental);

    RecordProperty ("rms_dbfs", std::to_string (rmsDb));
    RecordProperty ("thd_db", std::to_string (thdDb));
    RecordProperty ("second_harmonic_db", std::to_string (secondDb));
    std::printf ("1 kHz -20 dBFS, gain 0.5, x2: rms %.2f dBFS, peak %.4f, THD %.1f dB, H2 %.1f dB, repeat %.2e\n",
                 rmsDb, peak, thdDb, secondDb, worstRepeat);

    // Measured once: -6.6 dBFS RMS (a 16.4 dB lift of the -23 dBFS RMS input),
    // fundamental 0.66, THD -57 dB with the second harmonic at -63 dB: a clean
    // boost just starting to colour. The bands would catch a dead or inverted
    // transistor, swapped table roles, a wrong rate blend or a missing stage.
    EXPECT_LT (worstRepeat, 1e-3 * peak); // settled and periodic
    EXPECT_GT (rmsDb, -8.0);
    EXPECT_LT (rmsDb, -5.0);
    EXPECT_GT (fundamental, 0.55);
    EXPECT_LT (fundamental, 0.80);
    EXPECT_GT (thdDb, -65.0);
    EXPECT_LT (thdDb, -50.0);
    EXPECT_LT (secondDb, -55.0);
}
