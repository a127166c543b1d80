#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_dsp/juce_dsp.h>

#include <VersionStatus.h>

#include "ImpulseResponseBank.h"
#include "PresetManager.h"

#include <atomic>
#include <memory>

/*  The cabinet product's processor. The input is summed to mono and runs through
    two cabinet slots, each a chain of convolution (the built-in response
    interpolated for the microphone, or the user's WAV file), low-pass,
    high-pass, pan, +9 dB make-up, slot gain and polarity; the slots are mixed
    into the output.

    Threads: the audio thread polls the parameters against cached copies and
    rebuilds the built-in responses when a microphone, impulse choice or raw
    switch changes. Custom impulse files are chosen on the message thread or by
    a state restore on the host's thread, which read and check them there
    (CustomImpulseFile); the responses are handed to the audio thread, because
    a juce::dsp::Convolution takes loads only from the thread that runs it.
    Each convolution resamples and prepares responses on its own loader thread.
*/
class TamberAudioProcessor final : public juce::AudioProcessor,
                                   public juce::Value::Listener,
                                   public juce::ValueTree::Listener
{
public:
    TamberAudioProcessor();
    ~TamberAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    /** Defined beside the plug-in entry point, so that the product decides which
        editor it ships (see products/cabinet/TamberPluginEntry.cpp). */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** A slot file property changed (asynchronously, on the message thread) or
        was re-bound: both slots' files are asked for again. */
    void valueChanged (juce::Value&) override;

    /** The parameter tree's root was replaced (state restore, preset load), or
        the constructor binds the first one. */
    void valueTreeRedirected (juce::ValueTree& newRoot) override;

    /** The 29 parameters, in the order hosts list them. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    VersionStatus versionStatus;

private:
    /** A custom file's response, read off the audio thread, waiting for the
        audio thread (or the next preparation) to hand it to the slot's
        convolution. Only the latest request of a slot matters: a load replaces
        the response. */
    struct PendingCustomLoad
    {
        juce::SpinLock lock;
        juce::AudioBuffer<float> response;
        double sampleRate = 0.0;
        bool isPending = false;
    };

    void cacheParameterPointers();
    void updateParameters();
    void updateImpulseResponses();

    void reloadBank (ImpulseResponseBank& bank, const std::atomic<float>& raw);
    void designLowPass (juce::IIRFilter& filter, float cutoffHz) const;
    void designHighPass (juce::IIRFilter& filter, float cutoffHz) const;

    static void requestCustomLoad (PendingCustomLoad& request, const juce::Value& pathValue);
    static void passOnCustomLoad (PendingCustomLoad& request, juce::dsp::Convolution& convolution);
    void passOnCustomLoadsIfFree();

    void processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples);

    void processSlot (juce::AudioBuffer<float>& slot, bool useCustomResponse,
                      juce::dsp::Convolution& builtIn, juce::dsp::Convolution& custom,
                      juce::IIRFilter& lowPass, juce::IIRFilter& highPass,
                      juce::dsp::Panner<float>& panner, float gainDb, float phase) const;

    //==============================================================================
    // Last cut-offs taken from cab1_lpf, cab1_hpf, cab2_lpf, cab2_hpf (Hz). They
    // start at the top of the range, so the first poll redesigns the high-passes.
    float cachedLowPass1 = 20000.0f, cachedHighPass1 = 20000.0f;
    float cachedLowPass2 = 20000.0f, cachedHighPass2 = 20000.0f;

    juce::dsp::Convolution builtInConvolution1, builtInConvolution2;
    juce::dsp::Convolution customConvolution1, customConvolution2;

    juce::IIRFilter lowPass1, highPass1, lowPass2, highPass2;

    double currentSampleRate = 96000.0;

    // Samples per block the convolutions, panners and slot copies are prepared
    // for: at least one. 0 until the first preparation.
    int preparedBlockSize = 0;

    // Live parameter values, fetched once; read on the audio thread.
    std::atomic<float>* cab1Active = nullptr;
    std::atomic<float>* cab1Impulse = nullptr;
    std::atomic<float>* cab1Gain = nullptr;
    std::atomic<float>* mic1Position = nullptr;
    std::atomic<float>* mic1Distance = nullptr;
    std::atomic<float>* cab1Pan = nullptr;
    std::atomic<float>* cab1Phase = nullptr;
    std::atomic<float>* cab1Raw = nullptr;
    std::atomic<float>* cab2Active = nullptr;
    std::atomic<float>* cab2Impulse = nullptr;
    std::atomic<float>* cab2Gain = nullptr;
    std::atomic<float>* mic2Position = nullptr;
    std::atomic<float>* mic2Distance = nullptr;
    std::atomic<float>* cab2Pan = nullptr;
    std::atomic<float>* cab2Phase = nullptr;
    std::atomic<float>* cab2Raw = nullptr;
    std::atomic<float>* cab1Lpf = nullptr;
    std::atomic<float>* cab1Hpf = nullptr;
    std::atomic<float>* cab2Lpf = nullptr;
    std::atomic<float>* cab2Hpf = nullptr;

    // Caches whose start values lie outside every parameter's range, so the
    // first poll after construction sees each of them as changed.
    int cachedImpulse1 = -1, cachedImpulse2 = -1;
    float cachedPosition1 = -10000.0f, cachedDistance1 = -10000.0f;
    float cachedPosition2 = -10000.0f, cachedDistance2 = -10000.0f;
    float cachedPan1 = 0.0f, cachedPan2 = 0.0f;
    float cachedRaw1 = -1.0f, cachedRaw2 = -1.0f;

    ImpulseResponseBank bank1, bank2;

    juce::dsp::Panner<float> panner1, panner2;

    // Each slot works on its own copy of the block; sized in prepareToPlay.
    juce::AudioBuffer<float> slotBuffer1, slotBuffer2;

    PendingCustomLoad pendingCustom1, pendingCustom2;

    juce::Value cabinet1FileValue, cabinet2FileValue;

public:
    std::unique_ptr<PresetManager> presetManager;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamberAudioProcessor)
};
