#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace juce
{

/*  Stands in for a plug-in host in the standalone program: it creates the
    cabinet processor, plays it on the audio (and MIDI) devices of its own
    device manager, and keeps the device set-up, the input muting and the
    processor state in the program's settings file.

    The audio input starts muted: a microphone or a guitar amplifier's line
    next to the speakers would otherwise feed the processor's output straight
    back into its input. The user lifts the muting in the settings dialog.

    Everything here runs on the message thread except the three device
    callbacks; the mute switch reaches the device thread through one atomic.
*/
class MyStandalonePluginHolder : public AudioIODeviceCallback,
                                 private Value::Listener
{
public:
    /** One channel configuration: inputs and outputs the program asks its
        device for. Only the first entry of a list is consulted. */
    struct PluginInOuts
    {
        short numIns;
        short numOuts;
    };

    /** Creates the processor, opens the devices from the saved set-up (or the
        default ones), restores the saved processor state and starts playing.
        A null settings object turns every settings access into a no-op. */
    MyStandalonePluginHolder (PropertySet* settingsToUse,
                              bool takeOwnershipOfSettings = false,
                              const String& preferredDefaultDeviceName = String(),
                              const AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions = nullptr,
                              const Array<PluginInOuts>& channels = Array<PluginInOuts>());

    /** Deletes the processor, saves the device set-up and mute switch, and lets
        go of the devices. */
    ~MyStandalonePluginHolder() override;

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (AudioIODevice* device) override;
    void audioDeviceStopped() override;

    //==============================================================================
    /** Creates the processor as a standalone-wrapped plug-in, main buses only. */
    virtual void createPlugin();

    /** Stops playing, then deletes the processor. */
    virtual void deletePlugin();

    /** Registers the device callbacks, opens the devices, restores the saved
        processor state and starts playing. */
    void init (bool enableAudioInput, const String& preferredDefaultDeviceName);

    /** Attaches the processor to the player: audio starts flowing through it. */
    void startPlaying();

    /** Detaches the processor from the player, which then runs nothing. */
    void stopPlaying();

    //==============================================================================
    /** Stores the processor's state block under "filterState". */
    void savePluginState();

    /** Stores the device set-up under "audioSetup" and the mute switch under
        "shouldMuteInput". */
    void saveAudioDeviceState();

    /** Reads "audioSetup" and "shouldMuteInput" and (re)opens the devices. */
    void reloadAudioDeviceState (bool enableAudioInput,
                                 const String& preferredDefaultDeviceName,
                                 const AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions);

    //==============================================================================
    /** Opens the "Audio/MIDI Settings" dialog and returns at once; the dialog
        owns its content and deletes it when it closes. A dialog still open when
        the holder goes is closed first: it works on this holder's devices. */
    void showAudioSettingsDialog();

    //==============================================================================
    class SettingsComponent;

    OptionalScopedPointer<PropertySet> settings;
    std::unique_ptr<AudioProcessor> processor;
    AudioDeviceManager deviceManager;

    Array<PluginInOuts> channelConfigurations;

    /** Whether the program may feed its output back into its input: true
        whenever it has both inputs and outputs. */
    bool feedbackLoopPossible = true;

    /** The mute switch the settings dialog and the main window's notice bar
        refer to. */
    Value shouldMuteInput;

private:
    //==============================================================================
    /*  The callback the device manager actually calls. Some devices deliver
        more samples per callback than the buffer size they announced when
        they started; processors are prepared for that announced size only, so
        larger deliveries are split into blocks no longer than it.
    */
    class CallbackMaxSizeEnforcer final : public AudioIODeviceCallback
    {
    public:
        explicit CallbackMaxSizeEnforcer (AudioIODeviceCallback& callbackToForwardTo)
            : inner (callbackToForwardTo) {}

        void audioDeviceAboutToStart (AudioIODevice* device) override;
        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                               int numInputChannels,
                                               float* const* outputChannelData,
                                               int numOutputChannels,
                                               int numSamples,
                                               const AudioIODeviceCallbackContext& context) override;
        void audioDeviceStopped() override;

    private:
        AudioIODeviceCallback& inner;
        int maximumBlockSize = 0;
        std::vector<const float*> storedInputChannels;
        std::vector<float*> storedOutputChannels;
    };

    //==============================================================================
    void valueChanged (Value&) override;

    /** Inputs and outputs to ask the device for: the first channel
        configuration, or the processor's main buses without one. */
    PluginInOuts getNeededChannels() const;

    //==============================================================================
    AudioProcessorPlayer player;
    std::unique_ptr<AudioDeviceManager::AudioDeviceSetup> preferredSetup;

    /** The device thread's copy of shouldMuteInput. */
    std::atomic<bool> inputMuted { true };

    /** Handed to the player instead of the device input while muted. Sized when
        the device starts, so the device thread never allocates. */
    AudioBuffer<float> silentInput;

    CallbackMaxSizeEnforcer blockSizeLimiter { *this };

    /** Settings dialogs this holder opened that may still be on screen. */
    std::vector<Component::SafePointer<DialogWindow>> settingsDialogs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyStandalonePluginHolder)
};

//==============================================================================
/*  The content of the "Audio/MIDI Settings" dialog: JUCE's device selector on
    the holder's device manager, with the input-muting switch above it. Device
    choices act on the device manager at once; the dialog grows and shrinks
    with the selector as device options come and go.
*/
class MyStandalonePluginHolder::SettingsComponent final : public Component
{
public:
    SettingsComponent (MyStandalonePluginHolder& pluginHolder,
                       AudioDeviceManager& deviceManagerToUse,
                       int maxAudioInputChannels,
                       int maxAudioOutputChannels);

    void paint (Graphics&) override;
    void resized() override;
    void childBoundsChanged (Component* childComp) override;

    /** Keeps the width; the height fits the selector plus the mute row. */
    void setToRecommendedSize();

private:
    int getMuteRowHeight() const;

    MyStandalonePluginHolder& owner;
    AudioDeviceSelectorComponent deviceSelector;
    Label shouldMuteLabel;
    ToggleButton shouldMuteButton;
    bool isResizing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};

} // namespace juce
