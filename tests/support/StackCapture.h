// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The calling thread's stack as return addresses, the way each system walks it (StackCapturePosix.cpp,
// StackCaptureWindows.cpp): the allocation counter records where an unexpected allocation came from.

namespace zemdo::velkor::testing
{

/** Fills frames with up to depth return addresses of the calling thread, innermost first; returns how many. */
int captureStack (void** frames, int depth) noexcept;

} // namespace zemdo::velkor::testing
