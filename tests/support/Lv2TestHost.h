#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

/*  A small LV2 host on lilv, as hosts load a product's bundle: the plug-in's
    parameters as its .ttl files declare them, instances that run blocks of
    silence, parameter values sent as patch:Set and read back from what the
    plug-in sends, and state saved, written to text and restored as a host does
    with a session. No JUCE: the plug-in brings its own.
*/
namespace Lv2TestHost
{
struct ScalePoint
{
    std::string label;
    float value = 0.0f;
};

/** A parameter as the plug-in's .ttl declares it (patch:writable). */
struct Parameter
{
    std::string uri;
    float defaultValue = 0.0f, minimum = 0.0f, maximum = 0.0f;
    std::vector<ScalePoint> scalePoints;
};

/** Parameter URI -> value. */
using Values = std::map<std::string, float>;

class Instance;

/** The lilv world with one bundle loaded, and the host's URID map. */
class Host
{
public:
    Host (const std::string& bundleFolder, const std::string& pluginUri);
    ~Host();

    const std::vector<Parameter>& getParameters() const { return parameters; }

    std::unique_ptr<Instance> instantiate();

    /** The state as text (the form a host writes into a session) and back. */
    std::string stateToText (const LilvState& state);
    LilvState* stateFromText (const std::string& text);

    LV2_URID map (const std::string& uri);
    std::string unmap (LV2_URID urid) const;

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;
    static constexpr int atomBufferBytes = 1 << 16;

private:
    friend class Instance;

    static LV2_URID mapCallback (LV2_URID_Map_Handle, const char* uri);
    static const char* unmapCallback (LV2_URID_Unmap_Handle, LV2_URID urid);

    std::vector<std::string> uris; // URID n is uris[n - 1]
    LV2_URID_Map mapFeatureData { this, mapCallback };
    LV2_URID_Unmap unmapFeatureData { this, unmapCallback };
    int32_t maxBlock = blockSize, minBlock = 1, sequenceSize = atomBufferBytes;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStorage;
    std::vector<const LV2_Feature*> features;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::vector<Parameter> parameters;
};

/** One instance of the plug-in, with a buffer for each of its ports. */
class Instance
{
public:
    Instance (Host& host, LilvInstance* instance);
    ~Instance();

    /** Runs one block of silence with these parameter values sent first, and
        returns the values the plug-in sent in it (the last one of each). */
    Values run (const Values& valuesToSend = {});

    LilvState* saveState();
    void restoreState (const LilvState& state);

private:
    struct Port
    {
        enum class Kind
        {
            audio,
            control,
            atomIn,
            atomOut
        } kind;
        std::string symbol;
        std::vector<float> samples;             // audio ports
        float control = 0.0f;                   // control ports
        std::vector<LV2_Atom_Sequence> storage; // atom ports, aligned as atoms must be
    };

    LV2_Atom_Sequence& sequence (Port& port) { return port.storage.front(); }
    static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type);
    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);

    Host& host;
    LilvInstance* instance;
    std::vector<Port> ports;
};
} // namespace Lv2TestHost
