#pragma once

#include <cmath>

namespace zemdo::velkor
{

/** "referenceLevel" choice -> dBFS: the raw index truncated toward zero and clamped to 0..2 (the same as
    clamping first), into {-20, -18, -16}. NaN gives the default -18. */
inline double referenceLevelDbForChoice (float rawIndex) noexcept
{
    constexpr double levels[] = { -20.0, -18.0, -16.0 };
    if (std::isnan (rawIndex))
        return levels[1];
    const float clamped = rawIndex < 0.0f ? 0.0f : (rawIndex > 2.0f ? 2.0f : rawIndex);
    return levels[static_cast<int> (clamped)];
}

} // namespace zemdo::velkor
