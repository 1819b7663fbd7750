// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 bundles run by lilv, the host library jalv and Qtractor are built on, as those hosts run them: a
// host that shows generic controls asks for every property with patch:Get and shows whatever comes back, so
// an instance must answer with every parameter's current value, untouched ones included.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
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

constexpr double sampleRate = 48000.0;
constexpr std::int32_t blockSize = 256;
constexpr std::size_t atomCapacity = 16384;

/** One plug-in instance with every port connected, run block by block with the events a host would send. */
class Lv2Host
{
public:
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
    std::vector<std::vector<float>> audio;
    std::vector<float> controls;
    std::vector<std::uint64_t> input_ = std::vector<std::uint64_t> (atomCapacity / 8); // atoms are 64-bit aligned
    std::vector<std::uint64_t> output = std::vector<std::uint64_t> (atomCapacity / 8);
    LV2_Atom_Forge forge {};
    LV2_Atom_Forge_Frame sequenceFrame {};
};

struct PluginCase
{
    const char* name;
    const char* bundle;
    const char* uri;
    const char* drive; // a parameter the test moves
};

class PatchGet : public ::testing::TestWithParam<PluginCase>
{
};

TEST_P (PatchGet, IsAnsweredWithTheCurrentValueOfEveryParameter)
{
    const auto& c = GetParam();
    Lv2Host host (c.bundle, c.uri);
    ASSERT_TRUE (host.ready()) << c.bundle << " does not instantiate under lilv";
    const auto defaults = host.describedDefaults();
    ASSERT_GE (defaults.size(), 3u);

    host.run(); // whatever a fresh instance announces by itself
    EXPECT_TRUE (host.run().empty()) << "the plug-in sends values nobody asked for, so the answer proves nothing";

    host.sendGet();
    const auto answer = host.run();
    EXPECT_EQ (answer.size(), defaults.size());
    for (const auto& [parameter, value] : defaults)
    {
        ASSERT_EQ (answer.count (parameter), 1u) << parameter << " is missing from the answer";
        EXPECT_NEAR (answer.at (parameter), value, 1e-4) << parameter;
    }

    // Asked again after the host moved a parameter: the value now, not the default.
    const auto drive = std::string (c.uri) + ":" + c.drive;
    ASSERT_EQ (defaults.count (drive), 1u) << drive;
    host.sendSet (drive, 6.0f);
    host.run();
    host.sendGet();
    const auto second = host.run();
    ASSERT_EQ (second.count (drive), 1u);
    EXPECT_NEAR (second.at (drive), 6.0f, 1e-4);
    EXPECT_EQ (second.size(), defaults.size());
}

// A patch:Get comes as any of the three forms of an object (hosts written before LV2 1.8 send atom:Blank or
// atom:Resource); an object too short to hold a type is no request, whatever bytes follow it in the host's buffer.
TEST_P (PatchGet, IsRecognisedInEveryFormOfObjectAndNeverReadPastTheAtom)
{
    const auto& c = GetParam();
    Lv2Host host (c.bundle, c.uri);
    ASSERT_TRUE (host.ready()) << c.bundle << " does not instantiate under lilv";
    const auto parameters = host.describedDefaults().size();
    host.run();

    struct Case
    {
        const char* what;
        const char* type;
        std::uint32_t bodySize;
        bool answered;
    };
    const Case cases[] = {
        { "atom:Object", LV2_ATOM__Object, sizeof (LV2_Atom_Object_Body), true },
        { "atom:Blank", LV2_ATOM__Blank, sizeof (LV2_Atom_Object_Body), true },
        { "atom:Resource", LV2_ATOM__Resource, sizeof (LV2_Atom_Object_Body), true },
        { "an empty atom:Object", LV2_ATOM__Object, 0, false },
        { "an atom:Blank that ends before its type", LV2_ATOM__Blank, 4, false },
    };
    for (const auto& k : cases)
    {
        host.sendObject (k.type, k.bodySize);
        EXPECT_EQ (host.run().size(), k.answered ? parameters : 0u) << k.what;
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, PatchGet,
                          ::testing::Values (PluginCase { "Channel", VELKOR_CHANNEL_BUNDLE_LV2, VELKOR_CHANNEL_LV2_URI,
                                                          "drive" },
                                             PluginCase { "Bus", VELKOR_BUS_BUNDLE_LV2, VELKOR_BUS_LV2_URI, "drive" }),
                          [] (const auto& test) { return std::string (test.param.name); });

} // namespace
