// SPDX-License-Identifier: GPL-3.0-or-later
// What the console page costs the message thread: eight editors (four of each plug-in) showing it, on a console of
// 64 channels, 8 group buses and the main bus whose levels all move. Each case reports core%, the message thread's
// CPU time over the time that passed, in percent of one core.
//
//   refresh/page:P   one iteration is one refresh of the eight editors as their timers make it, twelve times a
//                    second: the table read, the meters, and painting into images, on the console page every meter
//                    whole (more than a refresh asks for: it repaints only the rows that moved), on the controls page
//                    the whole editor (what it asks for). A refresh is 1/12 s of time. Without a display, and with
//                    little noise: the figure to compare changes of the page's own code with.
//   window/page:P/playing:L   the eight editors in windows on the display, for four seconds of the message loop
//                    as a host runs it (after a second not counted, in which the windows open): their timers, the display's repaints and everything JUCE does for a window,
//                    while another thread publishes new levels every 5 ms as playing instances do (playing:1) or
//                    leaves them (playing:0, what the windows cost by themselves). Needs a display (Xvfb).
//
// page:1 is the console page, page:0 the controls page for comparison.

#include "bench/BenchArguments.h"
#include "plugin/BusProcessor.h"
#include "plugin/ChannelProcessor.h"
#include "plugin/ConsoleEditor.h"
#include "tests/support/BareDisplay.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace juce
{
// The framework's own step of its message loop (its plug-in wrappers drive a host's loop with it): one message,
// or false when none is waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace zemdo::velkor::bench
{
namespace
{
    constexpr int editorCount = 8;
    constexpr double refreshSeconds = 1.0 / 12.0;

    /** A console of 64 channels, 8 group buses and a main bus on this process's table, its levels set by step. */
    class BenchConsole
    {
    public:
        BenchConsole()
        {
            for (std::uint32_t n = 1; n <= 64; ++n)
                members.push_back (ConsoleRegistry::connect (hash, n, InstanceRole::channel));
            for (std::uint32_t n = 1; n <= 8; ++n)
                members.push_back (ConsoleRegistry::connect (hash, n, InstanceRole::groupBus));
            members.push_back (ConsoleRegistry::connect (hash, 1, InstanceRole::mainBus));
        }
        ~BenchConsole()
        {
            for (const auto& member : members)
                ConsoleRegistry::disconnect (member);
        }

        /** Every member at a new level, as after an audio block: between -20 and 0 dBFS, each its own way. */
        void play (int step)
        {
            for (std::size_t m = 0; m < members.size(); ++m)
                ConsoleRegistry::publish (members[m], true,
                                          0.1f + 0.07f * static_cast<float> ((step + 5 * static_cast<int> (m)) % 13));
        }

        static constexpr const char* id = "bench";
        const std::uint64_t hash = ConsoleRegistry::hashConsoleId (id);

    private:
        std::vector<RegistryHandle> members;
    };

    /** Eight open editors, alternately of each plug-in, on the bench console and the given page. */
    struct OpenEditors
    {
        explicit OpenEditors (bool console)
        {
            for (int i = 0; i < editorCount; ++i)
            {
                if (i % 2 == 0)
                    processors.push_back (std::make_unique<ChannelProcessor>());
                else
                    processors.push_back (std::make_unique<BusProcessor>());
                processors.back()->setConsoleId (BenchConsole::id);
                editors.emplace_back (dynamic_cast<ConsoleEditor*> (processors.back()->createEditor()));
                editors.back()->showConsolePage (console);
            }
        }
        ~OpenEditors() { editors.clear(); }

        std::vector<std::unique_ptr<ConsoleProcessor>> processors;
        std::vector<std::unique_ptr<ConsoleEditor>> editors;
    };

    bool hasDisplay = false;

    void refresh (benchmark::State& state)
    {
        const bool console = state.range (0) != 0;
        BenchConsole table;
        OpenEditors open (console);

        // What a refresh in which every level moved asks the display to paint.
        std::vector<juce::Rectangle<int>> repainted;
        std::vector<juce::Image> displays;
        for (auto& editor : open.editors)
        {
            juce::Rectangle<int> area = editor->getLocalBounds();
            if (console)
            {
                const auto& bridge = editor->getMeterBridge();
                area = {};
                for (int m = 0; m < plugin::bridge::meterCount; ++m)
                    area = area.getUnion (plugin::meterArea (bridge.getGeometry(), m));
                area += bridge.getPosition();
            }
            repainted.push_back (area);
            displays.emplace_back (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
        }

        CoreShare time;
        int step = 0;
        for (auto _ : state)
        {
            table.play (++step);
            time.start();
            for (std::size_t e = 0; e < open.editors.size(); ++e)
            {
                open.editors[e]->refreshStatus();
                juce::Graphics g (displays[e]);
                g.reduceClipRegion (repainted[e]);
                open.editors[e]->paintEntireComponent (g, true);
            }
            time.stop();
        }
        time.report (state, refreshSeconds);
        // core% is the eight editors' time over the refresh period: per editor and refresh, in microseconds.
        state.counters["us_per_editor"] = state.counters["core%"] * refreshSeconds * 1.0e4 / editorCount;
    }

    /** Args: page, and whether the console plays (its levels move) or is silent (the windows' own upkeep). */
    void window (benchmark::State& state)
    {
        if (! hasDisplay)
        {
            state.SkipWithError ("needs a display (run it under xvfb-run)");
            return;
        }
        const bool console = state.range (0) != 0;
        const bool playing = state.range (1) != 0;
        BenchConsole table;
        table.play (0);
        OpenEditors open (console);
        for (std::size_t e = 0; e < open.editors.size(); ++e)
        {
            auto& editor = *open.editors[e];
            editor.setTopLeftPosition (static_cast<int> (e % 2) * 770, static_cast<int> (e / 2) * 250);
            editor.setVisible (true);
            editor.addToDesktop (0);
        }

        std::atomic<bool> running { true };
        std::thread audio ([&] {
            for (int step = 1; running.load(); ++step)
            {
                if (playing)
                    table.play (step);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

        // The loop as a host runs it: wait for the next message, dispatch it. The first second (the windows made,
        // drawn whole for the first time) is not counted.
        const auto runFor = [] (double seconds) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
            while (std::chrono::steady_clock::now() < end)
                juce::dispatchNextMessageOnSystemQueue (false);
        };
        runFor (1.0);
        constexpr double seconds = 4.0;
        CoreShare time;
        double elapsed = 0.0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            time.start();
            runFor (seconds);
            time.stop();
            elapsed += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        }
        running = false;
        audio.join();
        time.report (state, elapsed / static_cast<double> (state.iterations()));
    }

    BENCHMARK (refresh)->ArgName ("page")->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);
    BENCHMARK (window)
        ->ArgNames ({ "page", "playing" })
        ->Args ({ 1, 1 })
        ->Args ({ 0, 1 })
        ->Args ({ 1, 0 })
        ->Args ({ 0, 0 })
        ->Iterations (1)
        ->Unit (benchmark::kMillisecond);
} // namespace
} // namespace zemdo::velkor::bench

int main (int argc, char** argv)
{
    // On a display without a window manager the atoms the framework's windows need are made before it starts (it
    // looks them up then); it is started once for the whole run and shut down before the program ends.
    zemdo::velkor::bench::hasDisplay = zemdo::velkor::testing::prepareBareDisplayForWindows();
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
