#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

/*  A JACK client on the test's own server that plays a click (a single sample
    of fixed height at a fixed period) out of its one output and records what
    arrives at its two inputs. Wired around a program under test, it shows
    whether sound goes through the program and what the program did to it.
*/
class JackProbe
{
public:
    /** Samples between two clicks: 0.1 s at 48 kHz. */
    static constexpr int clickPeriod = 4800;
    static constexpr float clickHeight = 0.5f;

    /** Connects to the named server, trying until it answers or the time is up. */
    static std::unique_ptr<JackProbe> connect (const std::string& serverName, int timeoutMs);

    ~JackProbe();

    JackProbe (const JackProbe&) = delete;
    JackProbe& operator= (const JackProbe&) = delete;

    /** Audio ports of every client except the server's own and this one,
        sorted by name. */
    std::vector<std::string> otherClientsPorts (bool inputs) const;

    /** Sends the click to destination and records source into input 0 or 1. */
    bool connectClickTo (const std::string& destination);
    bool connectToInput (const std::string& source, int input);

    /** Records both inputs for the given number of samples; false if the
        recording is not complete within the time. */
    bool record (int numSamples, int timeoutMs);

    /** What input 0 or 1 received during the last recording. */
    const std::vector<float>& recorded (int input) const { return recording[(size_t) input]; }

private:
    JackProbe() = default;
    static int process (unsigned int numFrames, void* probe);

    void* client = nullptr;
    void* clickOutput = nullptr;
    void* inputs[2] {};

    long long clickPhase = 0;

    std::vector<float> recording[2];
    std::atomic<size_t> recordTarget { 0 };
    std::atomic<size_t> recordedSoFar { 0 };
    std::atomic<bool> recordingNow { false };
};
