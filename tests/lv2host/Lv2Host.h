#pragma once

// A small LV2 host on lilv, the host library jalv and Qtractor are built on: one plug-in instance with every port
// connected, run block by block with the events a host would send, as those hosts run it; its state saved and
// restored through the plug-in's state interface as a host keeps it in a session.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zemdo::velkor::testing
{

/** The URID map a host provides: every URI gets the next number, for the life of the host. */
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto [at, added] = ids.try_emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return at->second;
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle self, const char* uri) {
                              return static_cast<UridMap*> (self)->map (uri);
                          } };

private:
    std::map<std::string, LV2_URID> ids;
};

/** One plug-in instance with every port connected, run block by block with the events a host would send. */
class Lv2Host
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr std::int32_t blockSize = 256;
    static constexpr std::size_t atomCapacity = 16384;

    Lv2Host (const char* bundleDir, const char* pluginUri)
    {
        world.reset (lilv_world_new());
        auto* bundle = lilv_new_file_uri (world.get(), nullptr, (std::string (bundleDir) + "/").c_str());
        lilv_world_load_bundle (world.get(), bundle);
        lilv_node_free (bundle);

        auto* uri = lilv_new_uri (world.get(), pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri);
        lilv_node_free (uri);
        if (plugin == nullptr)
            return;

        const std::int32_t maxBlock = blockSize;
        options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (maxBlock),
                      urids.map (LV2_ATOM__Int), &maxBlockStorage },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        maxBlockStorage = maxBlock;
        mapFeature = { LV2_URID__map, &urids.feature };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        features = { &mapFeature, &boundedFeature, &optionsFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;
        connectPorts();
        lilv_instance_activate (instance);
    }

    ~Lv2Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ready() const { return instance != nullptr; }

    /** The parameters the bundle describes (patch:writable), with the default it gives each. */
    std::map<std::string, float> describedDefaults() const
    {
        std::map<std::string, float> result;
        auto* writable = lilv_new_uri (world.get(), LV2_PATCH__writable);
        auto* defaultValue = lilv_new_uri (world.get(), LV2_CORE__default);
        auto* parameters = lilv_world_find_nodes (world.get(), lilv_plugin_get_uri (plugin), writable, nullptr);
        LILV_FOREACH (nodes, i, parameters)
        {
            const auto* parameter = lilv_nodes_get (parameters, i);
            auto* value = lilv_world_get (world.get(), parameter, defaultValue, nullptr);
            result[lilv_node_as_uri (parameter)] = value != nullptr ? lilv_node_as_float (value) : NAN;
            lilv_node_free (value);
        }
        lilv_nodes_free (parameters);
        lilv_node_free (defaultValue);
        lilv_node_free (writable);
        return result;
    }

    /** Queues a patch:Get for the next block. */
    void sendGet()
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Get));
        lv2_atom_forge_pop (&forge, &frame);
    }

    LV2_Handle handle() const { return lilv_instance_get_handle (instance); }
    const LilvPlugin* getPlugin() const { return plugin; }
    LilvWorld* getWorld() const { return world.get(); }
    LV2_URID_Map* getUridMap() { return &urids.feature; }

    /** The audio the next block reads (input ports) and the last block wrote (output ports), in port order. */
    std::vector<std::vector<float>*> audioInputs() { return audioPorts (true); }
    std::vector<std::vector<float>*> audioOutputs() { return audioPorts (false); }

    /** One value of the plug-in's state, as the host keeps it. */
    struct StateValue
    {
        LV2_URID key;
        std::string bytes;
        LV2_URID type;
        std::uint32_t flags;
    };

    /** The plug-in's state, through its state interface, as a host saves it into a session. */
    std::vector<StateValue> saveState()
    {
        std::vector<StateValue> values;
        const auto* state = stateInterface();
        if (state == nullptr)
            return values;
        const auto store = [] (LV2_State_Handle to, std::uint32_t key, const void* value, std::size_t size,
                               std::uint32_t type, std::uint32_t flags) {
            static_cast<std::vector<StateValue>*> (to)->push_back (
                { key, std::string (static_cast<const char*> (value), size), type, flags });
            return LV2_STATE_SUCCESS;
        };
        state->save (handle(), store, &values, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        return values;
    }

    /** Restores a state saved by saveState (changed or not), as a host does when it opens a session. */
    bool restoreState (const std::vector<StateValue>& values)
    {
        const auto* state = stateInterface();
        if (state == nullptr)
            return false;
        const auto retrieve = [] (LV2_State_Handle from, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                                  std::uint32_t* flags) -> const void* {
            for (const auto& value : *static_cast<const std::vector<StateValue>*> (from))
                if (value.key == key)
                {
                    *size = value.bytes.size();
                    *type = value.type;
                    *flags = value.flags;
                    return value.bytes.data();
                }
            return nullptr;
        };
        return state->restore (handle(), retrieve, const_cast<std::vector<StateValue>*> (&values), 0, features.data())
            == LV2_STATE_SUCCESS;
    }

    /** Queues an object atom of the given type (atom:Object, atom:Blank or atom:Resource) whose size claims
        bodySize bytes of a patch:Get's body. What the atom does not claim of that body follows it anyway: in the
        padding before the next event, or past the sequence's end. A plug-in that reads a short atom's body past
        its size finds a patch:Get there. */
    void sendObject (const char* objectType, std::uint32_t bodySize)
    {
        const LV2_Atom_Object_Body get { 0, urids.map (LV2_PATCH__Get) };
        const auto claimed = std::min<std::uint32_t> (bodySize, sizeof (get));
        const auto* rest = reinterpret_cast<const std::uint8_t*> (&get) + claimed;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_atom (&forge, bodySize, urids.map (objectType));
        lv2_atom_forge_raw (&forge, &get, claimed);
        if (claimed % 8 != 0)
            lv2_atom_forge_raw (&forge, rest, sizeof (get) - claimed);
        else
            std::memcpy (reinterpret_cast<std::uint8_t*> (input_.data()) + forge.offset, rest, sizeof (get) - claimed);
    }

    /** Queues a patch:Set of one parameter for the next block. */
    void sendSet (const std::string& parameter, float value)
    {
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (parameter.c_str()));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &frame);
    }

    /** Runs one block of silence with the queued events; returns the parameter values the plug-in sent. */
    std::map<std::string, float> run()
    {
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        out->atom.size = static_cast<std::uint32_t> (atomCapacity - sizeof (LV2_Atom));
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        lilv_instance_run (instance, blockSize);
        startInput();

        std::map<std::string, float> sent;
        const auto set = urids.map (LV2_PATCH__Set);
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != urids.map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != set)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value),
                                 &value, 0);
            if (property == nullptr || value == nullptr || value->type != urids.map (LV2_ATOM__Float))
            {
                ADD_FAILURE() << "a patch:Set without a property or a float value";
                continue;
            }
            sent[unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body)] =
                reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
        return sent;
    }

