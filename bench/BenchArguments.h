#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

namespace zemdo::velkor::bench
{

/** The share of one core the measured calls take, in percent: their thread CPU time over the audio time they
    processed. Printed as a plain number ("core%=0.73" is 0.73 % of one core), where Google Benchmark's own rate
    counters would print a time with a unit prefix. */
class CoreShare
{
public:
    void start() noexcept { begun = now(); }
    void stop() noexcept { spent += now() - begun; }

    void report (benchmark::State& state, double audioSecondsPerIteration, const char* name = "core%") const
    {
        const double audio = audioSecondsPerIteration * static_cast<double> (state.iterations());
        state.counters[name] = audio > 0.0 ? 100.0 * spent / audio : 0.0;
    }

private:
    static double now() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
    }

    double begun = 0.0;
    double spent = 0.0;
};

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
