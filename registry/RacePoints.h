// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The moments of attaching and leaving at which another module's timing decides what happens. The registry's own
// test build defines VELKOR_REGISTRY_RACE_POINTS and supplies racePoint(), which can hold a thread there while the
// test lets other modules attach and leave; in every other build a race point is nothing at all.

namespace zemdo::velkor
{

enum class RacePoint
{
    lastOutBeforeRemoval,   // the last module out has taken the attach count to 0 and not yet removed the object
    openerFoundTableLeaving // an attaching module found the count at 0 and has not yet backed out
};

#if VELKOR_REGISTRY_RACE_POINTS
void racePoint (RacePoint point) noexcept;
#else
inline void racePoint (RacePoint) noexcept {}
#endif

} // namespace zemdo::velkor
