#include "TamberAudioProcessor.h"

#include "CustomImpulseFile.h"
#include "TamberConstants.h"
#include "TamberParameterIds.h"

#include <CabinetData.h>
#include <CabinetProduct.h>
#include <SavedState.h>

#include <cmath>
#include <utility>

namespace
{
/** Version hint of every parameter ID; hosts key automation on it. */
constexpr int parameterVersion = 1;

/** The grid's responses were measured at this rate; the convolution resamples
    them to the processing rate. */
constexpr double builtInResponseRate = 96000.0;

/** The convolutions and panners always work in stereo, whatever the buses. */
constexpr juce::uint32 slotChannels = 2;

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

bool isWithinUnitRange (float v) { return v >= 0.0f && v <= 1.0f; }

bool isUsablePath (const juce::String& path)
{
    // Paths come from the state and from presets: only absolute ones are taken,
    // so a stored text can never resolve against the host's working folder.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path);
}

/** A NaN or an infinity would stay in the convolutions' and filters' state and
    make every later output sample NaN, until the next preparation. Such a
    sample is heard as silence instead. */
void silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

/** Copies samples [start, start + numSamples) of every channel to the start of
    the slot's working copy, keeping the storage sized in prepareToPlay while
    the piece fits in it. */
void copyPiece (const juce::AudioBuffer<float>& from, int start, int numSamples, juce::AudioBuffer<float>& to)
{
    to.setSize (from.getNumChannels(), numSamples, false, false, true);

    for (int channel = 0; channel < from.getNumChannels(); ++channel)
        to.copyFrom (channel, 0, from, channel, start, numSamples);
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

    auto& root = parameters.state;
    root.setProperty (presetNameProperty, juce::String(), nullptr);
    root.setProperty (versionProperty, VersionStatus::builtInVersion, nullptr);

    root.addListener (this);

    root.setProperty (cabinet1FileProperty, defaultImpulseFile.getFullPathName(), nullptr);
    root.setProperty (cabinet2FileProperty, defaultImpulseFile.getFullPathName(), nullptr);
    root.setProperty (cabinet1FolderProperty, impulseFolder.getFullPathName(), nullptr);
    root.setProperty (cabinet2FolderProperty, impulseFolder.getFullPathName(), nullptr);

    presetManager = std::make_unique<PresetManager> (parameters);

    cabinet1FileValue.addListener (this);
    cabinet2FileValue.addListener (this);

    valueTreeRedirected (root);

    cacheParameterPointers();

    // On the very first start the slot files named above do not exist yet when
    // they are bound; once the default file is written, ask for them again so
    // a slot set to "Custom IR" does not play without a response.
    const bool defaultFileWasMissing = ! defaultImpulseFile.existsAsFile();
    writeDefaultImpulseFileIfMissing();

    if (defaultFileWasMissing)
        valueChanged (cabinet1FileValue);
}

TamberAudioProcessor::~TamberAudioProcessor()
{
    parameters.state.removeListener (this);
    cabinet1FileValue.removeListener (this);
    cabinet2FileValue.removeListener (this);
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
    // is 0); the convolutions divide by the block size they are prepared for.
    preparedBlockSize = juce::jmax (1, samplesPerBlock);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) preparedBlockSize, slotChannels };

    // Not concurrent with processing: files asked for meanwhile go to the
    // convolutions now, and their preparation installs them at once.
    {
        const juce::SpinLock::ScopedLockType lock1 (pendingCustom1.lock);
        passOnCustomLoad (pendingCustom1, customConvolution1);
    }
    {
        const juce::SpinLock::ScopedLockType lock2 (pendingCustom2.lock);
        passOnCustomLoad (pendingCustom2, customConvolution2);
    }

    builtInConvolution1.prepare (spec);
    builtInConvolution1.reset();
    customConvolution1.prepare (spec);
    customConvolution1.reset();
    builtInConvolution2.prepare (spec);
    builtInConvolution2.reset();
    customConvolution2.prepare (spec);
    customConvolution2.reset();

    panner1.prepare (spec);
    panner1.reset();
    panner2.prepare (spec);
    panner2.reset();

    designLowPass (lowPass1, cachedLowPass1);
    designHighPass (highPass1, cachedHighPass1);
    designLowPass (lowPass2, cachedLowPass2);
    designHighPass (highPass2, cachedHighPass2);
    lowPass1.reset();
    highPass1.reset();
    lowPass2.reset();
    highPass2.reset();

    const auto channels = juce::jmax ((int) slotChannels, getTotalNumInputChannels(), getTotalNumOutputChannels());
    slotBuffer1.setSize (channels, preparedBlockSize);
    slotBuffer2.setSize (channels, preparedBlockSize);
}

