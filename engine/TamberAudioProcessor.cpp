#include "TamberAudioProcessor.h"

#include "CustomImpulseFile.h"
#include "TamberConstants.h"
#include "TamberParameterIds.h"

#include <CabinetData.h>
#include <CabinetProduct.h>
#include <kit/dsp/FiniteOrSilence.h>
#include <kit/dsp/FlushDenormals.h>
#include <kit/core/SavedState.h>

#include <array>
#include <cmath>
#include <utility>

namespace
{
/** Version hint of every parameter ID; hosts key automation on it. */
constexpr int parameterVersion = 1;

/** The grid's responses were measured at this rate; the convolver resamples
    them to the processing rate. */
constexpr double builtInResponseRate = 96000.0;

/** The panners act on two-channel slots only, whatever the buses. */
constexpr int slotChannels = 2;

/** A bilinear second-order design with its cut-off at exactly the Nyquist
    frequency has a double pole on the unit circle (z = -1): whatever signal the
    filter holds when it gets those coefficients then grows without bound. So
    cut-offs stop 1 % short of Nyquist (only rates below about 40.4 kHz reach it). */
constexpr float highestCutoffFractionOfNyquist = 0.99f;

/** +9 dB after the convolution, whose normalised responses leave the signal
    quieter than it came in: 10^(9/20) = 10^0.45. */
const float makeUpGain = (float) std::pow (10.0, 0.45);

/** Root property that carries the product version with the state and presets. */
const juce::Identifier versionProperty { "version" };

/** Bool parameters count as on above this raw value. */
constexpr float switchThreshold = 0.5f;

bool isOn (const std::atomic<float>& value) { return value.load() > switchThreshold; }

/** The polarity switch inverts when off; the negation is exact, so it rides
    on the slot gain. */
float polarity (const std::atomic<float>& phase) { return phase.load() < switchThreshold ? -1.0f : 1.0f; }

bool isWithinUnitRange (float v) { return v >= 0.0f && v <= 1.0f; }

bool isUsablePath (const juce::String& path)
{
    // Paths come from the state and from presets: only absolute ones are taken,
    // so a stored text can never resolve against the host's working folder.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path);
}

/** The first two channels' checked sum into the first, in one pass: what
    silencing both and adding the second into the first give. */
void sumCheckedPair (float* first, const float* second, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        first[i] = finiteOrSilence (first[i]) + finiteOrSilence (second[i]);
}

/** Makes sure a slot's working copy holds the piece. It was sized in
    prepareToPlay; only a block before the first preparation needs more. */
void makeRoom (juce::AudioBuffer<float>& slot, int numChannels, int numSamples)
{
    if (slot.getNumChannels() < numChannels || slot.getNumSamples() < numSamples)
        slot.setSize (juce::jmax (numChannels, slot.getNumChannels()), juce::jmax (numSamples, slot.getNumSamples()),
                      false, false, true);
}

juce::NormalisableRange<float> linearRange (float start, float end)
{
    return { start, end, 0.0f, 1.0f };
}

/** Cut-off range in Hz: 0.1 Hz steps and a skew that gives the low end most of the travel. */
juce::NormalisableRange<float> cutoffRange()
{
    return { 10.0f, 20000.0f, 0.1f, 0.25f };
}

} // namespace

//==============================================================================
TamberAudioProcessor::TamberAudioProcessor()
    // The main buses are active by default: a host that activates only the
    // buses a plug-in marks so (JUCE's VST3 hosting, the validators built on
    // it) would otherwise run the cabinet with no channels at all.
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    bank1.loadFromMemory (CabinetData::processedImpulseData);
    bank2.loadFromMemory (CabinetData::processedImpulseData);

    // No other thread knows this processor yet; the lock is taken for the rule's sake.
    const juce::ScopedLock lock (stateLock);

    auto& root = parameters.state;
    root.setProperty (presetNameProperty, juce::String(), nullptr);
    root.setProperty (versionProperty, VersionStatus::builtInVersion, nullptr);
    SavedState::markAsThisProduct (root);

    root.setProperty (cabinet1FileProperty, defaultImpulseFile.getFullPathName(), nullptr);
    root.setProperty (cabinet2FileProperty, defaultImpulseFile.getFullPathName(), nullptr);
    root.setProperty (cabinet1FolderProperty, impulseFolder.getFullPathName(), nullptr);
    root.setProperty (cabinet2FolderProperty, impulseFolder.getFullPathName(), nullptr);

    presetManager = std::make_unique<PresetManager> (parameters, stateLock);

    // From here on, every change of a slot's file property and every new tree
    // asks for the files it names.
    root.addListener (this);
    requestCustomLoads (root);

    cacheParameterPointers();

    // On the very first start (or after a write that failed) the slot files
    // named above were not there or not usable when they were asked for; once
    // the default file is written, ask again so a slot set to "Custom IR" does
    // not play without a response.
    if (writeDefaultImpulseFileIfMissing())
        requestCustomLoads (root);
}

