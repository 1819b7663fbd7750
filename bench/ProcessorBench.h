#pragma once

// Benchmarks shared by both plug-ins, instantiated in one executable per plug-in (each carries its own JUCE).
// "core" is processing time over the audio time processed: the share of one core one instance needs.

#include "bench/BenchArguments.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>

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

inline void reportCore (benchmark::State& state, double hostRate)
{
    state.counters["core"] =
        benchmark::Counter (static_cast<double> (blockSize) / hostRate * static_cast<double> (state.iterations()),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

    for (auto _ : state)
    {
        state.PauseTiming();
        fillTone (buffer, amplitudeFor (level), offset);
        offset += blockSize;
        if (crossfading)
            processor.setDnaSeed (++seed); // every block starts a bank crossfade
        state.ResumeTiming();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportCore (state, rate);
}

/** The slowest single block: the one in which a seed change starts a crossfade, against an ordinary block. */
template <typename Processor>
void worstBlock (benchmark::State& state)
{
    const bool crossfadeStart = state.range (0) != 0;
    Processor processor;
    processor.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::uint32_t seed = 1;
    double worst = 0.0;
    int offset = 0;
    for (auto _ : state)
    {
        // Let any earlier crossfade finish, untimed.
        state.PauseTiming();
        for (int i = 0; i < 3; ++i)
        {
            fillTone (buffer, amplitudeFor (nominal), offset += blockSize);
            processor.processBlock (buffer, midi);
        }
        if (crossfadeStart)
            processor.setDnaSeed (++seed);
        fillTone (buffer, amplitudeFor (nominal), offset += blockSize);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        worst = std::max (worst, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    state.counters["worst_us"] = worst * 1.0e6;
    reportCore (state, 48000.0);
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
    for (auto _ : state)
    {
        state.PauseTiming();
        fillTone (buffer, amplitudeFor (nominal), offset += blockSize);
        state.ResumeTiming();
        for (auto& instance : instances)
            instance->processBlock (buffer, midi);
    }
    // The share of one core each instance needs; flat across counts means no contention.
    state.counters["core_per_instance"] =
        benchmark::Counter (static_cast<double> (blockSize) / 48000.0 * static_cast<double> (count)
                                * static_cast<double> (state.iterations()),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
    BENCHMARK_TEMPLATE (worstBlock, Processor)                                                                         \
        ->Name (label "/singleBlock")                                                                                  \
        ->ArgName ("crossfadeStart")                                                                                   \
        ->Arg (0)                                                                                                      \
        ->Arg (1)                                                                                                      \
        ->Unit (benchmark::kMicrosecond);                                                                              \
    BENCHMARK_TEMPLATE (manyInstances, Processor)                                                                      \
        ->Name (label "/instances")                                                                                    \
        ->ArgName ("count")                                                                                            \
        ->Arg (1)                                                                                                      \
        ->Arg (8)                                                                                                      \
        ->Arg (64)                                                                                                     \
        ->Unit (benchmark::kMillisecond);
