#pragma once

#include "engine/CurrentSummingEngine.h"
#include "engine/PortableMath.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace zemdo::velkor::testing
{

/** A block of up to three channels in the engine's pointer-array form. */
template <typename Sample = double>
struct Block
{
    explicit Block (std::size_t numSamples, std::size_t numChannels = 2)
        : data (numChannels, std::vector<Sample> (numSamples))
    {
        bind();
    }

    /** A sine of the given peak on every channel, each channel slightly shifted in phase. The engine's own sine,
        so that pinned outputs do not depend on the C library's choice of routine either. */
    Block& sine (double peak, double frequency, double sampleRate)
    {
        for (std::size_t c = 0; c < data.size(); ++c)
            for (std::size_t i = 0; i < data[c].size(); ++i)
                data[c][i] = static_cast<Sample> (
                    peak
                    * portable::sineAndCosine (2.0 * std::numbers::pi * frequency * static_cast<double> (i) / sampleRate
                                               + 0.3 * static_cast<double> (c))
                          .sine);
        return *this;
    }

    Block (const Block& other) : data (other.data) { bind(); }
    Block& operator= (const Block& other)
    {
        data = other.data;
        bind();
        return *this;
    }

    std::size_t size() const { return data.empty() ? 0 : data[0].size(); }

    std::vector<std::vector<Sample>> data;
    Sample* pointers[3] {};

private:
    void bind()
    {
        for (std::size_t c = 0; c < data.size() && c < 3; ++c)
            pointers[c] = data[c].data();
    }
};

inline EngineParameters parametersWith (std::uint32_t seed, double amount = 0.35, double driveDb = 0.0)
{
    EngineParameters p;
    p.dnaSeed = seed;
    p.dnaAmount = amount;
    p.driveDb = driveDb;
    return p;
}

enum class Path
{
    channel,
    bus
};

inline BlockPeaks processPath (CurrentSummingEngine& engine, Path path, double* const* channels,
                               std::size_t numChannels, std::size_t numSamples)
{
    return path == Path::bus ? engine.processBusBlock (channels, numChannels, numSamples)
                             : engine.processChannelBlock (channels, numChannels, numSamples);
}

/** A block of a freshly prepared engine on a copy of the input. */
inline Block<double> processedByFreshEngine (const Block<double>& input, double sampleRate, const EngineParameters& p,
                                             Path path = Path::channel)
{
    CurrentSummingEngine engine;
    engine.prepare (sampleRate, p);
    Block<double> output = input;
    processPath (engine, path, output.pointers, output.data.size(), output.size());
    return output;
}

inline EngineParameters withRole (EngineParameters p, BusRole role)
{
    p.busRole = role;
    return p;
}

} // namespace zemdo::velkor::testing
