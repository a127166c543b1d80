/*
 * Provides helpers for the standalone program's in-process tests: a display check, a dialog lookup
 * by title, a fake audio device the test drives by hand, and a processor that records each block.
 * switchToFakeDevice installs the fake device type in an AudioDeviceManager, and the manager then
 * starts the device on its own callback. From then on the test calls deliver, which runs one block
 * through that callback on the calling thread. A ProbeProcessor behind the manager logs each block
 * it receives and stamps its output with the block's ordinal.
 */
#include "StandaloneTestSupport.h"

namespace StandaloneTest
{
bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Walks every top-level window and returns the first DialogWindow whose name equals title. Windows
// of other types with that name are passed over, and the result is null when none matches.
juce::DialogWindow* findDialog (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dialog->getName() == title)
                return dialog;

    return nullptr;
}

//==============================================================================
FakeAudioDevice::FakeAudioDevice (const juce::String& deviceName, int announcedBufferSize)
    : juce::AudioIODevice (deviceName, FakeAudioDeviceType::typeName), announced (announcedBufferSize)
{
}

FakeAudioDevice::~FakeAudioDevice()
{
    // close calls stop first, so a callback still attached is told audioDeviceStopped before the
    // device goes away.
    close();
}

juce::String FakeAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double, int)
{
    activeInputs = inputChannels;
    activeOutputs = outputChannels;
    opened = true;
    return {};
}

void FakeAudioDevice::close()
{
    stop();
    opened = false;
}

void FakeAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // A null callback leaves the device as it was, so isPlaying keeps its previous answer.
    if (newCallback == nullptr)
        return;

    // The callback is stored only after audioDeviceAboutToStart returns, so isPlaying is still
    // false while it prepares.
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
}

void FakeAudioDevice::stop()
{
    // The member is cleared before audioDeviceStopped runs, so a second stop, for example from
    // close after stop, calls nothing.
    if (auto* old = std::exchange (callback, nullptr))
        old->audioDeviceStopped();
}

void FakeAudioDevice::deliver (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
{
    jassert (callback != nullptr);

    // The block length comes from the output buffer, not the announced size, so a device
    // announcing 512 can deliver 100 samples. Input length is not checked.
    callback->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), input.getNumChannels(),
                                                output.getArrayOfWritePointers(), output.getNumChannels(),
                                                output.getNumSamples(), {});
}

FakeAudioDeviceType::FakeAudioDeviceType (int announcedBufferSize)
    : juce::AudioIODeviceType (typeName), announced (announcedBufferSize)
{
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                        const juce::String& inputDeviceName)
{
    // Prefers the output name and falls back to the input name.
    return new FakeAudioDevice (outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName, announced);
}

FakeAudioDevice& switchToFakeDevice (juce::AudioDeviceManager& manager, int announcedBufferSize)
{
    manager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (announcedBufferSize));
    manager.setCurrentAudioDeviceType (FakeAudioDeviceType::typeName, true);

    // The dynamic_cast yields null if the manager's current device is not the fake one. The
    // jassert catches that only in debug builds.
    auto* device = dynamic_cast<FakeAudioDevice*> (manager.getCurrentAudioDevice());
    jassert (device != nullptr && device->isPlaying());
    return *device;
}

//==============================================================================
ProbeProcessor::ProbeProcessor()
    : TestSupport::BareProcessor (BusesProperties()
                                      .withInput ("Input", juce::AudioChannelSet::stereo())
                                      .withOutput ("Output", juce::AudioChannelSet::stereo()))
{
}

void ProbeProcessor::prepareToPlay (double, int maximumBlockSize)
{
    // Enough room that recording never allocates while blocks arrive.
    blocks.reserve ((size_t) juce::jmax (1024, maximumBlockSize));
}

void ProbeProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();
    const auto* input = buffer.getReadPointer (0);

    // A zero-length block records 0 as its first input.
    blocks.push_back ({ numSamples, numSamples > 0 ? input[0] : 0.0f,
                        buffer.getMagnitude (0, 0, numSamples) });

    // The marker is read after the push, so the first block writes 1.0 and the second writes 2.0.
    const auto marker = (float) blocks.size();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), marker, numSamples);
}
} // namespace StandaloneTest
