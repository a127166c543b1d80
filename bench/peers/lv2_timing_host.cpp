// A small LV2 host that times one plug-in: it runs a plucked low E string
// (about 82 Hz, a new pluck every two seconds) through the plug-in in blocks
// of one size and prints its CPU time per second of audio. Built and run by
// race.sh beside it.
//
//   lv2_timing_host URI --block N [--seconds S] [--rate R] [--passes P]
//                   [--control SYMBOL=VALUE]... [--file PROPERTY-URI FILE]
//                   [--ready PORT-SYMBOL]
//
// It gives what JUCE's LV2 plug-ins require (urid:map, options with the block
// lengths, boundedBlockLength, atom ports sized as the plug-in asks) and a
// worker run in line, for plug-ins that load files on one. Control inputs
// keep their defaults unless --control sets them. --file sends one patch:Set
// of an atom:Path on the atom input before the first block;
// --ready runs silence until that control output is above zero (a loaded
// file's length, say) before timing starts.
//
// Output, one line: the best pass's CPU seconds per second of audio for the
// whole process (every thread of the plug-in's, as a host pays for them) and
// for the thread that runs the blocks alone, and the output's level against
// the input's, which shows the plug-in did something.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Prints the reason to stderr and ends the process with status 1; every check in the file uses it,
// so nothing after a failed check runs and nothing is cleaned up.
[[noreturn]] void fail (const std::string& what)
{
    std::fprintf (stderr, "lv2_timing_host: %s\n", what.c_str());
    std::exit (1);
}

//==============================================================================
/** urid:map and urid:unmap; plug-ins may map from their own threads. */
class UridMap
{
public:
    // Hands out IDs from 1 upward in first-seen order, so 0 never names a URI; the same URI always
    // maps to the same ID for the life of the process.
    LV2_URID map (const char* uri)
    {
        // The lock covers lookup and insertion together, so two threads mapping one new URI at
        // once still get a single ID.
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = ids.find (uri);

        if (found != ids.end())
            return found->second;

        uris.emplace_back (uri);
        // The ID is the vector's size after the append, i.e. the index plus one, which is what
        // unmap undoes with id - 1.
        return ids[uri] = (LV2_URID) uris.size();
    }

    const char* unmap (LV2_URID id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // IDs outside 1..size, including 0, give nullptr rather than indexing out of range.
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    // The handle is this object, so the UridMap must outlive every plug-in instance given the
    // feature.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::mutex mutex;
    std::vector<std::string> uris;
    std::unordered_map<std::string, LV2_URID> ids;
};

//==============================================================================
/** A worker run on the host's thread between blocks: what a plug-in
    schedules during a block is worked, and answered, before the next. */
class InlineWorker
{
public:
    // Scheduling only copies the bytes into the queue and reports success; nothing is worked until
    // runPending, so work never runs inside the plug-in's run call.
    LV2_Worker_Schedule scheduleFeature { this, [] (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
                                             auto& self = *static_cast<InlineWorker*> (h);
                                             const auto* bytes = static_cast<const uint8_t*> (data);
                                             self.jobs.emplace_back (bytes, bytes + size);
                                             return LV2_WORKER_SUCCESS;
                                         } };

    // Without a call here runPending does nothing, which is the case for plug-ins that do not
    // offer the worker interface.
    void attach (const LV2_Worker_Interface* workerInterface, LV2_Handle pluginHandle)
    {
        iface = workerInterface;
        handle = pluginHandle;
    }