void TamberAudioProcessor::designLowPass (juce::IIRFilter& filter, float cutoffHz) const
{
    const auto limit = (float) currentSampleRate * 0.5f * highestCutoffFractionOfNyquist;
    filter.setCoefficients (juce::IIRCoefficients::makeLowPass (currentSampleRate, juce::jmin (cutoffHz, limit)));
}

void TamberAudioProcessor::designHighPass (juce::IIRFilter& filter, float cutoffHz) const
{
    const auto limit = (float) currentSampleRate * 0.5f * highestCutoffFractionOfNyquist;
    filter.setCoefficients (juce::IIRCoefficients::makeHighPass (currentSampleRate, juce::jmin (cutoffHz, limit)));
}

//==============================================================================
void TamberAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto totalIn = getTotalNumInputChannels();
    const auto totalOut = getTotalNumOutputChannels();

    for (auto channel = totalIn; channel < totalOut; ++channel)
        buffer.clear (channel, 0, numSamples);

    silenceNonFiniteSamples (buffer);

    // Mono sum: a plain sum of both sides (not an average), then the same
    // signal on both.
    if (totalOut > 1 && numChannels > 1)
    {
        buffer.addFrom (0, 0, buffer, 1, 0, numSamples);
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    }

    // Hosts may deliver more samples than they announced (JUCE's VST3 and LV2
    // wrappers pass such blocks on), but the convolutions have room for the
    // announced size only: larger blocks are served in pieces of that size,
    // each as a block of its own. Before the first preparation nothing has a
    // size yet, and the block goes through whole. An empty block still polls
    // the parameters.
    const auto pieceSize = preparedBlockSize > 0 ? preparedBlockSize : numSamples;
    int start = 0;

    do
    {
        const auto length = juce::jmin (pieceSize, numSamples - start);
        processPiece (buffer, start, length);
        start += length;
    }
    while (start < numSamples);
}

void TamberAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    const auto numChannels = buffer.getNumChannels();

    passOnCustomLoadsIfFree();
    updateParameters();

    const bool slot1On = isOn (*cab1Active);
    const bool slot2On = isOn (*cab2Active);

    // Both slots start from the mono sum.
    if (slot1On)
        copyPiece (buffer, start, numSamples, slotBuffer1);

    if (slot2On)
        copyPiece (buffer, start, numSamples, slotBuffer2);

    const auto lastChoice = impulseChoices.size() - 1;

    if (slot1On)
    {
        processSlot (slotBuffer1, cachedImpulse1 == lastChoice,
                     builtInConvolution1, customConvolution1, lowPass1, highPass1, panner1,
                     cab1Gain->load(), cab1Phase->load());

        for (int channel = 0; channel < numChannels; ++channel)
            buffer.copyFrom (channel, start, slotBuffer1, channel, 0, numSamples);
    }

    if (slot2On)
    {
        processSlot (slotBuffer2, cachedImpulse2 == lastChoice,
                     builtInConvolution2, customConvolution2, lowPass2, highPass2, panner2,
                     cab2Gain->load(), cab2Phase->load());

        const bool mixIntoSlot1 = isOn (*cab1Active);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            if (mixIntoSlot1)
                buffer.addFrom (channel, start, slotBuffer2, channel, 0, numSamples);
            else
                buffer.copyFrom (channel, start, slotBuffer2, channel, 0, numSamples);
        }
    }

    // With neither slot on, the dry mono sum leaves as it is.
}

