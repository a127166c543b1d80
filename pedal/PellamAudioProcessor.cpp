#include "PellamAudioProcessor.h"
#include "PellamParameterIds.h"

#include <kit/dsp/FiniteOrSilence.h>
#include <kit/dsp/FlushDenormals.h>
#include <PedalProduct.h>
#include <kit/core/SavedState.h>

#include <algorithm>
#include <cmath>

namespace
{
const juce::String productName = PedalProduct::name;
const juce::Identifier versionProperty = "version";

// A bool parameter counts as on strictly above half way (NaN counts as off).
constexpr float switchThreshold = 0.5f;

// Oversampling choice index = order, factor = 2^order.
constexpr int initialOversamplingOrder = 1;
constexpr int maxOversamplingOrder = 3;
constexpr int initialBlockSize = 1024;
constexpr int monoChannels = 1;

/*  The order the circuit actually runs at: the chosen one, raised until the
        circuit's rate reaches the lowest rate its current tables were solved
        for. Below that rate the solver's blend extrapolates, and the circuit
        sings by itself (a 5 kHz tone at 22,050 Hz) or runs away. Rates that
        even x8 cannot lift that far get x8.
    */
int circuitOrder (int chosenOrder, double hostRate)
{
    auto order = chosenOrder;

    while (order < maxOversamplingOrder && hostRate * (1 << order) < Pellam::LutSolver::lowSetRate)
        ++order;

    return order;
}

/*  A float parameter that refuses values that are not finite numbers and
        keeps its last finite one instead. A NaN from a host's automation or a
        damaged preset would otherwise sit in the parameter, be saved with the
        project and reach the circuit at every block. Range, default and text
        are those of a plain juce::AudioParameterFloat built alike.
    */
class FiniteAudioParameterFloat final : public juce::RangedAudioParameter
{
public:
    FiniteAudioParameterFloat (const juce::ParameterID& parameterID, const juce::String& parameterName,
                               juce::NormalisableRange<float> range, float defaultValue)
        : RangedAudioParameter (parameterID, parameterName),
          plain (parameterID, parameterName, range, defaultValue),
          value (defaultValue)
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return plain.range; }

    float getValue() const override { return convertTo0to1 (value); }

    void setValue (float newValue) override
    {
        if (std::isfinite (newValue))
            value = convertFrom0to1 (newValue);
    }

    float getDefaultValue() const override { return asPlain().getDefaultValue(); }
    int getNumSteps() const override { return asPlain().getNumSteps(); }
    juce::String getText (float v, int length) const override { return asPlain().getText (v, length); }
    float getValueForText (const juce::String& text) const override { return asPlain().getValueForText (text); }

private:
    // The plain parameter's own overrides are private; through its base they are public.
    const juce::AudioProcessorParameter& asPlain() const { return plain; }

    juce::AudioParameterFloat plain; // holds the range and text functions, never the value
    std::atomic<float> value;        // plain units
};
}

//==============================================================================
PellamAudioProcessor::PellamAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    blockSize = initialBlockSize;
    oversamplingOrder = initialOversamplingOrder;

    parameters.state.setProperty (versionProperty, VersionStatus::builtInVersion, nullptr);
    SavedState::markAsThisProduct (parameters.state);

    gainParameter = parameters.getRawParameterValue (PellamParameterIds::pellamGain);
    pedalActiveParameter = parameters.getRawParameterValue (PellamParameterIds::pedalActive);
    oversamplingParameter = parameters.getRawParameterValue (PellamParameterIds::oversampling);

    oversampling = makeOversampler();
    oversampling->reset();
    oversampling->initProcessing ((size_t) blockSize);
    workBuffer.setSize (monoChannels, blockSize);
}

PellamAudioProcessor::~PellamAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout PellamAudioProcessor::createParameterLayout()
{
    using namespace juce;
    constexpr int versionHint = 1;

    AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { PellamParameterIds::oversampling, versionHint }, "Oversampling",
                                                        StringArray { "x1", "x2", "x4", "x8" }, initialOversamplingOrder));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { PellamParameterIds::preGain, versionHint }, "Input Gain",
                                                       NormalisableRange<float> (-48.0f, 12.0f, 0.0f, 1.0f), 0.0f));
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { PellamParameterIds::postGain, versionHint }, "Output Gain",
                                                       NormalisableRange<float> (-48.0f, 12.0f, 0.0f, 1.0f), 0.0f));
    layout.add (std::make_unique<AudioParameterBool> (ParameterID { PellamParameterIds::pedalActive, versionHint }, "Pedal Active", true));
    layout.add (std::make_unique<FiniteAudioParameterFloat> (ParameterID { PellamParameterIds::pellamGain, versionHint }, "Pellam Gain",
                                                             NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f), 0.5f));
    layout.add (std::make_unique<AudioParameterChoice> (ParameterID { PellamParameterIds::interfaceScale, versionHint }, "Interface Scale",
                                                        StringArray { "Small", "Medium", "Large" }, 1));
    return layout;
}