    // Works queued jobs in order, then delivers every answer they produced, then calls end_run if
    // the plug-in has one; runBlock calls it once after each block.
    void runPending()
    {
        if (iface == nullptr)
            return;

        while (! jobs.empty())
        {
            // The job is moved out before work is called, so anything work schedules is appended
            // behind it and handled in the same loop.
            auto job = std::move (jobs.front());
            jobs.erase (jobs.begin());
            iface->work (handle, respond, this, (uint32_t) job.size(), job.data());
        }

        for (const auto& answer : answers)
            iface->work_response (handle, (uint32_t) answer.size(), answer.data());

        answers.clear();

        if (iface->end_run != nullptr)
            iface->end_run (handle);
    }

private:
    // Passed to work as the respond callback, with this worker as its handle; it only stores a
    // copy of the answer for runPending to deliver.
    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto& self = *static_cast<InlineWorker*> (h);
        const auto* bytes = static_cast<const uint8_t*> (data);
        self.answers.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    const LV2_Worker_Interface* iface = nullptr;
    LV2_Handle handle = nullptr;
    // Each entry owns a copy of the plug-in's bytes, so the plug-in's own buffer may be reused as
    // soon as schedule or respond returns.
    std::vector<std::vector<uint8_t>> jobs, answers;
};

//==============================================================================
/** Karplus-Strong strings: E2 plucked every two seconds, about -10 dBFS peak. */
std::vector<float> pluckedString (double rate, double seconds)
{
    const auto length = (size_t) (rate * seconds);
    // Delay-line length of one E2 period; at 48 kHz 48000 / 82.41 is about 582.45, rounded to 582
    // samples.
    const auto period = (size_t) std::lround (rate / 82.41);
    // Samples between plucks: 96000 at 48 kHz.
    const auto spacing = (size_t) (2.0 * rate);
    std::vector<float> out (length);
    std::vector<float> line (period);
    // A fixed seed, so every run and every plug-in hears exactly the same string.
    std::mt19937 generator (82);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    size_t at = 0;

    for (size_t n = 0; n < length; ++n)
    {
        // True at n = 0 as well, so the signal opens with a pluck; each pluck refills the whole
        // line with fresh noise in -0.3..0.3.
        if (n % spacing == 0)
            for (auto& v : line)
                v = noise (generator);

        const auto next = (at + 1) % period;
        const auto value = line[at];
        // Averages a sample with its neighbour and loses 0.4 % per trip round the line, which
        // dulls and fades the tone; the output is the value read before this update.
        line[at] = 0.996f * 0.5f * (line[at] + line[next]);
        out[n] = value;
        at = next;
    }

    return out;
}

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    // Converts the clock's seconds and nanoseconds into one double in seconds.
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

double rms (const float* x, size_t n)
{
    double sum = 0.0;

    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];

    // An empty buffer divides by one instead of zero and gives 0.
    return std::sqrt (sum / (double) std::max<size_t> (n, 1));
}

struct Options
{
    // Defaults below apply when the flag is absent: 64-sample blocks, 60 seconds, 48 kHz, 3
    // passes.
    std::string uri;
    int block = 64;
    double seconds = 60.0;
    double rate = 48000.0;
    int passes = 3;
    std::string fileProperty, file, readyPort;
    // Kept in command-line order; the same symbol may appear more than once, and the last one wins
    // when the ports are connected.
    std::vector<std::pair<std::string, float>> controls;
};

Options parse (int argc, char** argv)
{
    Options o;

    if (argc < 2)
        fail ("usage: lv2_timing_host URI --block N [--seconds S] [--rate R] [--passes P] [--control SYMBOL=VALUE]... [--file PROPERTY-URI FILE] [--ready PORT-SYMBOL]");

    o.uri = argv[1];

    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the argument after the flag and advances i past it, so the loop never reads a
        // value as a flag; a flag in last place fails instead.
        const auto value = [&] {
            if (i + 1 >= argc)
                fail (arg + " needs a value");
            return std::string (argv[++i]);
        };

        if (arg == "--block")
            o.block = std::stoi (value());
        else if (arg == "--seconds")
            o.seconds = std::stod (value());
        else if (arg == "--rate")
            o.rate = std::stod (value());
        else if (arg == "--passes")
            o.passes = std::stoi (value());
        else if (arg == "--control")
        {
            const auto setting = value();
            const auto equals = setting.find ('=');

            if (equals == std::string::npos)
                fail ("--control needs SYMBOL=VALUE");

            o.controls.emplace_back (setting.substr (0, equals), std::stof (setting.substr (equals + 1)));
        }
        else if (arg == "--file")
        {
            o.fileProperty = value();
            // --file consumes two arguments, the property URI and then the path.
            o.file = value();
        }
        else if (arg == "--ready")
            o.readyPort = value();
        else
            fail ("unknown argument " + arg);
    }

    // Checked only after every flag has been read, so the defaults are covered as well.
    if (o.block < 1 || o.seconds <= 0.0 || o.rate <= 0.0 || o.passes < 1)
        fail ("block, seconds, rate and passes must be positive");

    return o;
}

