// SPDX-License-Identifier: GPL-3.0-or-later
// What one instance costs a host: a built bundle loaded through JUCE's VST3 hosting in this process, as a DAW loads
// it, fed a 500 Hz stereo tone at 48 kHz in blocks of the size asked for, and the CPU time of the thread that calls
// it over the audio time it processed ("core%", the share of one core the instance needs). The same source builds
// for Linux and for Windows, so bench/host-boundary.sh can run both on one machine (Windows under Wine) and compare.
//
//   velkor-host-bench <subject> <nominal|heavy> <block size> [CPU seconds, default 2] [bundle]
//
// Subjects: "channel" and "bus" through the VST3 boundary; "channel-engine" and "bus-engine", the engine alone at
// the oversampled rate (what the compiler made of it, without JUCE, the wrapper or the oversampler); "reference", a
// fixed loop of double arithmetic that is the same instructions in both builds, so its ratio between two systems
// is what their CPU clocks and their operating systems add on their own. Levels: the tone at the -18 dBFS
// operating level, or at -6 dBFS with +12 dB drive. The bundle is the build tree's unless one is named (to compare
// two builds of it).
//
// The clock is read only every few seconds of audio (under Wine a read goes through /proc and counts in 10 ms
// steps), so each case runs until it has used the CPU time asked for; two seconds put the clock's steps at 0.5 %.

#include "bench/ThreadCpuTime.h"
#include "engine/CurrentSummingEngine.h"
#include "engine/OversamplingRule.h"
#include "tools/console/BundleHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using namespace zemdo::velkor;

constexpr double hostRate = 48000.0;
constexpr int tonePeriod = 96; // 500 Hz at 48 kHz: a whole number of samples, so blocks can be cut from one period

struct Level
{
    double amplitude;
    double driveDb;
};

/** A periodic stereo tone with room for one block after every starting point within its period, so each block is a
    copy from a small buffer that stays in cache, as a host's buffers do. */
class ToneSource
{
public:
    ToneSource (double amplitude, int periodLength, int blockSize)
        : period (periodLength), length (periodLength + blockSize)
    {
        for (auto& channel : samples)
            channel.resize (static_cast<std::size_t> (length));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                samples[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] = static_cast<float> (
                    amplitude * std::sin (2.0 * std::numbers::pi * i / period + c));
    }

    /** The next block of the tone into the given channels. */
    void fill (float* const* channels, int numSamples) noexcept
    {
        for (int c = 0; c < 2; ++c)
            std::copy_n (samples[static_cast<std::size_t> (c)].data() + position, numSamples, channels[c]);
        position = (position + numSamples) % period;
    }

private:
    std::vector<float> samples[2];
    int period, length;
    int position = 0;
};

struct Measured
{
    double cpuSeconds;
    double audioSeconds;
};

/** Calls processBlock (one block of blockSize host samples) for a second of audio to warm up, then in groups of
    five seconds of audio until the thread has used cpuBudget seconds. */
Measured measure (int blockSize, double cpuBudget, const std::function<void()>& processBlock)
{
    const auto blocksIn = [blockSize] (double seconds) { return std::max (1, static_cast<int> (seconds * hostRate / blockSize)); };
    for (int i = blocksIn (1.0); i > 0; --i)
        processBlock();

    const int group = blocksIn (5.0);
    long long blocks = 0;
    const double start = bench::threadCpuSeconds();
    double spent = 0.0;
    do
    {
        for (int i = 0; i < group; ++i)
            processBlock();
        blocks += group;
        spent = bench::threadCpuSeconds() - start;
    } while (spent < cpuBudget);
    return { spent, static_cast<double> (blocks) * blockSize / hostRate };
}

