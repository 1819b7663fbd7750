// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "registry/ProcessStartKey.h"

#include <string>

namespace zemdo::velkor
{

/** Linux's key, from the process's /proc stat line and the boot id's text: the start in ticks since boot (never
    moved by a wall-clock step), as seconds and microseconds, xor a hash of the boot id so that keys from different
    boots differ (the start alone when the boot id cannot be read). Exposed for tests. */
std::uint64_t startKeyFromProcTexts (const std::string& processStat, const std::string& bootId,
                                     long ticksPerSecond) noexcept;

} // namespace zemdo::velkor
