#include "MyStandalonePluginHolder.h"

#include <kit/gui/HalvornLookAndFeel.h>

#include <algorithm>

namespace juce
{

namespace
{
// Keys of the program's settings file.
constexpr const char* audioSetupKey = "audioSetup";
constexpr const char* shouldMuteInputKey = "shouldMuteInput";
constexpr const char* filterStateKey = "filterState";

// Tag of the device manager's own state element; anything else is not a set-up.
constexpr const char* deviceSetupTag = "DEVICESETUP";

// The processor's provisional rate and block size until a device starts and
// the player prepares it for the real ones.
constexpr double provisionalSampleRate = 44100.0;
constexpr int provisionalBlockSize = 512;

// The dialog starts at this size; its height then follows the device selector.
constexpr int settingsDialogWidth = 500;
constexpr int settingsDialogHeight = 550;

// Bits per character of JUCE's memory-block base-64 text.
constexpr int base64BitsPerCharacter = 6;

// A block's byte count is an int: never more than ten decimal digits.
constexpr int maxByteCountDigits = 10;

/*  Decodes JUCE's memory-block base-64 text ("<byte count>.<characters>").

    JUCE's own decoder trusts the byte count: a damaged settings file with a
    negative or absurd count would have it allocate gigabytes (or throw) before
    a single character is read. A valid text never announces more bytes than
    its characters can carry, so anything else is refused here.
*/
bool decodeStoredState (const String& text, MemoryBlock& result)
{
    const auto dot = text.indexOfChar ('.');

    if (dot <= 0)
        return false;

    const auto countText = text.substring (0, dot);

    if (! countText.containsOnly ("0123456789") || countText.length() > maxByteCountDigits)
        return false;

    const auto numBytes = countText.getLargeIntValue();
    const auto numCharacters = (int64) (text.length() - dot - 1);
    const auto capacity = (numCharacters * base64BitsPerCharacter + 7) / 8;

    if (numBytes <= 0 || numBytes > capacity)
        return false;

    return result.fromBase64Encoding (text);
}
} // namespace

//==============================================================================
MyStandalonePluginHolder::MyStandalonePluginHolder (PropertySet* settingsToUse,
                                                    bool takeOwnershipOfSettings,
                                                    const String& preferredDefaultDeviceName,
                                                    const AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                                                    const Array<PluginInOuts>& channels)
    : settings (settingsToUse, takeOwnershipOfSettings),
      channelConfigurations (channels),
      preferredSetup (preferredSetupOptions != nullptr
                          ? std::make_unique<AudioDeviceManager::AudioDeviceSetup> (*preferredSetupOptions)
                          : nullptr)
{
    shouldMuteInput.addListener (this);
    shouldMuteInput = true;

    createPlugin();

    const auto numInputs = channelConfigurations.isEmpty() ? processor->getMainBusNumInputChannels()
                                                           : (int) channelConfigurations[0].numIns;

    init (numInputs > 0, preferredDefaultDeviceName);
}

MyStandalonePluginHolder::~MyStandalonePluginHolder()
{
    // An open settings dialog refers to this holder and its device manager; a
    // quit from the main window's close button leaves it open, and it would
    // otherwise be deleted at the very end, long after both are gone.
    for (auto& dialog : settingsDialogs)
        delete dialog.getComponent();

    deletePlugin();

    saveAudioDeviceState();
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (&blockSizeLimiter);

    shouldMuteInput.removeListener (this);
}

//==============================================================================
void MyStandalonePluginHolder::createPlugin()
{
    // createPluginFilter is the product's plug-in factory, defined beside the
    // processor; the mark makes the processor know it runs standalone.
    AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Standalone);
    processor.reset (::createPluginFilter());
    AudioProcessor::setTypeOfNextNewPlugin (AudioProcessor::wrapperType_Undefined);

    jassert (processor != nullptr);

    processor->disableNonMainBuses();
    processor->setRateAndBufferSizeDetails (provisionalSampleRate, provisionalBlockSize);

    const auto needed = getNeededChannels();
    feedbackLoopPossible = needed.numIns > 0 && needed.numOuts > 0;
}

void MyStandalonePluginHolder::deletePlugin()
{
    stopPlaying();
    processor = nullptr;
}

void MyStandalonePluginHolder::init (bool enableAudioInput, const String& preferredDefaultDeviceName)
{
    deviceManager.addAudioCallback (&blockSizeLimiter);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    reloadAudioDeviceState (enableAudioInput, preferredDefaultDeviceName, preferredSetup.get());

    if (settings != nullptr)
    {
        MemoryBlock state;

        if (decodeStoredState (settings->getValue (filterStateKey), state) && state.getSize() > 0)
            processor->setStateInformation (state.getData(), (int) state.getSize());
    }

    startPlaying();
}

