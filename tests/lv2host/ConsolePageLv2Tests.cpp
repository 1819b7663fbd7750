// SPDX-License-Identifier: GPL-3.0-or-later
// The bus editor's console page under lilv, as jalv and Qtractor show an LV2 plug-in's own editor: the editor in a
// window of the host's, fed by the host's idle calls. Four LV2 channel instances in the same process play tones at
// known levels; the bridge, opened with a click on its button and read back from the screen, shows each at its
// level relative to the operating level, and a channel moved to another console leaves it.

#include "plugin/MeterBridgeGeometry.h"
#include "tests/lv2host/Lv2Host.h"
#include "tests/support/BareDisplay.h"
#include "tests/support/MeterBridgeOnScreen.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <functional>
#include <thread>

namespace zemdo::velkor::testing
{
namespace
{

    // JUCE keeps a plug-in's state in an LV2 session as text in its own base64: the byte count, a dot, then six
    // bits a character from this alphabet, the lowest bits first.
    const std::string juceBase64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    std::string decodeJuceBase64 (const std::string& text)
    {
        const auto dot = text.find ('.');
        std::string bytes (static_cast<std::size_t> (std::stoul (text.substr (0, dot))), '\0');
        for (std::size_t i = dot + 1, bit = 0; i < text.size() && text[i] != '\0'; ++i, bit += 6)
        {
            const auto value = juceBase64.find (text[i]);
            for (std::size_t b = 0; b < 6 && value != std::string::npos; ++b)
                if ((value >> b & 1) != 0 && (bit + b) / 8 < bytes.size())
                    bytes[(bit + b) / 8] = static_cast<char> (bytes[(bit + b) / 8] | 1 << ((bit + b) % 8));
        }
        return bytes;
    }

    std::string encodeJuceBase64 (const std::string& bytes)
    {
        std::string text = std::to_string (bytes.size()) + ".";
        for (std::size_t bit = 0; bit < bytes.size() * 8; bit += 6)
        {
            std::size_t value = 0;
            for (std::size_t b = 0; b < 6 && (bit + b) / 8 < bytes.size(); ++b)
                value |=
                    static_cast<std::size_t> (static_cast<unsigned char> (bytes[(bit + b) / 8]) >> ((bit + b) % 8) & 1)
                    << b;
            text += juceBase64[value];
        }
        return text;
    }

    /** The document's attribute set to a value (the document is JUCE's XML in binary: a magic number, the text's
        length and the text). */
    std::string withAttribute (std::string blob, const std::string& name, const std::string& value)
    {
        std::string text = blob.substr (8, blob.find ('\0', 8) - 8);
        const auto at = text.find (" " + name + "=\"");
        EXPECT_NE (at, std::string::npos) << name << " not in " << text;
        const auto start = at + name.size() + 3;
        text.replace (start, text.find ('"', start) - start, value);
        const auto length = static_cast<std::uint32_t> (text.size());
        for (int i = 0; i < 4; ++i)
            blob[static_cast<std::size_t> (4 + i)] = static_cast<char> (length >> (8 * i) & 0xff);
        return blob.substr (0, 8) + text + '\0';
    }

    /** Puts an instance on a console and number as opening a session does: its saved state, changed, restored. */
    void restoreMembership (Lv2Host& host, const std::string& consoleId, int number)
    {
        auto state = host.saveState();
        ASSERT_EQ (state.size(), 1u) << "one text holding the plug-in's document";
        auto blob = decodeJuceBase64 (state[0].bytes);
        blob = withAttribute (withAttribute (blob, "consoleId", consoleId), "logicalId", std::to_string (number));
        state[0].bytes = encodeJuceBase64 (blob) + '\0';
        ASSERT_TRUE (host.restoreState (state));
    }

    /** The plug-in's own editor (its LV2 UI, in the same binary) in a top-level window of the host's, which feeds it
        idle calls, as jalv does. */
    class Lv2Editor
    {
    public:
        Lv2Editor (Lv2Host& host, int width, int height) : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, static_cast<unsigned> (width),
                                          static_cast<unsigned> (height), 0, 0, 0);
            XMapWindow (display, window);
            XSync (display, False);

            auto* uis = lilv_plugin_get_uis (host.getPlugin());
            const LilvUI* ui = nullptr;
            LILV_FOREACH (uis, i, uis)
            ui = lilv_uis_get (uis, i);
            if (ui == nullptr)
                return;
            char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
            char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
            library = dlopen (binary, RTLD_NOW);
            const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
            const std::string pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (host.getPlugin()));
            lilv_uis_free (uis);

