// The built standalone program, started for real: on a virtual X server of
// its own and a JACK server with the dummy driver, both started and always
// ended by the test. The program's window is found and closed the way a window
// manager would, sound is sent through it with a JACK client of the test, and
// its settings file is read and edited between runs.
#include "ChildProgram.h"
#include "JackProbe.h"
#include "ScreenConnection.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <engine/TamberParameterIds.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <cmath>
#include <iostream>
#include <thread>

#ifndef HALVORN_STANDALONE_PROGRAM
#error "HALVORN_STANDALONE_PROGRAM must name the built standalone program"
#endif

namespace
{
constexpr const char* productName = "Tamber Stack 88 - Core";
constexpr const char* settingsDialogTitle = "Audio/MIDI Settings";

// The screen of the virtual server, as the README's screenshot shows it.
constexpr const char* screenGeometry = "1280x800x24";

// JACK's dummy driver: a sound card that needs no hardware.
constexpr int jackSampleRate = 48000;
constexpr int jackPeriod = 512;

// Time limits. A start takes a few seconds on a loaded machine; every wait
// gives up well inside the test's own ctest timeout.
constexpr int serverStartMs = 15000;
constexpr int programStartMs = 30000;
constexpr int programQuitMs = 20000;
constexpr int toolMs = 10000;
constexpr int pollMs = 50;

// The processor loads its impulse responses on background threads after its
// first blocks; sound is judged once they have had time to arrive.
constexpr int settleMs = 1500;
constexpr int recordingSamples = jackSampleRate;

// Audio: a silent output holds nothing above this, and a cabinet's answer to a
// click lasts many samples, where a wire would answer with one.
constexpr float silenceLimit = 1.0e-6f;
constexpr float audibleLevel = 1.0e-3f;
constexpr int minimumSamplesPerClick = 100;

// The settings button sits 5 pixels in from the window's top-right corner,
// 30 pixels lower while the muting notice shows; aim at its middle.
constexpr int settingsButtonCentreFromRight = 20;
constexpr int settingsButtonCentreFromTop = 20;
constexpr int noticeHeight = 30;
constexpr int hoverMs = 300;

juce::File testHome()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
}

juce::File settingsFile()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    return juce::File (configHome).getChildFile (productName).getChildFile (juce::String (productName) + ".settings");
}

/** The settings file through JUCE's own reader and writer, as the program uses it. */
std::unique_ptr<juce::PropertiesFile> openSettings()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    settingsFile().getParentDirectory().createDirectory();
    return std::make_unique<juce::PropertiesFile> (settingsFile(), options);
}

/** A device set-up that chooses JACK and its server's own ports: on a machine
    without a sound card the device manager's own choice would be ALSA with no
    device at all. */
void chooseJackInSettings()
{
    auto settings = openSettings();

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", "system");
    setup.setAttribute ("audioInputDeviceName", "system");
    setup.setAttribute ("audioDeviceRate", (double) jackSampleRate);
    setup.setAttribute ("audioDeviceInChans", "1");
    setup.setAttribute ("audioDeviceOutChans", "11");

    settings->setValue ("audioSetup", &setup);
    ASSERT_TRUE (settings->save());
}

/** The state block inside a "filterState" text, as XML; null when the text is
    not JUCE's memory-block form of a binary-XML block. */
std::unique_ptr<juce::XmlElement> decodeFilterState (const juce::String& text)
{
    const auto count = text.upToFirstOccurrenceOf (".", false, false);

    if (! text.contains (".") || count.isEmpty() || ! count.containsOnly ("0123456789"))
        return nullptr;

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text) || (int) block.getSize() != count.getIntValue())
        return nullptr;

    if (juce::String::fromUTF8 ((const char*) block.getData(), 4) != "VC2!")
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::XmlElement* findParameter (juce::XmlElement& state, const juce::String& id)
{
    for (auto* parameter : state.getChildWithTagNameIterator ("PARAM"))
        if (parameter->getStringAttribute ("id") == id)
            return parameter;

    return nullptr;
}

/** Counts the samples that carry sound: a cabinet's answer to each click. */
int countSoundingSamples (const std::vector<float>& samples, float threshold)
{
    return (int) std::count_if (samples.begin(), samples.end(), [threshold] (float s) { return std::abs (s) > threshold; });
}

float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;

    for (auto s : samples)
        peak = std::max (peak, std::abs (s));

    return peak;
}

/** Whether a recording of clicks sent through the program holds a cabinet's
    answer: audible, and each click spread over many samples. */