std::unique_ptr<HalfBandOversampler> PellamAudioProcessor::makeOversampler() const
{
    // JUCE's half-band polyphase IIR stages at maximum quality, run by a loop
    // of our own; the filters' fractional delay is left as it is (the
    // processor reports no latency).
    return std::make_unique<HalfBandOversampler> (circuitOrder (oversamplingOrder, sampleRate));
}

//==============================================================================
void PellamAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;

    // A session restored before the preparation names its own oversampling:
    // prepared (and warmed up) for it now, the first block has nothing to redo.
    oversamplingOrder = chosenOversamplingOrder();

    // A new host rate may need another factor to keep the circuit at or
    // above the tables' lowest rate.
    if (oversampling->getOversamplingFactor() != ((size_t) 1 << circuitOrder (oversamplingOrder, sampleRate)))
        oversampling = makeOversampler();

    const auto factor = (int) oversampling->getOversamplingFactor();
    pedal.prepare (factor * newSampleRate);

    // The oversampler and work buffer need room for at least one sample, even
    // if a host announces empty blocks.
    blockSize = samplesPerBlock;
    const auto capacity = std::max (blockSize, 1);
    oversampling->reset();
    oversampling->initProcessing ((size_t) capacity);
    workBuffer.setSize (monoChannels, capacity, false, false, true);

    // Settle the circuit from its cleared state: the same circuit time at
    // every rate, so that the start is as quiet at 192 kHz as at 44.1 kHz.
    pedal.warmUp();

    lv2ParameterReport.prepared();
}

void PellamAudioProcessor::releaseResources() {}

void PellamAudioProcessor::updateParameters()
{
    // Exact comparison: the model applies every new position once (and a fresh
    // model, at -1, applies the first one whatever it is).
    const auto g = gainParameter->load();
    if (g != pedal.gain)
        pedal.setGain (g);

    if (chosenOversamplingOrder() == oversamplingOrder)
        return;

    // prepareToPlay takes up the new choice and makes its oversampler.
    prepareToPlay (sampleRate, blockSize);
}

int PellamAudioProcessor::chosenOversamplingOrder() const
{
    const auto order = std::round (oversamplingParameter->load());
    return std::isfinite (order) ? juce::jlimit (0, maxOversamplingOrder, (int) order) : oversamplingOrder;
}

void PellamAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    updateParameters();

    const FlushDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numInputs = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const auto numOutputs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto ch = numInputs; ch < numOutputs; ++ch)
        buffer.clear (ch, 0, numSamples);

    const auto pedalOn = pedalActiveParameter->load() > switchThreshold;

    // A host that delivers more samples than it announced is served in pieces
    // the oversampler has room for.
    const auto chunk = std::max (blockSize, 1);
    for (int start = 0; start < numSamples; start += chunk)
        processChunk (buffer, start, std::min (chunk, numSamples - start), numInputs, numOutputs, pedalOn);
}

void PellamAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int length,
                                         int numInputs, int numOutputs, bool pedalOn)
{
    workBuffer.clear (0, 0, length);
    if (numInputs > 0)
        workBuffer.copyFrom (0, 0, buffer, 0, start, length);

    if (pedalOn)
    {
        // A NaN or infinite sample would stay in the oversampler's filters
        // for good; it goes in as silence instead.
        auto* input = workBuffer.getWritePointer (0);
        silenceNonFiniteSamples (input, length);

        auto* upsampled = oversampling->processSamplesUp (input, (size_t) length);
        pedal.processBlock (upsampled, length * (int) oversampling->getOversamplingFactor());
        oversampling->processSamplesDown (input, (size_t) length);
    }

    for (int ch = 0; ch < numOutputs; ++ch)
        buffer.copyFrom (ch, start, workBuffer, 0, 0, length);
}

//==============================================================================
bool PellamAudioProcessor::hasEditor() const { return true; }

const juce::String PellamAudioProcessor::getName() const { return productName; }

bool PellamAudioProcessor::acceptsMidi() const { return false; }
bool PellamAudioProcessor::producesMidi() const { return false; }
bool PellamAudioProcessor::isMidiEffect() const { return false; }
double PellamAudioProcessor::getTailLengthSeconds() const { return 0.0; }

int PellamAudioProcessor::getNumPrograms() { return 1; }
int PellamAudioProcessor::getCurrentProgram() { return 0; }
void PellamAudioProcessor::setCurrentProgram (int) {}
const juce::String PellamAudioProcessor::getProgramName (int) { return {}; }
void PellamAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void PellamAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    SavedState::writeStateBlock (parameters, stateLock, destData);
}

void PellamAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything but our own tree (or a block that is not well-formed binary XML
    // at all) leaves the current state in place; non-finite parameter values
    // come back as defaults.
    if (const auto xml = SavedState::readStateBlock (data, sizeInBytes))
        SavedState::restoreParameters (parameters, *xml, stateLock);

    lv2ParameterReport.restored();
}
