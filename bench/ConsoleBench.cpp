// SPDX-License-Identifier: GPL-3.0-or-later
// A whole console in one process, the figure a user can plan with: channel instances and eight buses at 48 kHz
// with 256-sample blocks, every instance publishing its peak to the shared console table as in a session.
// Reports each channel's share of one core, the eight buses' share together, and how many channels fit on one
// core next to the eight buses.

#include "bench/BenchArguments.h"
#include "plugin/BusProcessor.h"
#include "plugin/ChannelProcessor.h"

#include <cmath>
#include <memory>
#include <vector>

namespace zemdo::velkor::bench
{
namespace
{
    constexpr int consoleBlock = 256;
    constexpr double consoleRate = 48000.0;
    constexpr int busCount = 8;

    /** Each track a tone at the operating level (-18 dBFS), its phase its own. */
    void fillTrack (juce::AudioBuffer<float>& buffer, int track, int offset)
    {
        const double amplitude = std::pow (10.0, -18.0 / 20.0);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i,
                                  static_cast<float> (amplitude * std::sin (0.0654 * (offset + i) + 0.37 * track + c)));
    }

    /** Arg: channel count. */
    void console (benchmark::State& state)
    {
        const auto channelCount = static_cast<int> (state.range (0));
        std::vector<std::unique_ptr<ChannelProcessor>> channels;
        std::vector<std::unique_ptr<BusProcessor>> buses;
        for (int i = 0; i < channelCount; ++i)
        {
            channels.push_back (std::make_unique<ChannelProcessor>());
            channels.back()->prepareToPlay (consoleRate, consoleBlock);
        }
        for (int i = 0; i < busCount; ++i)
        {
            buses.push_back (std::make_unique<BusProcessor>());
            buses.back()->prepareToPlay (consoleRate, consoleBlock);
        }

        std::vector<juce::AudioBuffer<float>> tracks (static_cast<std::size_t> (channelCount),
                                                      juce::AudioBuffer<float> (2, consoleBlock));
        std::vector<juce::AudioBuffer<float>> busInputs (busCount, juce::AudioBuffer<float> (2, consoleBlock));
        juce::MidiBuffer midi;
        CoreShare channelTime, busTime;
        int offset = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            offset += consoleBlock;
            for (int t = 0; t < channelCount; ++t)
                fillTrack (tracks[static_cast<std::size_t> (t)], t, offset);
            for (int b = 0; b < busCount; ++b)
                fillTrack (busInputs[static_cast<std::size_t> (b)], b, offset);
            state.ResumeTiming();

            channelTime.start();
            for (int t = 0; t < channelCount; ++t)
                channels[static_cast<std::size_t> (t)]->processBlock (tracks[static_cast<std::size_t> (t)], midi);
            channelTime.stop();
            busTime.start();
            for (int b = 0; b < busCount; ++b)
                buses[static_cast<std::size_t> (b)]->processBlock (busInputs[static_cast<std::size_t> (b)], midi);
            busTime.stop();
        }

        const double blockSeconds = consoleBlock / consoleRate;
        channelTime.report (state, blockSeconds * channelCount, "channel_core%");
        busTime.report (state, blockSeconds, "8_buses_core%");
        const double channel = state.counters["channel_core%"];
        const double eightBuses = state.counters["8_buses_core%"];
        state.counters["channels_per_core"] = channel > 0.0 ? std::floor ((100.0 - eightBuses) / channel) : 0.0;
    }

    BENCHMARK (console)
        ->Name ("console/48000Hz/256")
        ->ArgName ("channels")
        ->Arg (32)
        ->Arg (128)
        ->Unit (benchmark::kMillisecond);
} // namespace
} // namespace zemdo::velkor::bench