TamberAudioProcessor::~TamberAudioProcessor()
{
    const juce::ScopedLock lock (stateLock);
    parameters.state.removeListener (this);
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout TamberAudioProcessor::createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Bool = juce::AudioParameterBool;
    using Choice = juce::AudioParameterChoice;

    const auto id = [] (const char* name) { return juce::ParameterID { name, parameterVersion }; };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<Float> (id (TamberParameterIds::preGain), "Input Gain", linearRange (-48.0f, 48.0f), 0.0f),
                std::make_unique<Float> (id (TamberParameterIds::postGain), "Output Gain", linearRange (-48.0f, 48.0f), 0.0f),
                std::make_unique<Bool> (id (TamberParameterIds::tightInput), "Activate Tight", false),
                std::make_unique<Bool> (id (TamberParameterIds::gateOutput), "Activate Gate", false),
                std::make_unique<Bool> (id (TamberParameterIds::bypassPedals), "Pedals Bypass", false),
                std::make_unique<Bool> (id (TamberParameterIds::bypassAmplifier), "Amplifier Bypass", false),
                std::make_unique<Bool> (id (TamberParameterIds::bypassCabinet), "Cabinet Bypass", false),
                std::make_unique<Bool> (id (TamberParameterIds::bypassEffects), "Effects Bypass", false),
                std::make_unique<Choice> (id (TamberParameterIds::slots[0].impulse), "Cabinet 1 Impulse", impulseChoices, 0),
                std::make_unique<Choice> (id (TamberParameterIds::slots[1].impulse), "Cabinet 2 Impulse", impulseChoices, 0),
                std::make_unique<Float> (id (TamberParameterIds::slots[0].gain), "Cabinet 1 Gain", linearRange (-48.0f, 12.0f), 0.0f),
                std::make_unique<Float> (id (TamberParameterIds::slots[1].gain), "Cabinet 2 Gain", linearRange (-48.0f, 12.0f), 0.0f),
                std::make_unique<Float> (id (TamberParameterIds::slots[0].pan), "Cabinet 1 Pan", linearRange (-1.0f, 1.0f), 0.0f),
                std::make_unique<Float> (id (TamberParameterIds::slots[1].pan), "Cabinet 2 Pan", linearRange (-1.0f, 1.0f), 0.0f),
                std::make_unique<Float> (id (TamberParameterIds::slots[0].lpf), "Cabinet 1 LPF", cutoffRange(), 20000.0f),
                std::make_unique<Float> (id (TamberParameterIds::slots[0].hpf), "Cabinet 1 HPF", cutoffRange(), 20.0f),
                std::make_unique<Float> (id (TamberParameterIds::slots[1].lpf), "Cabinet 2 LPF", cutoffRange(), 20000.0f),
                std::make_unique<Float> (id (TamberParameterIds::slots[1].hpf), "Cabinet 2 HPF", cutoffRange(), 20.0f),
                std::make_unique<Bool> (id (TamberParameterIds::slots[0].active), "Cabinet 1 Active", true),
                std::make_unique<Bool> (id (TamberParameterIds::slots[1].active), "Cabinet 2 Active", true),
                std::make_unique<Bool> (id (TamberParameterIds::slots[0].phase), "Cabinet 1 Phase", true),
                std::make_unique<Bool> (id (TamberParameterIds::slots[1].phase), "Cabinet 2 Phase", true),
                std::make_unique<Bool> (id (TamberParameterIds::slots[0].raw), "Cabinet 1 Raw", true),
                std::make_unique<Bool> (id (TamberParameterIds::slots[1].raw), "Cabinet 2 Raw", true),
                std::make_unique<Float> (id (TamberParameterIds::slots[0].micDistance), "Microphone 1 Distance", linearRange (0.0f, 1.0f), 1.0f),
                std::make_unique<Float> (id (TamberParameterIds::slots[0].micPosition), "Microphone 1 Position", linearRange (0.0f, 1.0f), 0.091f),
                std::make_unique<Float> (id (TamberParameterIds::slots[1].micDistance), "Microphone 2 Distance", linearRange (0.0f, 1.0f), 1.0f),
                std::make_unique<Float> (id (TamberParameterIds::slots[1].micPosition), "Microphone 2 Position", linearRange (0.0f, 1.0f), 0.46f),
                std::make_unique<Choice> (id (TamberParameterIds::interfaceScale), "Interface Scale",
                                          juce::StringArray { "Small", "Medium", "Large" }, 1));

    return layout;
}

