// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Benchmarks shared by both plug-ins, instantiated in one executable per plug-in (each carries its own JUCE).
// "core%" is processing time over the audio time processed, in percent: the share of one core one instance needs.

#include "bench/BenchArguments.h"
#include "plugin/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace zemdo::velkor::bench
{

constexpr int blockSize = 512;

inline double amplitudeFor (int level)
{
    return std::pow (10.0, (level == quiet ? -40.0 : level == nominal ? -18.0 : -6.0) / 20.0);
}

template <typename Sample>
void fillTone (juce::AudioBuffer<Sample>& buffer, double amplitude, int offset)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, static_cast<Sample> (amplitude * std::sin (0.0654 * (offset + i) + c)));
}

/** The whole processBlock, as the host calls it (oversampling included). Args: host rate, level, double?, crossfade? */
template <typename Processor, typename Sample>
void wholeBlock (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const int level = static_cast<int> (state.range (1));
    const bool crossfading = state.range (2) != 0;

    Processor processor;
    if (level == heavy)
        if (auto* drive = processor.getParameters().getParameter ("drive"))
            drive->setValueNotifyingHost (1.0f);
    processor.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                     : juce::AudioProcessor::singlePrecision);
    processor.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<Sample> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;
    std::uint32_t seed = 1;
    CoreShare core;

    for (auto _ : state)
    {
        state.PauseTiming();
        fillTone (buffer, amplitudeFor (level), offset);
        offset += blockSize;
        if (crossfading)
            processor.setDnaSeed (++seed); // every block starts a bank crossfade
        state.ResumeTiming();
        core.start();
        processor.processBlock (buffer, midi);
        core.stop();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    core.report (state, blockSize / rate);
}

/** Single blocks after the previous crossfade has finished, timed one by one: an ordinary block, then one in which a
    crossfade starts (arg 1: a new tolerance seed; arg 2: a role change, which only the bus has). Reports the median
    of each, the slowest crossfade block, and the crossfade block's median over the ordinary one's. (The slowest
    block on a shared machine also catches the times the operating system ran something else.) */
template <typename Processor>
void crossfadeBlock (benchmark::State& state)
{
    const bool roleChange = state.range (0) == 2;
    Processor processor;
    processor.prepareToPlay (48000.0, blockSize);
    auto* role = processor.getParameters().getParameter (parameters::busRole.id);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::uint32_t seed = 1;
    int offset = 0;
    std::vector<double> ordinary, starting;
    CoreShare core;
    const auto timed = [&] (std::vector<double>& into) {
        core.start();
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        into.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        core.stop();
    };
    for (auto _ : state)
    {
        // Let any earlier crossfade finish (5 ms is less than a block), untimed.
        state.PauseTiming();
        for (int i = 0; i < 2; ++i)
        {
            fillTone (buffer, amplitudeFor (nominal), offset += blockSize);
            processor.processBlock (buffer, midi);
        }
        fillTone (buffer, amplitudeFor (nominal), offset += blockSize);
        state.ResumeTiming();
        timed (ordinary);

        state.PauseTiming();
        if (roleChange && role != nullptr)
            role->setValueNotifyingHost (role->getValue() < 0.5f ? 1.0f : 0.0f);
        else
            processor.setDnaSeed (++seed);
        fillTone (buffer, amplitudeFor (nominal), offset += blockSize);
        state.ResumeTiming();
        timed (starting);
    }
    const auto median = [] (std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element (v.begin(), v.begin() + static_cast<std::ptrdiff_t> (v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double ordinaryMedian = median (ordinary);
    state.counters["block_us"] = ordinaryMedian * 1.0e6;
    state.counters["crossfade_us"] = median (starting) * 1.0e6;
    state.counters["worst_us"] = starting.empty() ? 0.0 : *std::max_element (starting.begin(), starting.end()) * 1.0e6;
    state.counters["crossfade/block"] = ordinaryMedian > 0.0 ? median (starting) / ordinaryMedian : 0.0;
    core.report (state, 2.0 * blockSize / 48000.0);
}

/** Many instances in one process, each processing its block and publishing its peak to the shared table as
    a session would. Time per instance must not grow with the count. Arg: instance count. */
template <typename Processor>
void manyInstances (benchmark::State& state)
{
    const auto count = static_cast<std::size_t> (state.range (0));
    std::vector<std::unique_ptr<Processor>> instances;
    for (std::size_t i = 0; i < count; ++i)
    {
        instances.push_back (std::make_unique<Processor>());
        instances.back()->prepareToPlay (48000.0, blockSize);
    }
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;
    CoreShare core;
    for (auto _ : state)
    {
        state.PauseTiming();
        fillTone (buffer, amplitudeFor (nominal), offset += blockSize);
        state.ResumeTiming();
        core.start();
        for (auto& instance : instances)
            instance->processBlock (buffer, midi);
        core.stop();
    }
    // The share of one core each instance needs; flat across counts means no contention.
    core.report (state, blockSize / 48000.0 * static_cast<double> (count), "core%_per_instance");
}

} // namespace zemdo::velkor::bench

// Registers the suite for one processor; use after "using namespace zemdo::velkor::bench;".
#define VELKOR_PROCESSOR_BENCHMARKS(Processor, label)                                                                  \
    BENCHMARK_TEMPLATE (wholeBlock, Processor, float)                                                                  \
        ->Name (label "/processBlock<float>")                                                                          \
        ->Apply (rateLevelCrossfadeArguments);                                                                         \
    BENCHMARK_TEMPLATE (wholeBlock, Processor, double)                                                                 \
        ->Name (label "/processBlock<double>")                                                                         \
        ->Apply (rateLevelCrossfadeArguments);                                                                         \
    BENCHMARK_TEMPLATE (crossfadeBlock, Processor)                                                                     \
        ->Name (label "/singleBlock")                                                                                  \
        ->ArgName ("crossfadeStart")                                                                                   \
        ->Arg (1)                                                                                                      \
        ->Unit (benchmark::kMicrosecond);                                                                              \
    BENCHMARK_TEMPLATE (manyInstances, Processor)                                                                      \
        ->Name (label "/instances")                                                                                    \
        ->ArgName ("count")                                                                                            \
        ->Arg (1)                                                                                                      \
        ->Arg (8)                                                                                                      \
        ->Arg (64)                                                                                                     \
        ->Unit (benchmark::kMillisecond);