void TamberAudioProcessor::processSlot (juce::AudioBuffer<float>& slot, bool useCustomResponse,
                                        juce::dsp::Convolution& builtIn, juce::dsp::Convolution& custom,
                                        juce::IIRFilter& lowPass, juce::IIRFilter& highPass,
                                        juce::dsp::Panner<float>& panner, float gainDb, float phase) const
{
    const auto numSamples = slot.getNumSamples();
    const auto numChannels = slot.getNumChannels();

    if (numChannels == 0)
        return;

    // The convolutions were prepared for two channels; a wider block would take
    // them outside their buffers. Channels above the second get channel 0's
    // result, as the convolution itself does for channels it does not run.
    {
        juce::dsp::AudioBlock<float> block (slot);
        auto convolved = block.getSubsetChannelBlock (0, (size_t) juce::jmin (numChannels, (int) slotChannels));
        juce::dsp::ProcessContextReplacing<float> context (convolved);
        (useCustomResponse ? custom : builtIn).process (context);

        for (int channel = (int) slotChannels; channel < numChannels; ++channel)
            slot.copyFrom (channel, 0, slot, 0, 0, numSamples);
    }

    // The slot is mono up to the panner: filter the first channel only.
    lowPass.processSamples (slot.getWritePointer (0), numSamples);
    highPass.processSamples (slot.getWritePointer (0), numSamples);

    if (getTotalNumOutputChannels() > 1 && numChannels > 1)
        slot.copyFrom (1, 0, slot, 0, 0, numSamples);

    {
        // Acts on a two-channel block only; anything else passes unchanged.
        juce::dsp::AudioBlock<float> block (slot);
        juce::dsp::ProcessContextReplacing<float> context (block);
        panner.process (context);
    }

    slot.applyGain (makeUpGain);

    // Polarity flips when the switch is off; the negation is exact, so it can
    // ride on the slot gain.
    const auto gain = juce::Decibels::decibelsToGain (gainDb);
    slot.applyGain (phase < switchThreshold ? -gain : gain);
}

//==============================================================================
void TamberAudioProcessor::updateParameters()
{
    // Every test compares as float for inequality, so a NaN counts as a change.
    const auto mic1Pos = mic1Position->load(), mic1Dist = mic1Distance->load();

    if (mic1Pos != cachedPosition1 || mic1Dist != cachedDistance1)
    {
        cachedPosition1 = mic1Pos;
        cachedDistance1 = mic1Dist;
        updateImpulseResponses();
    }

    const auto mic2Pos = mic2Position->load(), mic2Dist = mic2Distance->load();

    if (mic2Pos != cachedPosition2 || mic2Dist != cachedDistance2)
    {
        cachedPosition2 = mic2Pos;
        cachedDistance2 = mic2Dist;
        updateImpulseResponses();
    }

    if (const auto pan = cab1Pan->load(); pan != cachedPan1)
    {
        cachedPan1 = pan;
        panner1.setPan (juce::jlimit (-1.0f, 1.0f, pan));
    }

    if (const auto pan = cab2Pan->load(); pan != cachedPan2)
    {
        cachedPan2 = pan;
        panner2.setPan (juce::jlimit (-1.0f, 1.0f, pan));
    }

    // A bank is parsed again only when its slot (re)selects the built-in
    // cabinet; every impulse or raw change rebuilds both built-in responses.
    if (const auto choice = cab1Impulse->load(); choice != (float) cachedImpulse1)
    {
        cachedImpulse1 = (int) choice;

        if (cachedImpulse1 == 0)
            reloadBank (bank1, *cab1Raw);

        updateImpulseResponses();
    }

    if (const auto choice = cab2Impulse->load(); choice != (float) cachedImpulse2)
    {
        cachedImpulse2 = (int) choice;

        if (cachedImpulse2 == 0)
            reloadBank (bank2, *cab2Raw);

        updateImpulseResponses();
    }

    if (const auto raw = cab1Raw->load(); raw != cachedRaw1)
    {
        cachedRaw1 = raw;

        if (cachedImpulse1 == 0)
            reloadBank (bank1, *cab1Raw);

        updateImpulseResponses();
    }

    if (const auto raw = cab2Raw->load(); raw != cachedRaw2)
    {
        cachedRaw2 = raw;

        if (cachedImpulse2 == 0)
            reloadBank (bank2, *cab2Raw);

        updateImpulseResponses();
    }

    // Coefficients change without a state reset, so sweeps do not click.
    if (const auto cutoff = cab1Lpf->load(); cutoff != cachedLowPass1)
    {
        cachedLowPass1 = cutoff;
        designLowPass (lowPass1, cachedLowPass1);
    }

    if (const auto cutoff = cab1Hpf->load(); cutoff != cachedHighPass1)
    {
        cachedHighPass1 = cutoff;
        designHighPass (highPass1, cachedHighPass1);
    }

    if (const auto cutoff = cab2Lpf->load(); cutoff != cachedLowPass2)
    {
        cachedLowPass2 = cutoff;
        designLowPass (lowPass2, cachedLowPass2);
    }

    if (const auto cutoff = cab2Hpf->load(); cutoff != cachedHighPass2)
    {
        cachedHighPass2 = cutoff;
        designHighPass (highPass2, cachedHighPass2);
    }
}