private:
    struct WorldDeleter
    {
        void operator() (LilvWorld* w) const { lilv_world_free (w); }
    };

    std::string unmap (LV2_URID id)
    {
        // Only the parameters' URIs are asked back; the host maps each the first time it meets it.
        for (const auto& [uri, value] : describedDefaults())
            if (urids.map (uri.c_str()) == id)
                return uri;
        return "urid " + std::to_string (id);
    }

    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }

    std::vector<std::vector<float>*> audioPorts (bool inputs)
    {
        std::vector<std::vector<float>*> ports;
        for (std::size_t i = 0; i < audio.size(); ++i)
            if (audioIsInput[i] == inputs)
                ports.push_back (&audio[i]);
        return ports;
    }

    void connectPorts()
    {
        auto* audioClass = lilv_new_uri (world.get(), LV2_CORE__AudioPort);
        auto* atomClass = lilv_new_uri (world.get(), LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world.get(), LV2_CORE__InputPort);
        const auto ports = lilv_plugin_get_num_ports (plugin);
        controls.assign (ports, 0.0f);
        std::vector<float> defaults (ports, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        for (std::uint32_t index = 0; index < ports; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const bool input = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                audio.emplace_back (blockSize, 0.0f);
                audioIsInput.push_back (input);
                lilv_instance_connect_port (instance, index, audio.back().data());
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
                lilv_instance_connect_port (instance, index, input ? input_.data() : output.data());
            else
            {
                // Control ports (enabled, free-wheeling, latency) start at their defaults: the plug-in plays.
                controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
        }
        lilv_node_free (inputClass);
        lilv_node_free (atomClass);
        lilv_node_free (audioClass);
        lv2_atom_forge_init (&forge, &urids.feature);
        startInput();
    }

    void startInput()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (input_.data()), atomCapacity);
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    }

    std::unique_ptr<LilvWorld, WorldDeleter> world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    std::int32_t maxBlockStorage = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, boundedFeature {}, optionsFeature {};
    std::vector<const LV2_Feature*> features;
    std::vector<std::vector<float>> audio; // the ports point into the inner buffers, which stay put as it grows
    std::vector<bool> audioIsInput;
    std::vector<float> controls;
    std::vector<std::uint64_t> input_ = std::vector<std::uint64_t> (atomCapacity / 8); // atoms are 64-bit aligned
    std::vector<std::uint64_t> output = std::vector<std::uint64_t> (atomCapacity / 8);
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
};

} // namespace zemdo::velkor::testing
