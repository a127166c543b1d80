/*
 * Runs a JACK client that drives and captures audio for tests. connect retries opening a client on
 * a named server without ever starting one, registers one output and two inputs, and activates
 * process as the realtime callback. process writes a periodic click to the output on every cycle
 * and, while record has armed it, copies both inputs into recording. record arms the capture, then
 * polls until process disarms it or the time runs out. The destructor deactivates the client
 * before closing it.
 */
#include "JackProbe.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <jack/jack.h>

namespace
{
constexpr const char* probeClientName = "halvorn-probe";
// JACK's own ports carry this client name, so they are left out of the list.
constexpr const char* serverClientName = "system";
constexpr int retryIntervalMs = 50;

// The members hold untyped pointers; these casts restore the JACK types.
jack_client_t* asClient (void* client)
{
    return static_cast<jack_client_t*> (client);
}

jack_port_t* asPort (void* port)
{
    return static_cast<jack_port_t*> (port);
}
} // namespace

std::unique_ptr<JackProbe> JackProbe::connect (const std::string& serverName, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    jack_client_t* client = nullptr;

    // JackNoStartServer makes opening fail instead of starting a server, so the loop waits for one
    // that is already starting. It retries every 50 ms.
    while (client == nullptr && std::chrono::steady_clock::now() < end)
    {
        jack_status_t status {};
        client = jack_client_open (probeClientName, (jack_options_t) (JackNoStartServer | JackServerName),
                                   &status, serverName.c_str());

        if (client == nullptr)
            std::this_thread::sleep_for (std::chrono::milliseconds (retryIntervalMs));
    }

    if (client == nullptr)
        return nullptr;

    // The probe owns the client from here on, so each early nullptr return destroys it and closes
    // the client.
    std::unique_ptr<JackProbe> probe (new JackProbe());
    probe->client = client;
    probe->clickOutput = jack_port_register (client, "click", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    probe->inputs[0] = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe->inputs[1] = jack_port_register (client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

    if (probe->clickOutput == nullptr || probe->inputs[0] == nullptr || probe->inputs[1] == nullptr)
        return nullptr;

    // The callback must be set before activation. JACK calls it on its own thread with this probe.
    jack_set_process_callback (client, &JackProbe::process, probe.get());

    if (jack_activate (client) != 0)
        return nullptr;

    return probe;
}

JackProbe::~JackProbe()
{
    if (client != nullptr)
    {
        jack_deactivate (asClient (client));
        jack_client_close (asClient (client));
    }
}

std::vector<std::string> JackProbe::otherClientsPorts (bool wantInputs) const
{
    std::vector<std::string> names;
    // Ports whose names start with this client's name or "system:" are skipped. rfind (x, 0) == 0
    // tests for that prefix. The result is sorted so tests see a stable order.
    const auto** ports = jack_get_ports (asClient (client), nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                         wantInputs ? JackPortIsInput : JackPortIsOutput);

    if (ports == nullptr)
        return names;

    const std::string own = std::string (jack_get_client_name (asClient (client))) + ":";
    const std::string server = std::string (serverClientName) + ":";

    for (auto** port = ports; *port != nullptr; ++port)
    {
        const std::string name (*port);

        if (name.rfind (own, 0) != 0 && name.rfind (server, 0) != 0)
            names.push_back (name);
    }

    // JACK allocates the list, so it is freed with jack_free.
    jack_free (ports);
    std::sort (names.begin(), names.end());
    return names;
}

bool JackProbe::connectClickTo (const std::string& destination)
{
    return jack_connect (asClient (client), jack_port_name (asPort (clickOutput)), destination.c_str()) == 0;
}

bool JackProbe::connectToInput (const std::string& source, int input)
{
    return jack_connect (asClient (client), source.c_str(), jack_port_name (asPort (inputs[input]))) == 0;
}

bool JackProbe::record (int numSamples, int timeoutMs)
{
    // Disarms before the buffers are reassigned, so process does not write into them meanwhile. It
    // is armed again only after the target and counter are set.
    recordingNow = false;

    for (auto& channel : recording)
        channel.assign ((size_t) numSamples, 0.0f);

    recordedSoFar = 0;
    recordTarget = (size_t) numSamples;
    recordingNow = true;

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (recordingNow)
    {
        if (std::chrono::steady_clock::now() >= end)
        {
            // On a timeout the capture is disarmed, so the callback stops writing.
            recordingNow = false;
            return false;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (retryIntervalMs));
    }

    return true;
}

int JackProbe::process (unsigned int numFrames, void* arg)
{
    auto& probe = *static_cast<JackProbe*> (arg);

    auto* click = static_cast<float*> (jack_port_get_buffer (asPort (probe.clickOutput), numFrames));

    // clickPhase carries over between cycles, so the click period is kept across cycle boundaries.
    // The click is written whether or not a recording is running.
    for (unsigned int i = 0; i < numFrames; ++i)
        click[i] = (probe.clickPhase++ % clickPeriod) == 0 ? clickHeight : 0.0f;

    if (probe.recordingNow)
    {
        const auto done = probe.recordedSoFar.load();
        // Copies the frames still needed, but no more than one cycle's worth. For example, with a
        // target of 1000, 768 done and 512 frames, 232 are copied.
        const auto count = std::min ((size_t) numFrames, probe.recordTarget.load() - done);

        for (int input = 0; input < 2; ++input)
        {
            const auto* source = static_cast<const float*> (jack_port_get_buffer (asPort (probe.inputs[input]), numFrames));
            std::memcpy (probe.recording[input].data() + done, source, count * sizeof (float));
        }

        probe.recordedSoFar = done + count;

        // The callback disarms itself; record sees this and returns true.
        if (done + count >= probe.recordTarget)
            probe.recordingNow = false;
    }

    return 0;
}
