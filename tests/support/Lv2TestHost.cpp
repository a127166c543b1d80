/*
 * A minimal LV2 host on lilv for tests. Host loads one bundle and reads each patch:writable
 * parameter's default, range and value-sorted scale points. It also builds the feature list (URID
 * map and unmap, buffer-size options, bounded block length) that every instance and state call
 * shares, and keeps the URID table in which URID n is uris[n - 1]. Instance connects a buffer to
 * every port, forges patch:Set objects into atom inputs before each block, and parses patch:Set
 * objects from atom outputs into URI-to-value maps. Saving and restoring state go through lilv,
 * with control-port values exchanged by two static callbacks keyed by port symbol.
 */
#include "Lv2TestHost.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <stdexcept>

namespace Lv2TestHost
{
namespace
{
// These are the predicates for a scale point's numeric value and its label, read by floatOf and
// textOf below.
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

/** A node lilv hands over, freed with it. */
struct Node
{
    // Copying is deleted so each node is freed exactly once, when its holder leaves scope.
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
};

// Integer literals are accepted as well as floats, so a .ttl value written as 1 still reads as
// 1.0f. A missing or non-numeric value throws, which aborts Host construction.
float floatOf (LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    const Node p { lilv_new_uri (world, predicate) };
    const Node value { lilv_world_get (world, subject, p.node, nullptr) };

    if (value.node == nullptr || ! (lilv_node_is_float (value.node) || lilv_node_is_int (value.node)))
        throw std::runtime_error (std::string ("no number for ") + predicate + " of " + lilv_node_as_string (subject));

    return lilv_node_as_float (value.node);
}

// Unlike floatOf, a missing label yields an empty string instead of throwing.
std::string textOf (LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    const Node p { lilv_new_uri (world, predicate) };
    const Node value { lilv_world_get (world, subject, p.node, nullptr) };
    return value.node != nullptr ? lilv_node_as_string (value.node) : std::string();
}
} // namespace

//==============================================================================
Host::Host (const std::string& bundleFolder, const std::string& pluginUri)
    : world (lilv_world_new())
{
    const auto bundleUri = lilv_new_file_uri (world, nullptr, (bundleFolder + "/").c_str());
    lilv_world_load_bundle (world, bundleUri);
    lilv_node_free (bundleUri);

    const Node uri { lilv_new_uri (world, pluginUri.c_str()) };
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri.node);

    // Throwing here means no Host exists without a plug-in, so later members can use `plugin`
    // unchecked.
    if (plugin == nullptr)
        throw std::runtime_error ("the bundle " + bundleFolder + " has no plug-in " + pluginUri);

    // Loads the plug-in's own data (dsp.ttl) into the world.
    lilv_plugin_get_num_ports (plugin);

    const Node writable { lilv_new_uri (world, LV2_PATCH__writable) };
    const Node scalePoint { lilv_new_uri (world, LV2_CORE__scalePoint) };
    // The objects of the plug-in's patch:writable triples are its parameters, kept in the order
    // lilv yields them.
    auto* declared = lilv_world_find_nodes (world, uri.node, writable.node, nullptr);