void TamberAudioProcessor::cacheParameterPointers()
{
    const auto raw = [this] (const char* id) { return parameters.getRawParameterValue (id); };

    cab1Active = raw (TamberParameterIds::slots[0].active);
    cab1Impulse = raw (TamberParameterIds::slots[0].impulse);
    cab1Gain = raw (TamberParameterIds::slots[0].gain);
    mic1Position = raw (TamberParameterIds::slots[0].micPosition);
    mic1Distance = raw (TamberParameterIds::slots[0].micDistance);
    cab1Pan = raw (TamberParameterIds::slots[0].pan);
    cab1Phase = raw (TamberParameterIds::slots[0].phase);
    cab1Raw = raw (TamberParameterIds::slots[0].raw);
    cab2Active = raw (TamberParameterIds::slots[1].active);
    cab2Impulse = raw (TamberParameterIds::slots[1].impulse);
    cab2Gain = raw (TamberParameterIds::slots[1].gain);
    mic2Position = raw (TamberParameterIds::slots[1].micPosition);
    mic2Distance = raw (TamberParameterIds::slots[1].micDistance);
    cab2Pan = raw (TamberParameterIds::slots[1].pan);
    cab2Phase = raw (TamberParameterIds::slots[1].phase);
    cab2Raw = raw (TamberParameterIds::slots[1].raw);
    cab1Lpf = raw (TamberParameterIds::slots[0].lpf);
    cab1Hpf = raw (TamberParameterIds::slots[0].hpf);
    cab2Lpf = raw (TamberParameterIds::slots[1].lpf);
    cab2Hpf = raw (TamberParameterIds::slots[1].hpf);
}

//==============================================================================
const juce::String TamberAudioProcessor::getName() const { return CabinetProduct::name; }

double TamberAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TamberAudioProcessor::acceptsMidi() const { return false; }
bool TamberAudioProcessor::producesMidi() const { return false; }
bool TamberAudioProcessor::isMidiEffect() const { return false; }
bool TamberAudioProcessor::hasEditor() const { return true; }

int TamberAudioProcessor::getNumPrograms() { return 1; }
int TamberAudioProcessor::getCurrentProgram() { return 0; }
void TamberAudioProcessor::setCurrentProgram (int) {}
const juce::String TamberAudioProcessor::getProgramName (int) { return {}; }
void TamberAudioProcessor::changeProgramName (int, const juce::String&) {}

void TamberAudioProcessor::releaseResources() {}

//==============================================================================
void TamberAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;

    // A host may announce empty blocks (an LV2 host whose maximum block length
    // is 0): the slot copies are prepared for one sample then.
    preparedBlockSize = juce::jmax (1, samplesPerBlock);

    // The poll the first block would run, here: the built-in responses the
    // parameters select are asked for now, so the convolver's preparation
    // below makes them, and the first sample already goes through them.
    updateParameters();

    // Responses asked for meanwhile, built-in or custom, are installed at once
    // and every response is rebuilt for the rate; the input history starts
    // empty. Any block size may follow.
    convolver.prepare (sampleRate);
    playedSincePreparation.store (false);
    heardLanes[0] = heardLanes[1] = -1;

    for (int i = 0; i < numSlots; ++i)
    {
        auto slot = slotMembers (i);
        slot.panner.prepare (sampleRate);
        designLowPass (slot.lowPass, slot.cachedLowPass);
        designHighPass (slot.highPass, slot.cachedHighPass);
        designCascade (slot);
        slot.lowPass.reset();
        slot.highPass.reset();
    }

    const auto channels = juce::jmax (slotChannels, getTotalNumInputChannels(), getTotalNumOutputChannels());
    slotBuffer1.setSize (channels, preparedBlockSize);
    slotBuffer2.setSize (channels, preparedBlockSize);

    lv2ParameterReport.prepared();
}

