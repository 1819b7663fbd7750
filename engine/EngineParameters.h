#pragma once

#include <cstdint>

namespace zemdo::velkor
{

/** Which bus continuation is heard. Any value other than group counts as main. */
enum class BusRole : std::uint32_t
{
    group = 0,
    main = 1
};

inline bool isGroupRole (BusRole role) noexcept
{
    return role == BusRole::group;
}

/** What a processor hands to its engine once per block. The engine keeps a sanitised copy. */
struct EngineParameters
{
    double referenceLevelDb = -18.0;
    double driveDb = 0.0;
    double outputTrimDb = 0.0;
    double dnaAmount = 0.35;
    std::uint32_t dnaSeed = 1;
    BusRole busRole = BusRole::main;
};

/** Non-finite fields take their defaults, the rest are clamped to their ranges; seed 0 becomes 1. */
EngineParameters sanitiseParameters (const EngineParameters& raw) noexcept;

struct BlockPeaks
{
    double inputPeak = 0.0;
    double outputPeak = 0.0;
};

} // namespace zemdo::velkor