    LILV_FOREACH (nodes, i, declared)
    {
        const auto* node = lilv_nodes_get (declared, i);
        Parameter parameter;
        parameter.uri = lilv_node_as_uri (node);
        parameter.defaultValue = floatOf (world, node, LV2_CORE__default);
        parameter.minimum = floatOf (world, node, LV2_CORE__minimum);
        parameter.maximum = floatOf (world, node, LV2_CORE__maximum);

        auto* points = lilv_world_find_nodes (world, node, scalePoint.node, nullptr);

        LILV_FOREACH (nodes, j, points)
        {
            const auto* point = lilv_nodes_get (points, j);
            parameter.scalePoints.push_back ({ textOf (world, point, rdfsLabel), floatOf (world, point, rdfValue) });
        }

        lilv_nodes_free (points);
        // Sorting by value gives the menu entries a fixed order, so entry n means the same point
        // on every run. std::sort is not stable, so points with equal values keep no set order.
        std::sort (parameter.scalePoints.begin(), parameter.scalePoints.end(),
                   [] (const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
        parameters.push_back (std::move (parameter));
    }

    lilv_nodes_free (declared);

    const auto intType = map (LV2_ATOM__Int);
    // Each option points at a Host member, so the values live as long as Host. The all-zero entry
    // terminates the options array.
    options = { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
                { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
                { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

    // The map and unmap features carry this Host as their handle. The options feature points into
    // `options`, so that vector must not be refilled after this point.
    featureStorage = { { LV2_URID__map, &mapFeatureData },
                       { LV2_URID__unmap, &unmapFeatureData },
                       { LV2_OPTIONS__options, options.data() },
                       { LV2_BUF_SIZE__boundedBlockLength, nullptr } };

    for (auto& feature : featureStorage)
        features.push_back (&feature);

    // The trailing null terminates the feature array that lilv and the plug-in walk.
    features.push_back (nullptr);
}

Host::~Host() { lilv_world_free (world); }

std::unique_ptr<Instance> Host::instantiate()
{
    // Every instance gets the same sample rate and the same feature array.
    auto* instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

    if (instance == nullptr)
        throw std::runtime_error ("the plug-in refused to instantiate");

    return std::make_unique<Instance> (*this, instance);
}

std::string Host::stateToText (const LilvState& state)
{
    auto* text = lilv_state_to_string (world, &mapFeatureData, &unmapFeatureData, &state, "urn:halvorn:test:state", nullptr);
    // A null result from lilv becomes an empty string, which the callers check.
    std::string result (text != nullptr ? text : "");
    lilv_free (text);
    return result;
}

LilvState* Host::stateFromText (const std::string& text)
{
    // Callers free the returned state with lilv_state_free; a null result means the text did not
    // parse.
    return lilv_state_new_from_string (world, &mapFeatureData, text.c_str());
}

LV2_URID Host::map (const std::string& uri)
{
    // For example, the first URI mapped gets 1 and the second gets 2; mapping the first again
    // finds index 0 and returns 1. URID 0 is never issued.
    const auto found = std::find (uris.begin(), uris.end(), uri);

    if (found != uris.end())
        return (LV2_URID) (found - uris.begin()) + 1;

    uris.push_back (uri);
    return (LV2_URID) uris.size();
}

std::string Host::unmap (LV2_URID urid) const
{
    // Zero and any number past the table give an empty string.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1] : std::string();
}

LV2_URID Host::mapCallback (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<Host*> (handle)->map (uri);
}

const char* Host::unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    const auto& uris = static_cast<Host*> (handle)->uris;
    // This uses the same bounds as unmap, but an unknown URID gives null instead of an empty
    // string.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

//==============================================================================
Instance::Instance (Host& hostToUse, LilvInstance* instanceToRun)
    : host (hostToUse), instance (instanceToRun)
{
    auto* world = host.world;
    const Node audio { lilv_new_uri (world, LV2_CORE__AudioPort) };
    const Node control { lilv_new_uri (world, LV2_CORE__ControlPort) };
    const Node atom { lilv_new_uri (world, LV2_ATOM__AtomPort) };
    const Node input { lilv_new_uri (world, LV2_CORE__InputPort) };

    // The vector is sized once, before any port is connected. Port buffers are connected by
    // address, so the elements must not move afterwards. ports[index] matches the plug-in's own
    // port numbering.
    const auto numPorts = lilv_plugin_get_num_ports (host.plugin);
    ports.resize (numPorts);

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (host.plugin, index);
        auto& p = ports[index];
        p.symbol = lilv_node_as_string (lilv_port_get_symbol (host.plugin, port));
        // Whether a port is an input matters only for atom ports, where it picks the direction.
        const auto isInput = lilv_port_is_a (host.plugin, port, input.node);

        if (lilv_port_is_a (host.plugin, port, audio.node))
        {
            p.kind = Port::Kind::audio;
            // Audio buffers hold blockSize zeros and nothing writes to them, so every block is
            // silence.
            p.samples.assign (Host::blockSize, 0.0f);
            lilv_instance_connect_port (instance, index, p.samples.data());
        }
        else if (lilv_port_is_a (host.plugin, port, control.node))
        {
            p.kind = Port::Kind::control;
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (host.plugin, port, &defaultValue, nullptr, nullptr);
            // A control port starts at its declared default, or at 0 when it has none.
            p.control = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            lilv_instance_connect_port (instance, index, &p.control);
        }
        else if (lilv_port_is_a (host.plugin, port, atom.node))
        {
            p.kind = isInput ? Port::Kind::atomIn : Port::Kind::atomOut;
            // Storage is counted in LV2_Atom_Sequence units to keep atom alignment. With the
            // 16-byte sequence header, 65536 / 16 gives 4096 elements.
            p.storage.resize (Host::atomBufferBytes / sizeof (LV2_Atom_Sequence));
            lilv_instance_connect_port (instance, index, p.storage.data());
        }
        else
        {
            // An unknown port kind throws, so the plug-in never runs with an unconnected port.
            throw std::runtime_error ("port " + p.symbol + " is of a kind this host does not know");
        }
    }

    // The instance is activated once here and deactivated in the destructor.
    lilv_instance_activate (instance);
}

Instance::~Instance()
{
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

Values Instance::run (const Values& valuesToSend)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &host.mapFeatureData);
    const auto set = host.map (LV2_PATCH__Set);
    const auto property = host.map (LV2_PATCH__property);
    const auto value = host.map (LV2_PATCH__value);
    // The room left for events excludes the sequence header: 65536 - 16 = 65520 bytes.
    const auto capacity = (uint32_t) (Host::atomBufferBytes - sizeof (LV2_Atom_Sequence));

    for (auto& port : ports)
    {
        if (port.kind == Port::Kind::atomIn)
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (port.storage.data()), capacity);
            LV2_Atom_Forge_Frame sequenceFrame;
            // Each atom input gets the same events. An empty map still writes an empty sequence,
            // which clears the previous block's events.
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

            for (const auto& [uri, v] : valuesToSend)
            {
                LV2_Atom_Forge_Frame objectFrame;
                // Every message is stamped at frame 0, so the plug-in sees it before the block.
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &objectFrame, 0, set);
                lv2_atom_forge_key (&forge, property);
                // The property is the parameter URI mapped through this host's table, so unmap can
                // read it back the same way.
                lv2_atom_forge_urid (&forge, host.map (uri));
                lv2_atom_forge_key (&forge, value);
                lv2_atom_forge_float (&forge, v);
                lv2_atom_forge_pop (&forge, &objectFrame);
            }

            lv2_atom_forge_pop (&forge, &sequenceFrame);
        }
        else if (port.kind == Port::Kind::atomOut)
        {
            // An output sequence's size tells the plug-in how much room it has.
            sequence (port).atom.type = host.map (LV2_ATOM__Chunk);
            sequence (port).atom.size = capacity;
        }
    }