void TamberAudioProcessor::designLowPass (SlotFilter& filter, float cutoffHz) const
{
    const auto limit = (float) currentSampleRate * 0.5f * highestCutoffFractionOfNyquist;
    filter.setCoefficients (juce::IIRCoefficients::makeLowPass (currentSampleRate, juce::jmin (cutoffHz, limit)));
}

void TamberAudioProcessor::designHighPass (SlotFilter& filter, float cutoffHz) const
{
    const auto limit = (float) currentSampleRate * 0.5f * highestCutoffFractionOfNyquist;
    filter.setCoefficients (juce::IIRCoefficients::makeHighPass (currentSampleRate, juce::jmin (cutoffHz, limit)));
}

void TamberAudioProcessor::designCascade (SlotMembers& slot) noexcept
{
    // Before the first preparation a slot may have one filter designed only;
    // the steady path waits for both.
    if (slot.lowPass.isActive() && slot.highPass.isActive())
        slot.cascade.design (slot.lowPass, slot.highPass);
}

//==============================================================================
void TamberAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const FlushDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto totalIn = getTotalNumInputChannels();
    const auto totalOut = getTotalNumOutputChannels();

    for (auto channel = totalIn; channel < totalOut; ++channel)
        buffer.clear (channel, 0, numSamples);

    // Mono sum: a plain sum of both sides (not an average), then the same
    // signal on both; non-finite samples are silenced first, since they would
    // stay in the convolver's and filters' state until the next preparation.
    // The second side gets the sum piece by piece, and only where the slots do
    // not write it anyway (see processPiece).
    const bool monoSum = totalOut > 1 && numChannels > 1;

    if (monoSum)
        sumCheckedPair (buffer.getWritePointer (0), buffer.getReadPointer (1), numSamples);

    for (int channel = monoSum ? 2 : 0; channel < numChannels; ++channel)
        silenceNonFiniteSamples (buffer.getWritePointer (channel), numSamples);

    // Hosts may deliver more samples than they announced (JUCE's VST3 and LV2
    // wrappers pass such blocks on), but the slot copies have room for the
    // announced size only: larger blocks are served in pieces of that size,
    // each as a block of its own. Before the first preparation nothing has a
    // size yet, and the block goes through whole. An empty block still polls
    // the parameters.
    const auto pieceSize = preparedBlockSize > 0 ? preparedBlockSize : numSamples;
    int start = 0;

    do
    {
        const auto length = juce::jmin (pieceSize, numSamples - start);
        processPiece (buffer, start, length, monoSum);
        start += length;
    } while (start < numSamples);
}

TamberAudioProcessor::ConvolutionLane TamberAudioProcessor::laneToHear (int slot, ConvolutionLane wanted) noexcept
{
    auto& heard = heardLanes[slot];

    // A lane that resumes with an output computes in its first block all its
    // long partitions had worked out ahead, several steady blocks' worth with
    // a long response. In real time it catches up unheard over the next few
    // blocks instead; offline it is heard in the block that asks for it.
    if (heard >= 0 && heard != wanted && ! isNonRealtime() && ! convolver.isWarm (wanted))
    {
        convolver.keepWarm (wanted);
        return (ConvolutionLane) heard;
    }

    heard = wanted;
    return wanted;
}

void TamberAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples, bool monoSum)
{
    const auto numChannels = buffer.getNumChannels();

    updateParameters();

    // Offline the block waits for what its poll asked for, so the change is
    // heard from this block on, the same in every render. In real time the
    // loader prepares it meanwhile and a later block takes it up.
    if (isNonRealtime())
        convolver.applyLoads();

    if (! playedSincePreparation.load (std::memory_order_relaxed))
        playedSincePreparation.store (true, std::memory_order_relaxed);

    const bool slot1On = isOn (*cab1Active);
    const bool slot2On = isOn (*cab2Active);

    if (! slot1On)
        heardLanes[0] = -1;

    if (! slot2On)
        heardLanes[1] = -1;

    // The mono sum on the second side, as processBlock left it to us.
    const auto copySumToSecondSide = [&] {
        if (monoSum)
            buffer.copyFrom (1, start, buffer, 0, start, numSamples);
    };

    if (numChannels == 0 || ! (slot1On || slot2On))
    {
        copySumToSecondSide();
        return; // with neither slot on, the dry mono sum leaves as it is
    }

    // Each slot convolves the mono sum (channel 0) with the response it has
    // chosen, into its working copy; the other lanes rest.
    const auto lastChoice = impulseChoices.size() - 1;
    float* laneOutputs[numConvolutionLanes] = {};

    if (slot1On)
    {
        makeRoom (slotBuffer1, numChannels, numSamples);
        laneOutputs[laneToHear (0, cachedImpulse1 == lastChoice ? customConvolution1 : builtInConvolution1)] = slotBuffer1.getWritePointer (0);
    }

    if (slot2On)
    {
        makeRoom (slotBuffer2, numChannels, numSamples);
        laneOutputs[laneToHear (1, cachedImpulse2 == lastChoice ? customConvolution2 : builtInConvolution2)] = slotBuffer2.getWritePointer (0);
    }

    convolver.process (buffer.getReadPointer (0, start), laneOutputs, numSamples);

    const bool stereoOut = getTotalNumOutputChannels() > 1 && numChannels > 1;
    const auto gain1 = slot1On ? slotGain (*cab1Gain, cachedGainDb1, cachedGain1) * polarity (*cab1Phase) : 0.0f;
    const auto gain2 = slot2On ? slotGain (*cab2Gain, cachedGainDb2, cachedGain2) * polarity (*cab2Phase) : 0.0f;

    // Slot 2 joins slot 1 when slot 1 is on as this point reads it.
    const bool mixSlot2 = isOn (*cab1Active);

    // The usual case, a stereo bus with steady pans, takes one pass over the
    // piece for everything after the convolution (see runStereoSlots).
    const auto steady = [] (bool on, const SlotFilter& lowPass, const SlotFilter& highPass, const SlotPanner& panner) {
        return ! on || (lowPass.isActive() && highPass.isActive() && ! panner.isRamping());
    };

    if (numChannels == slotChannels && stereoOut && mixSlot2 == slot1On
        && steady (slot1On, lowPass1, highPass1, panner1) && steady (slot2On, lowPass2, highPass2, panner2))
    {
        float* const out[] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        const StereoSlot slot1 { &lowPass1, &highPass1, &cascade1, slotBuffer1.getWritePointer (0), panner1.getLeftGain(), panner1.getRightGain(), gain1 };
        const StereoSlot slot2 { &lowPass2, &highPass2, &cascade2, slotBuffer2.getWritePointer (0), panner2.getLeftGain(), panner2.getRightGain(), gain2 };

        if (slot1On && slot2On)
            runStereoSlots (slot1, &slot2, out, numSamples);
        else
            runStereoSlots (slot1On ? slot1 : slot2, nullptr, out, numSamples);

        return;
    }

    // Slot 2 may add into the buffer below.
    copySumToSecondSide();

    // Channels the filters do not reach (above the second, or above the first
    // with one output channel) carry the convolution's result as it is.
    for (int channel = stereoOut ? 2 : 1; channel < numChannels; ++channel)
    {
        if (slot1On)
            slotBuffer1.copyFrom (channel, 0, slotBuffer1, 0, 0, numSamples);

        if (slot2On)
            slotBuffer2.copyFrom (channel, 0, slotBuffer2, 0, 0, numSamples);
    }

    // The slots are mono up to their panners: the filters run on the first
    // channel only, both slots' side by side.
    SlotFilter::Chain chains[2];
    int numChains = 0;

    if (slot1On)
        chains[numChains++] = { &lowPass1, &highPass1, slotBuffer1.getWritePointer (0) };

    if (slot2On)
        chains[numChains++] = { &lowPass2, &highPass2, slotBuffer2.getWritePointer (0) };

    SlotFilter::processChains (chains, numChains, numSamples);

    if (slot1On)
        finishSlot (slotBuffer1, numSamples, panner1, gain1, buffer, start, false);

    if (slot2On)
        finishSlot (slotBuffer2, numSamples, panner2, gain2, buffer, start, mixSlot2);
}

