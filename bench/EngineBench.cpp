// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's block operations alone, at the oversampled rate each host rate gives, stereo, both precisions.
// "core%" is processing time over the audio time processed, in percent: the share of one core this part of an
// instance needs.

#include "bench/BenchArguments.h"
#include "engine/CurrentSummingEngine.h"
#include "engine/OversamplingRule.h"

#include <cmath>
#include <vector>

namespace
{
using namespace zemdo::velkor;
using namespace zemdo::velkor::bench;

constexpr std::size_t hostBlock = 512;

// The bus flag picks processBusBlock or processChannelBlock at compile time; the three args are
// host rate, level and crossfade, as rateLevelCrossfadeArguments gives them.
template <typename Sample, bool bus>
void engineBlock (benchmark::State& state)
{
    const double hostRate = static_cast<double> (state.range (0));
    const int level = static_cast<int> (state.range (1));
    const bool crossfading = state.range (2) != 0;
    const double factor = oversamplingFactorForRate (hostRate);
    // The engine runs at the oversampled rate, so each iteration processes hostBlock times the
    // factor: a factor of 2 makes 1024 samples.
    const auto samples = static_cast<std::size_t> (static_cast<double> (hostBlock) * factor);
    // Amplitudes: -40 dBFS is 0.01, -18 about 0.126, -6 about 0.501.
    const double amplitude = std::pow (10.0, (level == quiet ? -40.0 : level == nominal ? -18.0 : -6.0) / 20.0);

    EngineParameters parameters;
    parameters.driveDb = level == heavy ? 12.0 : 0.0;
    CurrentSummingEngine engine;
    engine.prepare (hostRate * factor, parameters);

    std::vector<Sample> left (samples), right (samples);
    Sample* channels[2] = { left.data(), right.data() };
    std::size_t offset = 0;
    CoreShare core;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (std::size_t i = 0; i < samples; ++i)
        {
            // Dividing by the factor keeps the tone at the pitch of 0.0654 radians per host
            // sample, and the running offset keeps its phase continuous across blocks.
            const double phase = 0.0654 / factor * static_cast<double> (offset + i);
            left[i] = static_cast<Sample> (amplitude * std::sin (phase));
            right[i] = static_cast<Sample> (amplitude * std::sin (phase + 1.0));
        }
        offset += samples;
        if (crossfading)
        {
            // Crossfade cases change the seed before every block, so each timed block starts a
            // crossfade.
            ++parameters.dnaSeed;
            engine.setParameters (parameters);
        }
        state.ResumeTiming();
        // Only the engine call is timed; the tone fill and parameter change stay outside core%.
        core.start();
        if constexpr (bus)
            benchmark::DoNotOptimize (engine.processBusBlock (channels, 2, samples));
        else
            benchmark::DoNotOptimize (engine.processChannelBlock (channels, 2, samples));
        core.stop();
    }
    // Audio time is the host block at the host rate, 512 / 48000 ≈ 10.7 ms, not the oversampled
    // length.
    core.report (state, static_cast<double> (hostBlock) / hostRate);
}

BENCHMARK_TEMPLATE (engineBlock, float, false)->Name ("channelEngine<float>")->Apply (rateLevelCrossfadeArguments);
BENCHMARK_TEMPLATE (engineBlock, double, false)->Name ("channelEngine<double>")->Apply (rateLevelCrossfadeArguments);
BENCHMARK_TEMPLATE (engineBlock, float, true)->Name ("busEngine<float>")->Apply (rateLevelCrossfadeArguments);
BENCHMARK_TEMPLATE (engineBlock, double, true)->Name ("busEngine<double>")->Apply (rateLevelCrossfadeArguments);
} // namespace
