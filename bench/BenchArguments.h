#pragma once

#include <benchmark/benchmark.h>

namespace zemdo::velkor::bench
{

/** Input levels: quiet (-40 dBFS), nominal (the -18 dBFS operating level) and heavy (-6 dBFS with +12 dB drive). */
enum Level
{
    quiet = 0,
    nominal = 1,
    heavy = 2
};

/** Host rates 44.1, 48 and 96 kHz at every level, and 48 kHz nominal with a crossfade starting every block. */
inline void rateLevelCrossfadeArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "level", "crossfade" });
    for (int rate : { 44100, 48000, 96000 })
        for (int level : { quiet, nominal, heavy })
            b->Args ({ rate, level, 0 });
    b->Args ({ 48000, nominal, 1 });
    b->Unit (benchmark::kMicrosecond);
}

} // namespace zemdo::velkor::bench