void TamberAudioProcessor::runStereoSlots (const StereoSlot& first, const StereoSlot* second,
                                           float* const* out, int numSamples) noexcept
{
    // The filters in block form, in place on the slots' convolutions.
    SlotFilter::Chain chains[2] = { { first.lowPass, first.highPass, first.convolved, first.cascade } };

    if (second != nullptr)
        chains[1] = { second->lowPass, second->highPass, second->convolved, second->cascade };

    SlotFilter::processChainsInBlocks (chains, second != nullptr ? 2 : 1, numSamples);

    // Then each side's pan gain, make-up and slot gain, as one factor per
    // side and slot (within a rounding of the slot-by-slot path's three
    // products), and slot 1 + slot 2.
    const float* const y1 = first.convolved;
    float* const left = out[0];
    float* const right = out[1];
    const auto left1 = first.leftGain * makeUpGain * first.gain;
    const auto right1 = first.rightGain * makeUpGain * first.gain;

    if (second == nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = y1[i] * left1;
            right[i] = y1[i] * right1;
        }

        return;
    }

    const float* const y2 = second->convolved;
    const auto left2 = second->leftGain * makeUpGain * second->gain;
    const auto right2 = second->rightGain * makeUpGain * second->gain;

    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = y1[i] * left1 + y2[i] * left2;
        right[i] = y1[i] * right1 + y2[i] * right2;
    }
}

float TamberAudioProcessor::slotGain (const std::atomic<float>& gainDb, float& cachedGainDb, float& cachedGain)
{
    // A NaN never equals its cache, so it is converted on every call; the
    // conversion gives silence for it.
    if (const auto db = gainDb.load(); db != cachedGainDb)
    {
        cachedGainDb = db;
        cachedGain = juce::Decibels::decibelsToGain (db);
    }

    return cachedGain;
}

void TamberAudioProcessor::finishSlot (juce::AudioBuffer<float>& slot, int numSamples,
                                       SlotPanner& panner, float gain,
                                       juce::AudioBuffer<float>& buffer, int start, bool mixIntoBuffer) const
{
    // Channel 0 holds the filtered slot.
    const auto numChannels = buffer.getNumChannels();
    const bool stereoOut = getTotalNumOutputChannels() > 1 && numChannels > 1;
    auto* const* channels = slot.getArrayOfWritePointers();

    if (stereoOut)
        std::copy_n (channels[0], numSamples, channels[1]);

    // Acts on a two-channel slot only; anything else passes unchanged.
    if (numChannels == slotChannels)
        panner.process (channels[0], channels[1], numSamples);

    // Make-up gain, then the slot gain with its polarity, on the way into the
    // host's buffer. The order of the two products fixes every output
    // sample's rounding.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* from = channels[channel];
        auto* to = buffer.getWritePointer (channel, start);

        if (mixIntoBuffer)
            for (int i = 0; i < numSamples; ++i)
                to[i] += from[i] * makeUpGain * gain;
        else
            for (int i = 0; i < numSamples; ++i)
                to[i] = from[i] * makeUpGain * gain;
    }
}

//==============================================================================
TamberAudioProcessor::SlotMembers TamberAudioProcessor::slotMembers (int slot) noexcept
{
    if (slot == 0)
        return { mic1Position, mic1Distance, cab1Pan, cab1Impulse, cab1Raw, cab1Lpf, cab1Hpf,
                 cachedPosition1, cachedDistance1, cachedPan1, cachedImpulse1, cachedRaw1, chosenRawSet1,
                 cachedLowPass1, cachedHighPass1, panner1, lowPass1, highPass1, cascade1 };

    return { mic2Position, mic2Distance, cab2Pan, cab2Impulse, cab2Raw, cab2Lpf, cab2Hpf,
             cachedPosition2, cachedDistance2, cachedPan2, cachedImpulse2, cachedRaw2, chosenRawSet2,
             cachedLowPass2, cachedHighPass2, panner2, lowPass2, highPass2, cascade2 };
}

