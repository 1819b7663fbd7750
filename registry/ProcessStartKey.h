// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace zemdo::velkor
{

/** A key of the calling process that never changes while it runs, the same in every module of one process and
    different between two processes that reuse a pid: the process's start time as (seconds << 20) xor
    microseconds, from a clock no wall-clock step can move. 1 when the start time cannot be read. Each system
    reads it its own way (ProcessStartKeyLinux.cpp, ProcessStartKeyWindows.cpp). */
std::uint64_t processStartKey() noexcept;

} // namespace zemdo::velkor
