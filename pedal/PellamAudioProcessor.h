#pragma once

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "HalfBandOversampler.h"
#include <kit/core/Lv2ParameterReport.h>
#include <pedal/model/Pellam.h>
#include <kit/core/VersionStatus.h>

/*  The gain pedal's processor. The first input channel is upsampled (1x to 8x),
    run sample by sample through the simulated circuit while the footswitch is
    on, downsampled, and copied to every output channel.

    The oversampling filters are the ones JUCE's dsp::Oversampling picks for
    half-band polyphase IIR stages at maximum quality, run by a loop of our
    own (HalfBandOversampler) that gives the same samples in less time.

    The circuit never runs below 44.1 kHz, the lowest rate its current tables
    were solved for: at low host rates the oversampling factor is raised above
    the chosen one until it gets there. Samples that are not finite numbers
    reach neither the oversampler nor the circuit.

    A gain change restamps the circuit within the block that sees it, without
    allocating; an oversampling change replaces the oversampler and reruns the
    whole preparation, warm-up included, in the block that sees it. The
    preparation itself takes the choice of its moment, so a session restored
    before it (as hosts load one) starts without that second warm-up.

    The parameter tree (parameters.state and its properties) is shared by the
    host's threads, which save and restore state whenever they like, and the
    message thread (the editor): every reader and writer of it holds
    getStateLock(). The audio thread never touches the tree.
*/
class PellamAudioProcessor final : public juce::AudioProcessor
{
public:
    PellamAudioProcessor();
    ~PellamAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    /** Polls the parameters at the start of every block (audio thread). */
    void updateParameters();

    //==============================================================================
    /** Defined beside the plug-in entry point, so that the product decides which
        editor it ships (see products/pedal/PellamPluginEntry.cpp). */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Held by every reader and writer of the parameter tree, on any thread;
        never by the audio thread. Recursive. */
    juce::CriticalSection& getStateLock() const noexcept { return stateLock; }

    //==============================================================================
    VersionStatus versionStatus;
    juce::AudioProcessorValueTreeState parameters;
    Pellam pedal;

    std::atomic<float>* gainParameter = nullptr;
    std::atomic<float>* pedalActiveParameter = nullptr;
    std::atomic<float>* oversamplingParameter = nullptr;

    /** Host rate, Hz. Until the host prepares us, the rate the model was built at. */
    double sampleRate = 44100.0;
    /** Block size the oversampler and work buffer are prepared for. */
    int blockSize = 1024;
    /** The chosen oversampling order, factor = 2^order. At low host rates the
        oversampler runs at a higher one (see the class comment). */
    int oversamplingOrder = 1;
    std::unique_ptr<HalfBandOversampler> oversampling;

private:
    std::unique_ptr<HalfBandOversampler> makeOversampler() const;

    /** The order the "oversampling" choice names now (audio or preparing thread). */
    int chosenOversamplingOrder() const;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int length,
                       int numInputs, int numOutputs, bool pedalOn);

    // Mono work buffer, sized at preparation so a block allocates nothing.
    juce::AudioBuffer<float> workBuffer;

    mutable juce::CriticalSection stateLock;

    // Every value to an LV2 host after instantiation and after each restore.
    Lv2ParameterReport lv2ParameterReport { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellamAudioProcessor)
};
