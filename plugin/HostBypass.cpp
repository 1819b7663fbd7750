#include "plugin/HostBypass.h"

#include <algorithm>
#include <cmath>

namespace zemdo::velkor
{

void HostBypass::prepare (double hostRate, int numChannels, int latencySamples, int maximumBlockSize)
{
    channelCount = std::clamp (numChannels, 0, maximumChannels);
    latency = std::max (0, latencySamples);
    sliceCapacity = std::max (1, maximumBlockSize);
    delayLine.assign (static_cast<std::size_t> (channelCount) * static_cast<std::size_t> (latency), 0.0);
    dry.assign (static_cast<std::size_t> (channelCount) * static_cast<std::size_t> (sliceCapacity), 0.0);

    // 10 ms at the host rate; a rate that is no number fades over one sample rather than dividing by it.
    const double fadeSamples = std::isfinite (hostRate) && hostRate > 0.0 ? std::round (0.01 * hostRate) : 1.0;
    fadeStep = 1.0 / std::max (1.0, fadeSamples);
    reset();
}

void HostBypass::reset() noexcept
{
    std::fill (delayLine.begin(), delayLine.end(), 0.0);
    writePosition = 0;
    dryMix = 0.0;
    started = false;
}

} // namespace zemdo::velkor
