/*
 * Turns an instance seed, a per-driver salt and a channel index into one channel's tolerances. It
 * first mixes them into a 32-bit stage seed with SplitMix64, then makes four further draws, each
 * mapped to [-1, 1) and scaled by the stage amount.
 */
#include "engine/ComponentTolerances.h"

#include "engine/NumericHelpers.h"

namespace zemdo::velkor
{

std::uint64_t toleranceStageSeed (std::uint32_t seed, std::uint32_t salt, std::size_t channel) noexcept
{
    // A zero seed is treated as 1, so seeds 0 and 1 give the same draws.
    const std::uint64_t s = seed == 0 ? 1u : seed;
    const std::uint64_t mixed = splitMix64Mix (s + salt + (static_cast<std::uint64_t> (channel) + 1u) * splitMixGamma);
    const std::uint64_t low = mixed & 0xFFFFFFFFull;
    // Only the low 32 bits are kept, and a zero result becomes 1.
    return low == 0 ? 1u : low;
}

ChannelDNA deriveChannelDNA (std::uint32_t seed, std::uint32_t salt, std::size_t channel, double stageAmount) noexcept
{
    const std::uint64_t h = toleranceStageSeed (seed, salt, channel);
    const double a = finiteOr (stageAmount, 0.0, 0.0, 1.0);

    double r[4];
    for (std::uint64_t k = 1; k <= 4; ++k)
    {
        const std::uint64_t z = splitMix64Mix (h + k * splitMixGamma);
        // The top 53 bits times 2^-53 give u in [0, 1), so r lies in [-1, 1).
        const double u = static_cast<double> (z >> 11) * 0x1.0p-53;
        r[k - 1] = 2.0 * u - 1.0;
    }

    // At amount 1 the corners move by up to ±3.5%, the headroom by ±1% and the bias by ±0.004. At
    // amount 0 the result is the nominal {1, 1, 1, 0}.
    return { 1.0 + 0.035 * a * r[0], 1.0 + 0.035 * a * r[1], 1.0 + 0.01 * a * r[2], 0.004 * a * r[3] };
}

} // namespace zemdo::velkor