void TamberAudioProcessor::updateParameters()
{
    // The poll runs kind by kind, each kind for the first slot and then the
    // second: microphones, pans, impulse choices, raw switches, then each
    // slot's low-pass and high-pass. Every test compares as float for
    // inequality, so a NaN counts as a change.
    SlotMembers slots[numSlots] { slotMembers (0), slotMembers (1) };

    // The built-in responses are asked for once, after every kind that
    // chooses them has been read: a poll that changes several asks once.
    bool responsesChanged = false;

    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[i];
        const auto position = slot.position->load(), distance = slot.distance->load();

        if (position != slot.cachedPosition || distance != slot.cachedDistance)
        {
            slot.cachedPosition = position;
            slot.cachedDistance = distance;
            responsesChanged = true;
        }
    }

    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[i];

        if (const auto pan = slot.pan->load(); pan != slot.cachedPan)
        {
            slot.cachedPan = pan;
            slot.panner.setPan (juce::jlimit (-1.0f, 1.0f, pan));

            // Before the first block is heard there is nothing to ramp from.
            if (! playedSincePreparation.load (std::memory_order_relaxed))
                slot.panner.reset();
        }
    }

    // A slot's grid set is chosen again only when the slot (re)selects the
    // built-in cabinet or switches sets on it; every impulse or raw change
    // rebuilds both built-in responses.
    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[i];

        if (const auto choice = slot.impulse->load(); choice != (float) slot.cachedImpulse)
        {
            slot.cachedImpulse = (int) choice;

            if (slot.cachedImpulse == 0)
                slot.chosenRawSet = isOn (*slot.raw);

            responsesChanged = true;
        }
    }

    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[i];

        if (const auto raw = slot.raw->load(); raw != slot.cachedRaw)
        {
            slot.cachedRaw = raw;

            if (slot.cachedImpulse == 0)
                slot.chosenRawSet = isOn (*slot.raw);

            responsesChanged = true;
        }
    }

    if (responsesChanged)
        updateImpulseResponses();

    // Coefficients change without a state reset, so sweeps do not click. A
    // cut-off that is not a finite number (automation may send one) would
    // design filters that turn every later sample into NaN: the filter keeps
    // the last finite cut-off instead.
    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[i];
        bool redesigned = false;

        if (const auto cutoff = slot.lowPassCutoff->load(); std::isfinite (cutoff) && cutoff != slot.cachedLowPass)
        {
            slot.cachedLowPass = cutoff;
            designLowPass (slot.lowPass, slot.cachedLowPass);
            redesigned = true;
        }

        if (const auto cutoff = slot.highPassCutoff->load(); std::isfinite (cutoff) && cutoff != slot.cachedHighPass)
        {
            slot.cachedHighPass = cutoff;
            designHighPass (slot.highPass, slot.cachedHighPass);
            redesigned = true;
        }

        if (redesigned)
            designCascade (slot);
    }
}

void TamberAudioProcessor::updateImpulseResponses()
{
    // The audio thread only says which response each slot needs; the
    // convolver's loader makes it (makeBuiltInResponse) and the convolver
    // crossfades to it. The construction sentinels (and NaN) are outside the
    // grid: such a slot is skipped.
    const auto rebuild = [this] (bool rawSet, float position, float distance, ConvolutionLane lane) {
        if (isWithinUnitRange (position) && isWithinUnitRange (distance))
            convolver.postRecipe (lane, builtInRecipe (rawSet, position, distance));
    };

    rebuild (chosenRawSet1, cachedPosition1, cachedDistance1, builtInConvolution1);
    rebuild (chosenRawSet2, cachedPosition2, cachedDistance2, builtInConvolution2);
}

SharedInputConvolver::Recipe TamberAudioProcessor::builtInRecipe (bool rawSet, float position, float distance) noexcept
{
    return { rawSet ? 1.0f : 0.0f, position, distance, 0.0f };
}

