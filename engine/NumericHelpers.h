#pragma once

#include "engine/PortableMath.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace zemdo::velkor
{

inline bool isFinite (double value) noexcept
{
    return std::isfinite (value);
}

/** Below lo gives lo, otherwise the smaller of value and hi (so NaN stays NaN; callers clean NaN first). */
inline double clampTo (double value, double lo, double hi) noexcept
{
    if (value < lo)
        return lo;
    return hi < value ? hi : value;
}

/** Non-finite values take their fallback, finite ones are clamped. */
inline double finiteOr (double value, double fallback, double lo, double hi) noexcept
{
    return isFinite (value) ? clampTo (value, lo, hi) : fallback;
}

/** 10^(decibels / 20), the same to the bit on every processor and C library. */
inline double decibelsToGain (double decibels) noexcept
{
    return portable::decibelsToGain (decibels);
}

/** Rates below 1 Hz (and NaN or infinite rates) count as 1 Hz, so every division by the rate stays finite. */
inline double sanitisedSampleRate (double sampleRate) noexcept
{
    return (isFinite (sampleRate) && sampleRate >= 1.0) ? sampleRate : 1.0;
}

/** round(seconds * rate) samples with halves away from zero, at least 1, saturating instead of overflowing. */
inline std::uint64_t durationInSamples (double sampleRate, double seconds) noexcept
{
    const double exact = sampleRate * seconds;
    if (! (exact < 9.0e18))
        return std::numeric_limits<std::uint64_t>::max();
    const auto rounded = static_cast<std::uint64_t> (std::llround (exact));
    return rounded < 1 ? 1 : rounded;
}

/** Input cleaning shared by the engine and every implicit stage: non-finite becomes 0, magnitudes cap at 64. */
constexpr double largestCleanMagnitude = 64.0;

inline double cleanSample (double x) noexcept
{
    return isFinite (x) ? clampTo (x, -largestCleanMagnitude, largestCleanMagnitude) : 0.0;
}

} // namespace zemdo::velkor