bool soundsLikeCabinet (const std::vector<float>& heard)
{
    const auto peak = peakOf (heard);
    const auto clicks = recordingSamples / JackProbe::clickPeriod;
    return peak > audibleLevel && countSoundingSamples (heard, peak * audibleLevel) > clicks * minimumSamplesPerClick;
}

//==============================================================================
class StandaloneProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logFolder = testHome().getChildFile ("logs").getChildFile (
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        logFolder.deleteRecursively();
        ASSERT_TRUE (logFolder.createDirectory());

        // Every run starts without settings; each test writes what it needs.
        settingsFile().getParentDirectory().deleteRecursively();

        startScreen();
        startJack();
    }

    void TearDown() override
    {
        // Reverse order of start; each stop terminates, then kills.
        program = nullptr;
        probe = nullptr;
        jack = nullptr;
        screen = nullptr;
        xServer = nullptr;

        if (HasFailure())
            std::cerr << "Logs of the failed run: " << logFolder.getFullPathName() << std::endl;
    }

    void startScreen()
    {
        // Xvfb picks a free display number and writes it to the pipe.
        int pipeEnds[2] {};
        ASSERT_EQ (pipe (pipeEnds), 0);

        xServer = std::make_unique<ChildProgram> (
            std::vector<std::string> { "Xvfb", "-displayfd", "3", "-screen", "0", screenGeometry, "-nolisten", "tcp", "-noreset" },
            ChildProgram::Environment {}, log ("xvfb.log"), pipeEnds[1]);
        close (pipeEnds[1]);

        std::string number;
        pollfd reader { pipeEnds[0], POLLIN, 0 };

        while (number.find ('\n') == std::string::npos && poll (&reader, 1, serverStartMs) > 0)
        {
            char buffer[16] {};
            const auto got = read (pipeEnds[0], buffer, sizeof (buffer) - 1);

            if (got <= 0)
                break;

            number.append (buffer, (size_t) got);
        }

        close (pipeEnds[0]);
        ASSERT_NE (number.find ('\n'), std::string::npos) << "Xvfb did not start";

        displayName = ":" + number.substr (0, number.find ('\n'));
        screen = std::make_unique<ScreenConnection> (displayName);
        ASSERT_TRUE (screen->isOpen());
    }

    void startJack()
    {
        jackServerName = "halvorn-standalone-" + std::to_string (getpid());

        jack = std::make_unique<ChildProgram> (
            std::vector<std::string> { "jackd", "--no-realtime", "-n", jackServerName, "-d", "dummy",
                                       "-r", std::to_string (jackSampleRate), "-p", std::to_string (jackPeriod) },
            ChildProgram::Environment { { "JACK_NO_AUDIO_RESERVATION", "1" } }, log ("jackd.log"));

        probe = JackProbe::connect (jackServerName, serverStartMs);
        ASSERT_NE (probe, nullptr) << "the JACK server did not answer";
    }

    void startProgram (const std::string& runName)
    {
        program = std::make_unique<ChildProgram> (
            std::vector<std::string> { HALVORN_STANDALONE_PROGRAM },
            ChildProgram::Environment { { "DISPLAY", displayName },
                                        { "JACK_DEFAULT_SERVER", jackServerName },
                                        { "JACK_NO_AUDIO_RESERVATION", "1" },
                                        { "HALVORN_SERVICE_ROOT", "http://127.0.0.1:9" } },
            log (runName + ".log"));
    }

    /** Waits for the program's window with its final title bar and size: the
        window is rebuilt once while the editor is created. */
    ScreenConnection::Window waitForWindow (const std::string& title)
    {
        std::optional<ScreenConnection::Window> stable;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (programStartMs);

        while (std::chrono::steady_clock::now() < end && program->isRunning())
        {
            const auto found = screen->findWindow (title);

            if (found.has_value() && stable.has_value() && found->id == stable->id
                && found->x == stable->x && found->y == stable->y
                && found->width == stable->width && found->height == stable->height)
                return *found;

            stable = found;
            std::this_thread::sleep_for (std::chrono::milliseconds (4 * pollMs));
        }

        // What the screen showed instead, beside the logs.
        runOnScreen ({ "import", "-window", "root", log ("screen-without-" + juce::File::createLegalFileName (title).toStdString() + ".png") });
        ADD_FAILURE() << "no window \"" << title << "\"";
        return {};
    }

    bool waitForNoWindow (const std::string& title)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (toolMs);

        while (screen->findWindow (title).has_value())
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
        }

        return true;
    }

    /** The program's JACK ports: its inputs and its outputs. */
    std::pair<std::vector<std::string>, std::vector<std::string>> waitForProgramPorts()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (programStartMs);

        while (std::chrono::steady_clock::now() < end)
        {
            auto ins = probe->otherClientsPorts (true);
            auto outs = probe->otherClientsPorts (false);

            if (! ins.empty() && outs.size() >= 2)
            {
                // Hosts and patchbays show the client by name.
                EXPECT_EQ (ins.front().rfind ("Tamber Stack 88 - Core:", 0), 0u) << ins.front();
                return { ins, outs };
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
        }

        ADD_FAILURE() << "the program registered no JACK ports";
        return {};
    }

    /** Plays clicks into the program and records both its outputs. */
    void connectProbeToProgram()
    {
        const auto [ins, outs] = waitForProgramPorts();
        ASSERT_FALSE (ins.empty());
        ASSERT_GE (outs.size(), 2u);

        ASSERT_TRUE (probe->connectClickTo (ins[0]));
        ASSERT_TRUE (probe->connectToInput (outs[0], 0));
        ASSERT_TRUE (probe->connectToInput (outs[1], 1));

        std::this_thread::sleep_for (std::chrono::milliseconds (settleMs));
    }

    /** Records the program's outputs until both sound like a cabinet's answer
        to the clicks, or the time is up; the last recording is kept. */
    void recordUntilCabinetAnswers()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (programStartMs);

        do
        {
            ASSERT_TRUE (probe->record (recordingSamples, toolMs));

            if (soundsLikeCabinet (probe->recorded (0)) && soundsLikeCabinet (probe->recorded (1)))
                return;
        } while (std::chrono::steady_clock::now() < end);
    }

    /** Asks the window to close as its title bar's close button would, and
        waits for the program to end. On a loaded machine the program can
        still be busy when the first request arrives and drop it, as a window
        manager's user would see a click do nothing and click again: the
        request is repeated until the program ends or the time is up. */
    void closeProgram (const ScreenConnection::Window& window)
    {
        constexpr int attempts = 10;
        std::optional<int> status;

        for (int attempt = 0; attempt < attempts && ! status.has_value(); ++attempt)
        {
            screen->requestClose (window.id);
            status = program->waitForExit (programQuitMs / attempts);
        }

        ASSERT_TRUE (status.has_value()) << "the program did not quit";
        EXPECT_EQ (*status, 0);
    }

    /** Runs an X tool (xdotool, import) on the test's screen. */
    int runOnScreen (const std::vector<std::string>& arguments)
    {
        return ChildProgram::run (arguments, { { "DISPLAY", displayName } }, log ("tools.log"), toolMs);
    }

    void clickSettingsButton (const ScreenConnection::Window& window, bool noticeShown)
    {
        const auto x = window.x + window.width - settingsButtonCentreFromRight;
        const auto y = window.y + settingsButtonCentreFromTop + (noticeShown ? noticeHeight : 0);
        // Come in from the middle of the window, rest on the button, then
        // press, as a hand would: JUCE finds what lies under the pointer when
        // the pointer moves, and the button reacts to the press.
        const auto middleX = window.x + window.width / 2, middleY = window.y + window.height / 2;
        ASSERT_EQ (runOnScreen ({ "xdotool", "mousemove", std::to_string (middleX), std::to_string (middleY) }), 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (hoverMs));
        ASSERT_EQ (runOnScreen ({ "xdotool", "mousemove", std::to_string (x), std::to_string (y) }), 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (hoverMs));
        ASSERT_EQ (runOnScreen ({ "xdotool", "click", "1" }), 0);
    }

    std::string log (const std::string& name) const
    {
        return logFolder.getChildFile (name).getFullPathName().toStdString();
    }

    juce::File logFolder;
    std::string displayName, jackServerName;

    std::unique_ptr<ChildProgram> xServer;
    std::unique_ptr<ScreenConnection> screen;
    std::unique_ptr<ChildProgram> jack;
    std::unique_ptr<JackProbe> probe;
    std::unique_ptr<ChildProgram> program;
};
} // namespace