            using Entry = const LV2UI_Descriptor* (*) (std::uint32_t);
            auto entry = library != nullptr ? reinterpret_cast<Entry> (dlsym (library, "lv2ui_descriptor")) : nullptr;
            for (std::uint32_t i = 0; entry != nullptr && (descriptor = entry (i)) != nullptr; ++i)
                if (uiUri == descriptor->URI)
                    break;
            if (descriptor != nullptr)
            {
                mapFeature = { LV2_URID__map, host.getUridMap() };
                parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (window) };
                instanceFeature = { LV2_INSTANCE_ACCESS_URI, host.handle() };
                const LV2_Feature* features[] = { &mapFeature, &parentFeature, &instanceFeature, nullptr };
                LV2UI_Widget widget = nullptr;
                handle = descriptor->instantiate (
                    descriptor, pluginUri.c_str(), bundle,
                    [] (LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {}, this, &widget,
                    features);
            }
            lilv_free (binary);
            lilv_free (bundle);
            if (handle == nullptr)
                return;
            idleInterface =
                static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
            if (const auto* resize = static_cast<const LV2UI_Resize*> (descriptor->extension_data (LV2_UI__resize)))
                resize->ui_resize (handle, width, height); // a host sizes the editor to its window
        }

        ~Lv2Editor()
        {
            if (handle != nullptr)
                descriptor->cleanup (handle);
            if (library != nullptr)
                dlclose (library);
            if (display != nullptr)
            {
                XDestroyWindow (display, window);
                XCloseDisplay (display);
            }
        }

        Lv2Editor (const Lv2Editor&) = delete;
        Lv2Editor& operator= (const Lv2Editor&) = delete;

        bool ready() const { return handle != nullptr && idleInterface != nullptr; }
        void* windowHandle() const { return reinterpret_cast<void*> (window); }

        /** The host's idle calls for a while: the editor's timer, its drawing and its input run in them. */
        void idleFor (std::chrono::milliseconds time)
        {
            const auto end = std::chrono::steady_clock::now() + time;
            while (std::chrono::steady_clock::now() < end)
            {
                idleInterface->idle (handle);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }

    private:
        Display* display;
        Window window = 0;
        void* library = nullptr; // a reference of the editor's own to the binary, which the instance has loaded
        const LV2UI_Descriptor* descriptor = nullptr;
        LV2UI_Handle handle = nullptr;
        const LV2UI_Idle_Interface* idleInterface = nullptr;
        LV2_Feature mapFeature {}, parentFeature {}, instanceFeature {};
    };

    TEST (ConsolePageLv2, ShowsEachChannelAtItsLevelAndNoChannelOfAnotherConsole)
    {
        ASSERT_TRUE (prepareBareDisplayForWindows()) << "needs a display (the test command runs these under Xvfb)";
        constexpr int width = 1520, height = 880; // the largest editor: a tenth of a dB a row

        const std::pair<int, double> tones[] = { { 1, -18.0 }, { 2, -30.0 }, { 3, -8.0 }, { 4, -24.0 } };
        std::vector<std::unique_ptr<Lv2Host>> channels;
        std::vector<float> expectedDb;
        for (const auto& [number, dbfs] : tones)
        {
            channels.push_back (std::make_unique<Lv2Host> (VELKOR_CHANNEL_BUNDLE_LV2, VELKOR_CHANNEL_LV2_URI));
            auto& channel = *channels.back();
            ASSERT_TRUE (channel.ready());
            restoreMembership (channel, "bridge", number);
            float peak = 0.0f;
            for (int n = 0; n < 48; ++n) // past the oversamplers' start
            {
                for (auto* input : channel.audioInputs())
                    for (std::size_t i = 0; i < input->size(); ++i)
                        (*input)[i] = static_cast<float> (
                            std::pow (10.0, dbfs / 20.0)
                            * std::sin (2.0 * M_PI * 1000.0
                                        * static_cast<double> (n * Lv2Host::blockSize + static_cast<int> (i))
                                        / Lv2Host::sampleRate));
                channel.run();
                peak = 0.0f;
                for (auto* output : channel.audioOutputs())
                    for (float x : *output)
                        peak = std::fmax (peak, std::abs (x));
            }
            // The meter shows the peak of the last block the channel put out.
            expectedDb.push_back (20.0f * std::log10 (peak) + 18.0f);
        }

        Lv2Host bus (VELKOR_BUS_BUNDLE_LV2, VELKOR_BUS_LV2_URI);
        ASSERT_TRUE (bus.ready());
        restoreMembership (bus, "bridge", 1);
        bus.run();
        Lv2Editor editor (bus, width, height);
        ASSERT_TRUE (editor.ready()) << "the bus's editor does not open under lilv";
        editor.idleFor (std::chrono::milliseconds (300));
        const auto geometry = plugin::bridge::layOut (plugin::bridge::pageArea (width, height));

        // The page opens on a click on its button, in the header left of the lamp.
        const auto button = plugin::bridge::pageButtonArea (width);
        ASSERT_TRUE (clickAt (editor.windowHandle(), button.centreX(), button.y + button.height / 2));

        EXPECT_NEAR (expectedDb[0], 0.0f, 0.5f) << "the tone at the operating level shows near 0";
        expectChannelsOnTheBridge (
            [&] {
                editor.idleFor (std::chrono::milliseconds (100)); // the editor's timer and drawing run in idle calls
                return Screen { width, height, captureWindow (editor.windowHandle(), width, height) };
            },
            geometry, expectedDb, [&] { restoreMembership (*channels[1], "elsewhere", 2); });
    }

} // namespace
} // namespace zemdo::velkor::testing
