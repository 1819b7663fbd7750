// Engine cost per host block. "realtime" is processing time divided by the audio time the block represents:
// the share of one core one instance needs.

#include "engine/CurrentSummingEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace zemdo::velkor;

void channelBlock (benchmark::State& state)
{
    const double hostRate = static_cast<double> (state.range (0));
    const double factor = hostRate < 88200.0 ? 4.0 : (hostRate < 176400.0 ? 2.0 : 1.0);
    const auto samples = static_cast<std::size_t> (512 * factor);

    EngineParameters parameters;
    parameters.driveDb = static_cast<double> (state.range (1));
    CurrentSummingEngine engine;
    engine.prepare (hostRate * factor, parameters);

    std::vector<double> left (samples), right (samples);
    double* channels[2] = { left.data(), right.data() };
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < samples; ++i)
            left[i] = right[i] = 0.125 * std::sin (0.01 * static_cast<double> (i));
        benchmark::DoNotOptimize (engine.processChannelBlock (channels, 2, samples));
    }

    state.counters["realtime"] = benchmark::Counter (512.0 / hostRate * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (channelBlock)->ArgNames ({ "hostRate", "driveDb" })->Args ({ 48000, 0 })->Args ({ 48000, 12 })->Args ({ 96000, 0 });
} // namespace