//==============================================================================
TEST_F (StandaloneProgramTest, RunsSoundThroughJackAndKeepsItsSettingsAcrossRestarts)
{
    chooseJackInSettings();

    // ---- first start: centred, input muted, so the processor hears nothing.
    startProgram ("first-run");
    const auto first = waitForWindow (productName);
    ASSERT_NE (first.id, 0u);

    EXPECT_NEAR (first.x + first.width / 2, 1280 / 2, 1);
    EXPECT_NEAR (first.y + first.height / 2, 800 / 2, 1);

    connectProbeToProgram();
    ASSERT_TRUE (probe->record (recordingSamples, toolMs));
    EXPECT_LT (peakOf (probe->recorded (0)), silenceLimit) << "muted input reached the output";
    EXPECT_LT (peakOf (probe->recorded (1)), silenceLimit);

    // The picture of the program for the README (needs imagemagick's import).
    runOnScreen ({ "import", "-window", "root", testHome().getChildFile ("standalone.png").getFullPathName().toStdString() });

    closeProgram (first);

    {
        const auto settings = openSettings();

        const auto state = decodeFilterState (settings->getValue ("filterState"));
        ASSERT_NE (state, nullptr) << "no state block in JUCE's memory-block text form";
        EXPECT_TRUE (state->hasTagName ("PARAMETERS"));

        EXPECT_EQ (settings->getIntValue ("windowX", -1), first.x);
        EXPECT_EQ (settings->getIntValue ("windowY", -1), first.y);
        EXPECT_TRUE (settings->getBoolValue ("shouldMuteInput", false));

        const auto setup = settings->getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr);
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    }

    // ---- between runs: unmute, move the window (halfway to the screen's
    // top-left corner, so it stays on screen), change a parameter.
    const auto movedX = first.x / 2, movedY = first.y / 2;
    constexpr double restoredGainDb = -12.0;
    ASSERT_GT (first.x, 0) << "the window fills the screen's width";
    ASSERT_GT (first.y, 0) << "the window fills the screen's height";
    {
        auto settings = openSettings();
        auto state = decodeFilterState (settings->getValue ("filterState"));
        ASSERT_NE (state, nullptr);

        auto* gain = findParameter (*state, TamberParameterIds::slots[0].gain);
        ASSERT_NE (gain, nullptr);
        gain->setAttribute ("value", restoredGainDb);

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*state, block);
        settings->setValue ("filterState", block.toBase64Encoding());
        settings->setValue ("shouldMuteInput", false);
        settings->setValue ("windowX", movedX);
        settings->setValue ("windowY", movedY);
        ASSERT_TRUE (settings->save());
    }

    // ---- second start: where it was put, no notice, and sound comes through
    // the cabinet.
    startProgram ("second-run");
    const auto second = waitForWindow (productName);
    ASSERT_NE (second.id, 0u);

    EXPECT_EQ (second.x, movedX);
    EXPECT_EQ (second.y, movedY);
    EXPECT_EQ (second.height, first.height - noticeHeight) << "the muting notice is still there";

    connectProbeToProgram();
    recordUntilCabinetAnswers();

    for (int output = 0; output < 2; ++output)
    {
        const auto& heard = probe->recorded (output);
        EXPECT_TRUE (soundsLikeCabinet (heard))
            << "output " << output << ": peak " << peakOf (heard) << ", "
            << countSoundingSamples (heard, peakOf (heard) * audibleLevel) << " sounding samples for "
            << recordingSamples / JackProbe::clickPeriod << " clicks";
    }

    closeProgram (second);

    {
        // What the program saved at the end is what it restored at the start.
        const auto settings = openSettings();
        const auto state = decodeFilterState (settings->getValue ("filterState"));
        ASSERT_NE (state, nullptr);

        auto* gain = findParameter (*state, TamberParameterIds::slots[0].gain);
        ASSERT_NE (gain, nullptr);
        EXPECT_DOUBLE_EQ (gain->getDoubleAttribute ("value"), restoredGainDb);
        EXPECT_FALSE (settings->getBoolValue ("shouldMuteInput", true));
        EXPECT_EQ (settings->getIntValue ("windowX", -1), movedX);
        EXPECT_EQ (settings->getIntValue ("windowY", -1), movedY);
    }
}

TEST_F (StandaloneProgramTest, SettingsButtonOpensTheDialogAndClosingTheWindowWithItOpenEndsCleanly)
{
    chooseJackInSettings();

    startProgram ("dialog-run");
    const auto window = waitForWindow (productName);
    ASSERT_NE (window.id, 0u);

    // Escape closes the dialog; the button opens a new one each time.
    clickSettingsButton (window, true);
    ASSERT_NE (waitForWindow (settingsDialogTitle).id, 0u) << "first opening";
    ASSERT_EQ (runOnScreen ({ "xdotool", "key", "Escape" }), 0);
    ASSERT_TRUE (waitForNoWindow (settingsDialogTitle));

    clickSettingsButton (window, true);
    ASSERT_NE (waitForWindow (settingsDialogTitle).id, 0u) << "second opening";

    // The main window's close button does not wait for the dialog.
    closeProgram (window);
    EXPECT_FALSE (screen->findWindow (settingsDialogTitle).has_value());

    const auto settings = openSettings();
    EXPECT_NE (decodeFilterState (settings->getValue ("filterState")), nullptr);
}