    // The output sequences are read only after the block has run.
    lilv_instance_run (instance, Host::blockSize);

    Values received;
    const auto object = host.map (LV2_ATOM__Object);
    const auto floatType = host.map (LV2_ATOM__Float);
    const auto uridType = host.map (LV2_ATOM__URID);

    for (auto& port : ports)
    {
        if (port.kind != Port::Kind::atomOut)
            continue;

        // Events other than patch:Set objects carrying a URID property and a float value are
        // skipped.
        LV2_ATOM_SEQUENCE_FOREACH (&sequence (port), event)
        {
            if (event->body.type != object)
                continue;

            const auto* message = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

            if (message->body.otype != set)
                continue;

            const LV2_Atom* key = nullptr;
            const LV2_Atom* number = nullptr;
            lv2_atom_object_get (message, property, &key, value, &number, 0);

            // A URI sent twice keeps its later value, since the map entry is overwritten. For
            // example, 0.2 then 0.7 yields 0.7.
            if (key != nullptr && key->type == uridType && number != nullptr && number->type == floatType)
                received[host.unmap (reinterpret_cast<const LV2_Atom_URID*> (key)->body)] = reinterpret_cast<const LV2_Atom_Float*> (number)->body;
        }
    }

    return received;
}

LilvState* Instance::saveState()
{
    // Only control-port values come from the host, through portValue. The plug-in adds its own
    // properties through its state interface, saved as plain and portable data.
    return lilv_state_new_from_instance (host.plugin, instance, &host.mapFeatureData, nullptr, nullptr, nullptr, nullptr,
                                         portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                         host.features.data());
}

void Instance::restoreState (const LilvState& state)
{
    // lilv passes each saved port value to setPortValue, which writes it into the matching control
    // buffer.
    lilv_state_restore (&state, instance, setPortValue, this, 0, host.features.data());
}

const void* Instance::portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
{
    auto& instance = *static_cast<Instance*> (self);

    for (auto& port : instance.ports)
    {
        // Matching is by symbol among control ports only; audio and atom ports never supply a
        // value.
        if (port.kind == Port::Kind::control && port.symbol == symbol)
        {
            *size = sizeof (float);
            *type = instance.host.map (LV2_ATOM__Float);
            return &port.control;
        }
    }

    *size = *type = 0;
    // A zero size and type with a null pointer tell lilv this port has nothing to save.
    return nullptr;
}

void Instance::setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
{
    auto& instance = *static_cast<Instance*> (self);

    // Any value that is not a 32-bit float atom is ignored, and the port keeps its current value.
    if (size != sizeof (float) || type != instance.host.map (LV2_ATOM__Float))
        return;

    for (auto& port : instance.ports)
        if (port.kind == Port::Kind::control && port.symbol == symbol)
            port.control = *static_cast<const float*> (value);
}
} // namespace Lv2TestHost
