#pragma once

#include <GuiTestSupport.h>

#include <MessagePump.h>

#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/*  Helpers for the standalone program's in-process tests: the shared message
    pump, an audio device the test drives block by block, and a processor that
    records what it is given.
*/
namespace StandaloneTest
{
using TestSupport::runMessagesFor;
using TestSupport::runMessagesUntil;

/** Whether a display is reachable (windows and dialogs need one). */
bool hasDisplay();

/** The on-screen dialog with that title, or null. */
juce::DialogWindow* findDialog (const juce::String& title);

//==============================================================================
/*  A device whose blocks come from the test: it announces a fixed buffer size
    when it starts and then delivers whatever block length the test asks for,
    on the calling thread, the way a device thread calls its callback.
*/
class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    static constexpr double sampleRate = 48000.0;

    FakeAudioDevice (const juce::String& deviceName, int announcedBufferSize);
    ~FakeAudioDevice() override;

    juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "in 1", "in 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { announced }; }
    int getDefaultBufferSize() override { return announced; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double, int) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return announced; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Runs one device block: input's channels in, output's channels out, of
        the output buffer's length. */
    void deliver (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output);

private:
    const int announced;
    juce::BigInteger activeInputs, activeOutputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

/** The device type of FakeAudioDevice, named "Fake", with one device "Fake device". */
class FakeAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Fake";

    explicit FakeAudioDeviceType (int announcedBufferSize);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Fake device" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    const int announced;
};

/** Adds the fake device type to the manager and opens its device, which then
    starts on the manager's callbacks. */
FakeAudioDevice& switchToFakeDevice (juce::AudioDeviceManager& manager, int announcedBufferSize);

//==============================================================================
/*  A stereo processor that records every block it is given: the length, the
    first sample and the peak of its first input channel. It writes the number
    of the block (1, 2, 3, ...) into every output sample, so the test can see
    where each block's output landed in the device's buffer.
*/
class ProbeProcessor final : public TestSupport::BareProcessor
{
public:
    struct Block
    {
        int length;
        float firstInput;
        float inputPeak;
    };

    ProbeProcessor();

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double, int) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;


    std::vector<Block> blocks;
};
} // namespace StandaloneTest