void MyStandalonePluginHolder::startPlaying()
{
    player.setProcessor (processor.get());
}

void MyStandalonePluginHolder::stopPlaying()
{
    player.setProcessor (nullptr);
}

//==============================================================================
void MyStandalonePluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    MemoryBlock state;
    processor->getStateInformation (state);
    settings->setValue (filterStateKey, state.toBase64Encoding());
}

void MyStandalonePluginHolder::saveAudioDeviceState()
{
    if (settings == nullptr)
        return;

    const auto deviceState = deviceManager.createStateXml();
    settings->setValue (audioSetupKey, deviceState.get());
    settings->setValue (shouldMuteInputKey, (bool) shouldMuteInput.getValue());
}

void MyStandalonePluginHolder::reloadAudioDeviceState (bool enableAudioInput,
                                                       const String& preferredDefaultDeviceName,
                                                       const AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions)
{
    std::unique_ptr<XmlElement> savedState;

    if (settings != nullptr)
    {
        savedState = settings->getXmlValue (audioSetupKey);
        shouldMuteInput = settings->getBoolValue (shouldMuteInputKey, true);
    }

    if (savedState != nullptr && ! savedState->hasTagName (deviceSetupTag))
        savedState = nullptr;

    auto needed = getNeededChannels();

    // A MIDI effect without audio channels still needs a running device for
    // its callbacks.
    if (needed.numIns == 0 && needed.numOuts == 0 && processor != nullptr && processor->isMidiEffect())
        needed.numOuts = 1;

    // A device that fails to open is reported through the device manager's
    // fallback to the default devices; the program shows no message of its own.
    deviceManager.initialise (enableAudioInput ? needed.numIns : 0,
                              needed.numOuts,
                              savedState.get(),
                              true,
                              preferredDefaultDeviceName,
                              preferredSetupOptions);
}

MyStandalonePluginHolder::PluginInOuts MyStandalonePluginHolder::getNeededChannels() const
{
    if (! channelConfigurations.isEmpty())
        return channelConfigurations[0];

    if (processor == nullptr)
        return { 0, 0 };

    return { (short) processor->getMainBusNumInputChannels(), (short) processor->getMainBusNumOutputChannels() };
}

void MyStandalonePluginHolder::valueChanged (Value& value)
{
    inputMuted.store ((bool) value.getValue());
}

//==============================================================================
void MyStandalonePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                                 int numInputChannels,
                                                                 float* const* outputChannelData,
                                                                 int numOutputChannels,
                                                                 int numSamples,
                                                                 const AudioIODeviceCallbackContext& context)
{
    if (inputMuted.load())
    {
        // Clearing an already clear buffer costs nothing; the player only reads it.
        silentInput.clear();
        inputChannelData = silentInput.getArrayOfReadPointers();
        numInputChannels = silentInput.getNumChannels();
        jassert (numSamples <= silentInput.getNumSamples());
    }

    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels,
                                             outputChannelData, numOutputChannels,
                                             numSamples, context);
}

void MyStandalonePluginHolder::audioDeviceAboutToStart (AudioIODevice* device)
{
    silentInput.setSize (device->getActiveInputChannels().countNumberOfSetBits(),
                         device->getCurrentBufferSizeSamples());
    silentInput.clear();

    player.audioDeviceAboutToStart (device);
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

void MyStandalonePluginHolder::audioDeviceStopped()
{
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    silentInput.setSize (0, 0);
}

//==============================================================================
void MyStandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceAboutToStart (AudioIODevice* device)
{
    maximumBlockSize = device->getCurrentBufferSizeSamples();
    storedInputChannels.resize ((size_t) device->getActiveInputChannels().countNumberOfSetBits());
    storedOutputChannels.resize ((size_t) device->getActiveOutputChannels().countNumberOfSetBits());

    inner.audioDeviceAboutToStart (device);
}

void MyStandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                                                          int numInputChannels,
                                                                                          float* const* outputChannelData,
                                                                                          int numOutputChannels,
                                                                                          int numSamples,
                                                                                          const AudioIODeviceCallbackContext& context)
{
    // The pointer tables were sized when the device started; a device that
    // hands over a different channel count gets only as many channels as the
    // tables hold, never a stale or missing pointer.
    const auto numIns = jmin (numInputChannels, (int) storedInputChannels.size());
    const auto numOuts = jmin (numOutputChannels, (int) storedOutputChannels.size());

    jassert (maximumBlockSize > 0);

    for (int position = 0; position < numSamples;)
    {
        const auto length = jmin (maximumBlockSize, numSamples - position);

        for (int channel = 0; channel < numIns; ++channel)
            storedInputChannels[(size_t) channel] = inputChannelData[channel] + position;

        for (int channel = 0; channel < numOuts; ++channel)
            storedOutputChannels[(size_t) channel] = outputChannelData[channel] + position;

        inner.audioDeviceIOCallbackWithContext (storedInputChannels.data(), numIns,
                                                storedOutputChannels.data(), numOuts,
                                                length, context);
        position += length;
    }
}

void MyStandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceStopped()
{
    inner.audioDeviceStopped();
}

//==============================================================================
void MyStandalonePluginHolder::showAudioSettingsDialog()
{
    int maxNumInputs = 0;
    int maxNumOutputs = 0;

    if (! channelConfigurations.isEmpty())
    {
        maxNumInputs = jmax (0, (int) channelConfigurations[0].numIns);
        maxNumOutputs = jmax (0, (int) channelConfigurations[0].numOuts);
    }

    if (auto* bus = processor->getBus (true, 0))
        maxNumInputs = jmax (0, bus->getDefaultLayout().size());

    if (auto* bus = processor->getBus (false, 0))
        maxNumOutputs = jmax (0, bus->getDefaultLayout().size());

    auto* content = new SettingsComponent (*this, deviceManager, maxNumInputs, maxNumOutputs);
    content->setSize (settingsDialogWidth, settingsDialogHeight);
    content->setToRecommendedSize();

    DialogWindow::LaunchOptions options;
    options.content.setOwned (content);
    options.dialogTitle = TRANS ("Audio/MIDI Settings");
    options.dialogBackgroundColour = Colour (HalvornPalette::dark);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround = nullptr;

    auto* dialog = options.launchAsync();

    // JUCE's dialog takes its size from the content while it still has its own
    // title bar and border, then switches to the native title bar and hands
    // that room to the content. Size the content again; the dialog follows it.
    content->setSize (settingsDialogWidth, content->getHeight());
    content->setToRecommendedSize();
    dialog->centreWithSize (dialog->getWidth(), dialog->getHeight());

    settingsDialogs.erase (std::remove_if (settingsDialogs.begin(), settingsDialogs.end(),
                                           [] (const auto& open) { return open == nullptr; }),
                           settingsDialogs.end());
    settingsDialogs.emplace_back (dialog);
}

//==============================================================================
MyStandalonePluginHolder::SettingsComponent::SettingsComponent (MyStandalonePluginHolder& pluginHolder,
                                                                AudioDeviceManager& deviceManagerToUse,
                                                                int maxAudioInputChannels,
                                                                int maxAudioOutputChannels)
    : owner (pluginHolder),
      deviceSelector (deviceManagerToUse,
                      1, maxAudioInputChannels, // at least one input stays on
                      0, maxAudioOutputChannels,
                      true, // MIDI inputs
                      pluginHolder.processor != nullptr && pluginHolder.processor->producesMidi(),
                      false,  // channels one by one, not as stereo pairs
                      false), // rate and buffer size shown directly
      shouldMuteLabel ("Feedback Loop:", "Feedback Loop:"),
      shouldMuteButton ("Mute audio input")
{
    setOpaque (true);

    shouldMuteButton.setClickingTogglesState (true);
    shouldMuteButton.getToggleStateValue().referTo (owner.shouldMuteInput);

    addAndMakeVisible (deviceSelector);

    if (owner.feedbackLoopPossible)
    {
        addAndMakeVisible (shouldMuteButton);
        addAndMakeVisible (shouldMuteLabel);
        shouldMuteLabel.attachToComponent (&shouldMuteButton, true);
    }
}

void MyStandalonePluginHolder::SettingsComponent::paint (Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (ResizableWindow::backgroundColourId));
}

void MyStandalonePluginHolder::SettingsComponent::resized()
{
    const ScopedValueSetter<bool> resizing (isResizing, true);

    auto r = getLocalBounds();

    if (owner.feedbackLoopPossible)
    {
        const auto itemHeight = deviceSelector.getItemHeight();
        const auto width = getWidth();

        // The toggle lines up with the selector's own controls, which start at
        // 35 % of the width and take 60 % of it.
        shouldMuteButton.setBounds ((int) (width * 0.35), itemHeight / 2, (int) (width * 0.6), itemHeight);

        r.removeFromTop (itemHeight);
        r.removeFromTop (itemHeight / 2);
    }

    deviceSelector.setBounds (r);
}

void MyStandalonePluginHolder::SettingsComponent::childBoundsChanged (Component* childComp)
{
    if (! isResizing && childComp == &deviceSelector)
        setToRecommendedSize();
}

void MyStandalonePluginHolder::SettingsComponent::setToRecommendedSize()
{
    setSize (getWidth(), deviceSelector.getHeight() + getMuteRowHeight());
}

int MyStandalonePluginHolder::SettingsComponent::getMuteRowHeight() const
{
    if (! owner.feedbackLoopPossible)
        return 0;

    const auto itemHeight = deviceSelector.getItemHeight();
    return itemHeight + itemHeight / 2;
}

} // namespace juce