void TamberAudioProcessor::updateImpulseResponses()
{
    // Runs on the audio thread by design: one interpolation and one response
    // buffer per slot; the convolution's loader thread does the rest.
    const auto rebuild = [] (ImpulseResponseBank& bank, float position, float distance, juce::dsp::Convolution& convolution)
    {
        // The construction sentinels (and NaN) are outside the grid: skip.
        if (! (isWithinUnitRange (position) && isWithinUnitRange (distance)))
            return;

        bank.interpolate (position, distance);

        juce::AudioBuffer<float> response (1, (int) bank.length);
        response.copyFrom (0, 0, bank.output.data(), (int) bank.length);

        convolution.loadImpulseResponse (std::move (response), builtInResponseRate,
                                         juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::yes);
    };

    rebuild (bank1, cachedPosition1, cachedDistance1, builtInConvolution1);
    rebuild (bank2, cachedPosition2, cachedDistance2, builtInConvolution2);
}

void TamberAudioProcessor::reloadBank (ImpulseResponseBank& bank, const std::atomic<float>& raw)
{
    bank.loadFromMemory (isOn (raw) ? CabinetData::rawImpulseData : CabinetData::processedImpulseData);
}

//==============================================================================
void TamberAudioProcessor::valueTreeRedirected (juce::ValueTree& newRoot)
{
    // Each binding replaces the Values' source, which calls valueChanged at once.
    cabinet1FileValue.referTo (newRoot.getPropertyAsValue (cabinet1FileProperty, nullptr));
    cabinet2FileValue.referTo (newRoot.getPropertyAsValue (cabinet2FileProperty, nullptr));
}

void TamberAudioProcessor::valueChanged (juce::Value&)
{
    requestCustomLoad (pendingCustom1, cabinet1FileValue);
    requestCustomLoad (pendingCustom2, cabinet2FileValue);
}

void TamberAudioProcessor::requestCustomLoad (PendingCustomLoad& request, const juce::Value& pathValue)
{
    // Empty paths, missing files, folders and files that give no usable
    // response leave the slot's response as it is.
    const auto path = pathValue.toString();

    if (! isUsablePath (path))
        return;

    auto loaded = CustomImpulseFile::read (juce::File (path));

    if (! loaded.has_value())
        return;

    const juce::SpinLock::ScopedLockType lock (request.lock);

    // A response still waiting leaves in `loaded`, so it is freed on this
    // thread, not on the audio thread.
    std::swap (request.response, loaded->samples);
    request.sampleRate = loaded->sampleRate;
    request.isPending = true;
}

void TamberAudioProcessor::passOnCustomLoad (PendingCustomLoad& request, juce::dsp::Convolution& convolution)
{
    // The caller holds request.lock. Moving the response hands over its
    // storage; nothing is allocated or freed here.
    if (! request.isPending)
        return;

    convolution.loadImpulseResponse (std::move (request.response), request.sampleRate,
                                     juce::dsp::Convolution::Stereo::yes,
                                     juce::dsp::Convolution::Trim::no,
                                     juce::dsp::Convolution::Normalise::yes);
    request.isPending = false;
}

void TamberAudioProcessor::passOnCustomLoadsIfFree()
{
    // The audio thread never waits: a request being written right now is
    // picked up by the next block.
    {
        const juce::SpinLock::ScopedTryLockType lock1 (pendingCustom1.lock);

        if (lock1.isLocked())
            passOnCustomLoad (pendingCustom1, customConvolution1);
    }
    {
        const juce::SpinLock::ScopedTryLockType lock2 (pendingCustom2.lock);

        if (lock2.isLocked())
            passOnCustomLoad (pendingCustom2, customConvolution2);
    }
}

//==============================================================================
void TamberAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TamberAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything but a well-formed block of this tree leaves the current state
    // in place; non-finite parameter values come back as defaults.
    if (const auto xml = SavedState::readStateBlock (data, sizeInBytes))
        SavedState::restoreParameters (parameters, *xml);
}