std::optional<SharedInputConvolver::Samples> TamberAudioProcessor::makeBuiltInResponse (int lane, const SharedInputConvolver::Recipe& recipe)
{
    if (lane != builtInConvolution1 && lane != builtInConvolution2)
        return std::nullopt;

    auto& bank = lane == builtInConvolution1 ? bank1 : bank2;
    auto& holdsRawSet = lane == builtInConvolution1 ? bank1HoldsRawSet : bank2HoldsRawSet;
    const bool rawSet = recipe[0] > switchThreshold;

    if (rawSet != holdsRawSet)
    {
        reloadBank (bank, rawSet);
        holdsRawSet = rawSet;
    }

    bank.interpolate (recipe[1], recipe[2]);

    SharedInputConvolver::Samples response;
    response.samples.setSize (1, (int) bank.length);
    response.samples.copyFrom (0, 0, bank.output.data(), (int) bank.length);
    response.sampleRate = builtInResponseRate;
    return response;
}

void TamberAudioProcessor::reloadBank (ImpulseResponseBank& bank, bool rawSet)
{
    bank.loadFromMemory (rawSet ? CabinetData::rawImpulseData : CabinetData::processedImpulseData);
}

void TamberAudioProcessor::prepareRestoredResponses()
{
    // Once blocks run, their poll takes the restored values up and the
    // responses change through a crossfade, prepared on the loader.
    if (playedSincePreparation.load())
        return;

    // Only what a slot plays: a slot on its custom file takes its built-in
    // response from the first block's poll, unheard.
    const auto ask = [this] (const std::atomic<float>& impulse, const std::atomic<float>& raw, const std::atomic<float>& position,
                             const std::atomic<float>& distance, ConvolutionLane lane) {
        if ((int) impulse.load() == 0 && isWithinUnitRange (position.load()) && isWithinUnitRange (distance.load()))
            convolver.loadRecipe (lane, builtInRecipe (isOn (raw), position.load(), distance.load()));
    };

    ask (*cab1Impulse, *cab1Raw, *mic1Position, *mic1Distance, builtInConvolution1);
    ask (*cab2Impulse, *cab2Raw, *mic2Position, *mic2Distance, builtInConvolution2);
    convolver.applyLoads();
}

//==============================================================================
void TamberAudioProcessor::valueTreeRedirected (juce::ValueTree& newRoot)
{
    // The restoring thread (the host's, or the message thread for a preset)
    // reads the new files itself, so they are asked for before it returns: a
    // host that restores and then renders hears them from the first block.
    requestCustomLoads (newRoot);
}

void TamberAudioProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Parameter values are written into the children; only the root's file
    // properties name responses. Either one asks for both slots' files again,
    // so a file changed on disk is taken up too.
    if (tree == parameters.state && (property == cabinet1FileProperty || property == cabinet2FileProperty))
        requestCustomLoads (tree);
}

void TamberAudioProcessor::requestCustomLoads (const juce::ValueTree& root)
{
    requestCustomLoad (customConvolution1, root[cabinet1FileProperty].toString());
    requestCustomLoad (customConvolution2, root[cabinet2FileProperty].toString());
}

void TamberAudioProcessor::requestCustomLoad (ConvolutionLane lane, const juce::String& path)
{
    // Empty paths, missing files, folders and files that give no usable
    // response leave the slot's response as it is.
    if (! isUsablePath (path))
        return;

    auto loaded = CustomImpulseFile::read (juce::File (path));

    if (! loaded.has_value())
        return;

    // Taken from any thread; the convolver's loader prepares it and the audio
    // thread crossfades to it, or the next preparation installs it at once.
    // Before the first block after a preparation it is prepared here, so
    // that the first block plays it.
    convolver.loadResponse (lane, std::move (loaded->samples), loaded->sampleRate);

    if (! playedSincePreparation.load())
        convolver.applyLoads();
}

//==============================================================================
void TamberAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    SavedState::writeStateBlock (parameters, stateLock, destData);
}

void TamberAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything but a well-formed block of this tree leaves the current state
    // in place; non-finite parameter values come back as defaults. The tree is
    // replaced under the state lock, and the files it names are asked for
    // while it is held (valueTreeRedirected).
    if (const auto xml = SavedState::readStateBlock (data, sizeInBytes))
        SavedState::restoreParameters (parameters, *xml, stateLock);

    prepareRestoredResponses();
    lv2ParameterReport.restored();
}
