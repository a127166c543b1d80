#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <kit/core/Lv2ParameterReport.h>
#include <kit/core/VersionStatus.h>

#include "ImpulseResponseBank.h"
#include "PresetManager.h"
#include "SlotFilter.h"
#include "SlotPanner.h"

#include <convolution/SharedInputConvolver.h>

#include <atomic>
#include <memory>
#include <optional>

/*  The cabinet product's processor. The input is summed to mono and runs through
    two cabinet slots, each a chain of convolution (the built-in response
    interpolated for the microphone, or the user's WAV file), low-pass,
    high-pass, pan, +9 dB make-up, slot gain and polarity; the slots are mixed
    into the output.

    Both slots convolve the same mono sum, so one SharedInputConvolver runs all
    four responses (each slot's built-in and custom one) on one shared input
    transform; only the lane a slot uses runs.

    Threads: the audio thread polls the parameters against cached copies and,
    when a microphone, impulse choice or raw switch changes, posts each slot's
    built-in response to the convolver as a recipe (grid set, position,
    distance); the convolver's loader thread reloads the bank and interpolates
    it there (makeBuiltInResponse), then resamples and prepares the response.
    Custom impulse files are chosen on the message thread or by a state restore
    on the host's thread, which read and check them there (CustomImpulseFile)
    and hand the checked response to the convolver from there.

    What plays from the first sample: prepareToPlay polls the parameters and
    prepares every response they select on the preparing thread. Until the
    first block after it, responses asked for (custom files, a restored state)
    are prepared on the asking thread before it returns, and the first block
    takes them up without a crossfade. Offline (isNonRealtime()) each block
    prepares what its poll asked for before it convolves, so a change starts
    its crossfade in the block that sees it, whatever the pace of the render.

    The parameter tree (parameters.state, its properties and every Value bound
    to them) is shared by the host's threads, which save and restore state
    whenever they like, and the message thread (presets, the editor). Every
    reader and writer of it holds getStateLock(); the audio thread never
    touches the tree. JUCE's own tree work (copyState, replaceState and its
    timer's flush of parameter values) runs under the tree state's private
    lock, which the host's threads here only take inside this one.
*/
class TamberAudioProcessor final : public juce::AudioProcessor,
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
    /** A property of the tree changed, on the thread that wrote it. Only a
        slot's file property acts (both slots' files are asked for again), and
        its writers hold the state lock; the parameter values JUCE's timer
        flushes into the children arrive on the message thread without it. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** The parameter tree's root was replaced (state restore, preset load), on
        the thread that replaced it (holding the state lock): both slots' files
        are asked for. */
    void valueTreeRedirected (juce::ValueTree& newRoot) override;

    /** Held by every reader and writer of the parameter tree, on any thread;
        never by the audio thread. Recursive. */
    juce::CriticalSection& getStateLock() const noexcept { return stateLock; }

    /** The 29 parameters, in the order hosts list them. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    VersionStatus versionStatus;

private:
    /** The convolver's lanes: each slot's built-in and custom response. */
    enum ConvolutionLane
    {
        builtInConvolution1,
        customConvolution1,
        builtInConvolution2,
        customConvolution2,
        numConvolutionLanes
    };

    /** The lane a slot is heard on in this block: the one its impulse choice
        wants, except in real time while that lane catches up after the
        other one played; the other one plays on until then. */
    ConvolutionLane laneToHear (int slot, ConvolutionLane wanted) noexcept;

    void cacheParameterPointers();
    void updateParameters();
    void updateImpulseResponses();

    /** Makes a slot's built-in response from a recipe: on the convolver's
        loader thread, or a thread that prepares or applies loads, one at a time. */
    std::optional<SharedInputConvolver::Samples> makeBuiltInResponse (int lane, const SharedInputConvolver::Recipe& recipe);

    static SharedInputConvolver::Recipe builtInRecipe (bool rawSet, float position, float distance) noexcept;

    /** Before the first block after a preparation: the built-in responses a
        restored state selects, prepared on the restoring thread. */
    void prepareRestoredResponses();

    void reloadBank (ImpulseResponseBank& bank, bool rawSet);
    void designLowPass (SlotFilter& filter, float cutoffHz) const;
    void designHighPass (SlotFilter& filter, float cutoffHz) const;

    void requestCustomLoad (ConvolutionLane lane, const juce::String& path);

    /** Asks for both slots' files as the tree names them; call with the state lock held. */
    void requestCustomLoads (const juce::ValueTree& root);

    void processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples, bool monoSum);

    void finishSlot (juce::AudioBuffer<float>& slot, int numSamples, SlotPanner& panner,
                     float gain, juce::AudioBuffer<float>& buffer, int start, bool mixIntoBuffer) const;

    static float slotGain (const std::atomic<float>& gainDb, float& cachedGainDb, float& cachedGain);

    /** What a slot needs after its convolution on a stereo bus with a steady pan. */
    struct StereoSlot
    {
        SlotFilter* lowPass;
        SlotFilter* highPass;
        const SlotFilter::Cascade* cascade;
        float* convolved;
        float leftGain, rightGain, gain;
    };

    static void runStereoSlots (const StereoSlot& first, const StereoSlot* second, float* const* out, int numSamples) noexcept;

    /** One slot's parameters, caches and DSP objects under one name, so code
        that treats both slots alike is written once. Built on demand: the
        members keep their own names, and this only refers to them. */
    struct SlotMembers
    {
        std::atomic<float>* position;
        std::atomic<float>* distance;
        std::atomic<float>* pan;
        std::atomic<float>* impulse;
        std::atomic<float>* raw;
        std::atomic<float>* lowPassCutoff;
        std::atomic<float>* highPassCutoff;
        float& cachedPosition;
        float& cachedDistance;
        float& cachedPan;
        int& cachedImpulse;
        float& cachedRaw;
        bool& chosenRawSet;
        float& cachedLowPass;
        float& cachedHighPass;
        SlotPanner& panner;
        SlotFilter& lowPass;
        SlotFilter& highPass;
        SlotFilter::Cascade& cascade;
    };

    static constexpr int numSlots = 2;

    /** Slot 0 is the first slot (cab1_, mic1_), slot 1 the second. */
    SlotMembers slotMembers (int slot) noexcept;

    static void designCascade (SlotMembers& slot) noexcept;

    //==============================================================================
    // Last cut-offs taken from cab1_lpf, cab1_hpf, cab2_lpf, cab2_hpf (Hz). They
    // start at the top of the range, so the first poll redesigns the high-passes.
    float cachedLowPass1 = 20000.0f, cachedHighPass1 = 20000.0f;
    float cachedLowPass2 = 20000.0f, cachedHighPass2 = 20000.0f;

    // The grids the built-in responses are interpolated from, and whether each
    // holds the raw set. Used only where the convolver makes responses (see
    // makeBuiltInResponse), so they are declared before it and outlive its
    // loader thread.
    ImpulseResponseBank bank1, bank2;
    bool bank1HoldsRawSet = false, bank2HoldsRawSet = false;

    // All four responses, one lane each (see ConvolutionLane), on the one
    // mono input both slots convolve.
    SharedInputConvolver convolver { numConvolutionLanes, [this] (int lane, const SharedInputConvolver::Recipe& recipe) {
                                        return makeBuiltInResponse (lane, recipe);
                                    } };

    SlotFilter lowPass1, highPass1, lowPass2, highPass2;

    // Each slot's filter pair in block form, for the steady stereo path;
    // worked out again whenever either filter of the slot is designed.
    SlotFilter::Cascade cascade1, cascade2;

    double currentSampleRate = 96000.0;

    // Samples per block the slot copies are prepared for, and the size of the
    // pieces larger blocks are served in: at least one. 0 until the first
    // preparation.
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

    // The grid set each slot's built-in response is made from: the set its
    // raw switch chose when the slot last (re)selected the built-in cabinet or
    // switched sets on it. The banks are loaded with the processed set.
    bool chosenRawSet1 = false, chosenRawSet2 = false;

    // The lane each slot was heard on in the last block (-1: the slot was
    // off, or nothing has played since the preparation). Audio thread.
    int heardLanes[2] = { -1, -1 };

    // No block has run since the last preparation: nothing has been heard yet.
    std::atomic<bool> playedSincePreparation { false };

    // Slot gains in dB as last taken from cab1_gain and cab2_gain, and their
    // linear factors: the power is worked out only when a gain moves. The
    // sentinels lie outside the range.
    float cachedGainDb1 = -10000.0f, cachedGainDb2 = -10000.0f;
    float cachedGain1 = 0.0f, cachedGain2 = 0.0f;

    SlotPanner panner1, panner2;

    // Each slot works on its own copy of the block; sized in prepareToPlay.
    juce::AudioBuffer<float> slotBuffer1, slotBuffer2;

    mutable juce::CriticalSection stateLock;

public:
    std::unique_ptr<PresetManager> presetManager;

private:
    // Every value to an LV2 host after instantiation and after each restore.
    Lv2ParameterReport lv2ParameterReport { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamberAudioProcessor)
};