/** An atom port's buffer: at least what the plug-in asks for, 8-byte aligned. */
struct AtomBuffer
{
    // Rounds up to whole 8-byte words, so 100 bytes become 13 words or 104 bytes, and the storage
    // is 8-byte aligned as atoms require.
    explicit AtomBuffer (size_t bytes)
        : storage ((bytes + 7) / 8)
    {
    }

    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
    // Reports the rounded-up size, which can be a little more than was asked for.
    uint32_t capacity() const { return (uint32_t) (storage.size() * 8); }

    std::vector<uint64_t> storage;
};
} // namespace

int main (int argc, char** argv)
{
    const auto options = parse (argc, argv);

    LilvWorld* world = lilv_world_new();
    // Loads every bundle found on the LV2 search path, LV2_PATH if set.
    lilv_world_load_all (world);

    LilvNode* uri = lilv_new_uri (world, options.uri.c_str());
    // The plugin pointer belongs to the world and is not freed on its own.
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);

    if (plugin == nullptr)
        fail ("no plug-in " + options.uri + " on LV2_PATH");

    UridMap urids;
    InlineWorker worker;
    const auto atomInt = urids.map (LV2_ATOM__Int), atomFloat = urids.map (LV2_ATOM__Float);
    const auto chunkType = urids.map (LV2_ATOM__Chunk);
    // The nominal and maximum block length are both the requested size, so the plug-in is told
    // that exactly this size is the one to expect; sequenceBytes is 65536.
    const int32_t minBlock = 1, maxBlock = options.block, sequenceBytes = 1 << 16;
    const auto rate = (float) options.rate;

    // Option values point at these locals, which stay alive until main returns and so outlive the
    // instance.
    const LV2_Options_Option optionList[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceBytes },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    const LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (optionList) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature scheduleFeature { LV2_WORKER__schedule, &worker.scheduleFeature };
    // The feature list ends with nullptr, as instantiate expects.
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, &scheduleFeature, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate (plugin, options.rate, features);

    if (instance == nullptr)
        fail ("could not instantiate " + options.uri);

    LilvNode* workerInterface = lilv_new_uri (world, LV2_WORKER__interface);

    // The worker is attached only if the plug-in declares the extension; otherwise queued jobs are
    // never run.
    if (lilv_plugin_has_extension_data (plugin, workerInterface))
        worker.attach (static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface)),
                       lilv_instance_get_handle (instance));

    // Ports: audio inputs all get the string, outputs and controls their own
    // buffers, controls their defaults.
    LilvNode* audioPort = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlPort = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* cvPort = lilv_new_uri (world, LV2_CORE__CVPort);
    LilvNode* atomPort = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputPort = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* minimumSize = lilv_new_uri (world, LV2_RESIZE_PORT__minimumSize);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    // Lilv fills NaN for ports with no declared default, minimum or maximum.
    std::vector<float> defaults (numPorts), minima (numPorts), maxima (numPorts);
    lilv_plugin_get_port_ranges_float (plugin, minima.data(), maxima.data(), defaults.data());

    // Sized once and never resized, so the pointers given to connect_port stay valid.
    std::vector<float> controls (numPorts, 0.0f);
    std::vector<std::vector<float>> audioIn, audioOut, cv;
    std::vector<std::pair<uint32_t, std::vector<float>*>> inputConnections;
    std::vector<AtomBuffer> atoms;
    std::vector<uint32_t> atomInputs, atomOutputs;
    // Reserving one slot per port means emplace_back never reallocates in the loop below, which
    // would move buffers already connected to the plug-in.
    atoms.reserve (numPorts);
    audioIn.reserve (numPorts);
    audioOut.reserve (numPorts);
    cv.reserve (numPorts);
    int readyIndex = -1;
    size_t controlsSet = 0;

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool isInput = lilv_port_is_a (plugin, port, inputPort);

        if (lilv_port_is_a (plugin, port, audioPort))
        {
            auto& buffers = isInput ? audioIn : audioOut;
            buffers.emplace_back ((size_t) options.block, 0.0f);
            lilv_instance_connect_port (instance, p, buffers.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlPort))
        {
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            // Control ports with no default start at 0.
            controls[p] = std::isnan (defaults[p]) ? 0.0f : defaults[p];
            lilv_instance_connect_port (instance, p, &controls[p]);

            // Counts every --control that matches an input; control outputs with the same symbol
            // are never set or counted.
            for (const auto& [name, setting] : options.controls)
                if (isInput && name == symbol)
                {
                    controls[p] = setting;
                    ++controlsSet;
                }

            // The ready port must be a control output; an input with that symbol is not picked.
            if (! isInput && symbol == options.readyPort)
                readyIndex = (int) p;
        }
        else if (lilv_port_is_a (plugin, port, atomPort))
        {
            // An atom buffer is at least 64 KiB and grows to the port's resize-port minimum if
            // that is larger.
            size_t bytes = (size_t) sequenceBytes;

            if (LilvNodes* sizes = lilv_port_get_value (plugin, port, minimumSize))
            {
                if (lilv_nodes_size (sizes) > 0)
                    bytes = std::max (bytes, (size_t) lilv_node_as_int (lilv_nodes_get_first (sizes)));

                lilv_nodes_free (sizes);
            }

            atoms.emplace_back (bytes);
            (isInput ? atomInputs : atomOutputs).push_back ((uint32_t) atoms.size() - 1);
            lilv_instance_connect_port (instance, p, atoms.back().sequence());
        }
        else if (lilv_port_is_a (plugin, port, cvPort))
        {
            cv.emplace_back ((size_t) options.block, 0.0f);
            lilv_instance_connect_port (instance, p, cv.back().data());
        }
        else
        {
            // Port kinds the host does not know get no buffer.
            lilv_instance_connect_port (instance, p, nullptr);
        }
    }

    if (audioIn.empty() || audioOut.empty())
        fail (options.uri + " has no audio input or output");

    // If any --control matched no input, the counts differ and the run stops.
    if (controlsSet != options.controls.size())
        fail ("a --control names no control input");

    if (! options.readyPort.empty() && readyIndex < 0)
        fail ("no control output " + options.readyPort);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    // With no --file the message counts as sent already, so only empty sequences are written.
    bool fileSent = options.file.empty();

    // Before each block: inputs hold an empty sequence (or the file message,
    // once), outputs their whole capacity to write into.
    const auto prepareAtoms = [&] {
        for (const auto i : atomInputs)
        {
            auto& buffer = atoms[i];
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.sequence()), buffer.capacity());
            LV2_Atom_Forge_Frame sequenceFrame;
            // A time unit of 0 leaves the events' unit unspecified; the one event is stamped at
            // frame 0, the block's start.
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

            if (! fileSent)
            {
                LV2_Atom_Forge_Frame objectFrame;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_PATCH__Set));
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids.map (options.fileProperty.c_str()));
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
                // The path's length is given without its terminating zero.
                lv2_atom_forge_path (&forge, options.file.c_str(), (uint32_t) options.file.size());
                lv2_atom_forge_pop (&forge, &objectFrame);
            }

            lv2_atom_forge_pop (&forge, &sequenceFrame);
        }

        // Set after the first block even when the plug-in has no atom input, so the message is
        // offered only once.
        fileSent = true;

        for (const auto i : atomOutputs)
        {
            auto& buffer = atoms[i];
            // An output sequence carries the whole buffer, less the atom header, as a Chunk, which
            // tells the plug-in how much room it has to write.
            buffer.sequence()->atom.size = buffer.capacity() - (uint32_t) sizeof (LV2_Atom);
            buffer.sequence()->atom.type = chunkType;
        }
    };

    const auto signal = pluckedString (options.rate, options.seconds);
    const auto block = (size_t) options.block;

    // Every audio input gets the same samples; n is less than the block size only for the last
    // block of a pass.
    const auto runBlock = [&] (const float* in, size_t n) {
        for (auto& buffer : audioIn)
            std::copy_n (in, n, buffer.data());

        prepareAtoms();
        lilv_instance_run (instance, (uint32_t) n);
        worker.runPending();
    };

    lilv_instance_activate (instance);

    // Ready: the file loaded (at most 20 s of silence), then two seconds of
    // the string, so that every lazily built table and cache is in place.
    const std::vector<float> silence (block, 0.0f);

    if (readyIndex >= 0)
    {
        // Runs silent blocks until the ready output turns positive, giving up after 20 seconds'
        // worth, i.e. 960000 samples at 48 kHz.
        for (size_t n = 0; n < (size_t) (20.0 * options.rate) && controls[(size_t) readyIndex] <= 0.0f; n += block)
            runBlock (silence.data(), block);

        if (controls[(size_t) readyIndex] <= 0.0f)
            fail ("the plug-in's " + options.readyPort + " stayed at zero");
    }

    // Two seconds of whole blocks, fewer if the signal is shorter; at 48 kHz and 64 samples that
    // is 1500 blocks.
    for (size_t n = 0; n + block <= std::min (signal.size(), (size_t) (2.0 * options.rate)); n += block)
        runBlock (signal.data() + n, block);

    // The minimum over passes is kept, as the pass least disturbed by the rest of the machine.
    double bestProcess = std::numeric_limits<double>::infinity(), bestThread = bestProcess;
    // Overwritten each pass, so it ends holding the last pass's first output channel.
    std::vector<float> heard (signal.size());

    for (int pass = 0; pass < options.passes; ++pass)
    {
        const auto processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        // The thread clock is read inside the process clock's interval, so the thread's time is
        // bounded by the process's time for the same pass.
        const auto threadStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);

        for (size_t n = 0; n < signal.size(); n += block)
        {
            // The last block may be short: 48048 samples in 64-sample blocks give 750 full blocks
            // and one of 48.
            const auto count = std::min (block, signal.size() - n);
            runBlock (signal.data() + n, count);
            std::copy_n (audioOut.front().data(), count, heard.data() + n);
        }

        bestThread = std::min (bestThread, cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - threadStart);
        bestProcess = std::min (bestProcess, cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart);
    }

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    // Output RMS against input RMS in decibels; 0 dB means the same level, and silent output gives
    // minus infinity.
    const auto levelDb = 20.0 * std::log10 (rms (heard.data(), heard.size()) / rms (signal.data(), signal.size()));
    // Both figures are CPU seconds per second of audio, so 0.02 means fifty times faster than real
    // time.
    std::printf ("rtf %.6f thread_rtf %.6f level_db %.1f\n", bestProcess / options.seconds, bestThread / options.seconds, levelDb);

    // Every node made with lilv_new_uri is freed before the world that made them.
    for (auto* node : { uri, workerInterface, audioPort, controlPort, cvPort, atomPort, inputPort, minimumSize })
        lilv_node_free (node);

    lilv_world_free (world);
    return 0;
}