Measured throughBundle (bool bus, Level level, int blockSize, double cpuBudget, const char* bundle)
{
    BundleHost host;
    juce::String error;
    auto instance = host.load (juce::File (bundle != nullptr ? bundle : bus ? VELKOR_BUS_BUNDLE : VELKOR_CHANNEL_BUNDLE),
                               bus ? "Velkor Bus" : "Velkor Channel", VELKOR_VENDOR, hostRate, blockSize, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        std::exit (1);
    }
    if (level.driveDb != 0.0 && ! setParameterFromText (*instance, "drive", juce::String (level.driveDb), error))
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        std::exit (1);
    }
    instance->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    prepareHosted (*instance, hostRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    ToneSource tone (level.amplitude, tonePeriod, blockSize);
    const auto result = measure (blockSize, cpuBudget, [&] {
        tone.fill (buffer.getArrayOfWritePointers(), blockSize);
        instance->processBlock (buffer, midi);
    });
    instance->releaseResources();
    return result;
}

Measured engineAlone (bool bus, Level level, int blockSize, double cpuBudget)
{
    const int factor = oversamplingFactorForRate (hostRate);
    const int samples = blockSize * factor;
    EngineParameters parameters;
    parameters.driveDb = level.driveDb;
    CurrentSummingEngine engine;
    engine.prepare (hostRate * factor, parameters);

    std::vector<float> left (static_cast<std::size_t> (samples)), right (left.size());
    float* channels[2] = { left.data(), right.data() };
    ToneSource tone (level.amplitude, tonePeriod * factor, samples);
    return measure (blockSize, cpuBudget, [&] {
        tone.fill (channels, samples);
        if (bus)
            engine.processBusBlock (channels, 2, static_cast<std::size_t> (samples));
        else
            engine.processChannelBlock (channels, 2, static_cast<std::size_t> (samples));
    });
}

/** A fixed loop of dependent double arithmetic (a one-pole filter and a cubic) over the block: the same
    instructions in any build, no call into a library or the system. */
Measured reference (Level level, int blockSize, double cpuBudget)
{
    std::vector<float> left (static_cast<std::size_t> (blockSize)), right (left.size());
    float* channels[2] = { left.data(), right.data() };
    ToneSource tone (level.amplitude, tonePeriod, blockSize);
    double state[2] = {};
    return measure (blockSize, cpuBudget, [&] {
        tone.fill (channels, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int pass = 0; pass < 16; ++pass)
                for (int i = 0; i < blockSize; ++i)
                {
                    const double x = channels[c][i];
                    state[c] = 0.9 * state[c] + 0.1 * (x - 0.1 * x * x * x);
                    channels[c][i] = static_cast<float> (state[c]);
                }
    });
}

} // namespace

int main (int argc, char** argv)
{
    const std::string subject = argc > 1 ? argv[1] : "";
    const std::string levelName = argc > 2 ? argv[2] : "";
    const int blockSize = argc > 3 ? std::atoi (argv[3]) : 0;
    const double cpuBudget = argc > 4 ? std::atof (argv[4]) : 2.0;
    const char* bundle = argc > 5 ? argv[5] : nullptr;
    const bool known = subject == "channel" || subject == "bus" || subject == "channel-engine"
                       || subject == "bus-engine" || subject == "reference";
    if (! known || (levelName != "nominal" && levelName != "heavy") || blockSize < 1 || blockSize > 8192
        || ! (cpuBudget > 0.0 && cpuBudget < 600.0))
    {
        std::fprintf (stderr, "usage: velkor-host-bench <channel|bus|channel-engine|bus-engine|reference> "
                              "<nominal|heavy> <block size 1-8192> [CPU seconds] [bundle]\n");
        return 2;
    }

    const Level level = levelName == "heavy" ? Level { std::pow (10.0, -6.0 / 20.0), 12.0 }
                                             : Level { std::pow (10.0, -18.0 / 20.0), 0.0 };
    const bool bus = subject.rfind ("bus", 0) == 0;
    Measured result {};
    if (subject == "reference")
        result = reference (level, blockSize, cpuBudget);
    else if (subject.find ("-engine") != std::string::npos)
        result = engineAlone (bus, level, blockSize, cpuBudget);
    else
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = throughBundle (bus, level, blockSize, cpuBudget, bundle);
    }

    std::printf ("%s %s %d core%%=%.4f cpu_s=%.3f audio_s=%.1f\n", subject.c_str(), levelName.c_str(), blockSize,
                 100.0 * result.cpuSeconds / result.audioSeconds, result.cpuSeconds, result.audioSeconds);
    return 0;
}
