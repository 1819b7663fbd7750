// SPDX-License-Identifier: GPL-3.0-or-later
// The process start key on Windows: the process's creation time, which already differs between boots.

#include "registry/ProcessStartKey.h"

#include <windows.h>

namespace zemdo::velkor
{

std::uint64_t processStartKey() noexcept
{
    FILETIME creation {}, exit {}, kernel {}, user {};
    if (! GetProcessTimes (GetCurrentProcess(), &creation, &exit, &kernel, &user))
        return 1;
    // 100-nanosecond ticks since 1601, recorded once by the system: no clock step can change it.
    const auto ticks = (static_cast<std::uint64_t> (creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
    if (ticks == 0)
        return 1;
    const std::uint64_t seconds = ticks / 10000000ull;
    const std::uint64_t microseconds = (ticks % 10000000ull) / 10ull;
    return (seconds << 20) ^ microseconds;
}

} // namespace zemdo::velkor
