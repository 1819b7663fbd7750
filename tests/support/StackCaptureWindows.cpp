// SPDX-License-Identifier: GPL-3.0-or-later
// The stack through Windows' own walker.

#include "tests/support/StackCapture.h"

#include <windows.h>

namespace zemdo::velkor::testing
{

int captureStack (void** frames, int depth) noexcept
{
    return CaptureStackBackTrace (0, static_cast<DWORD> (depth), frames, nullptr);
}

} // namespace zemdo::velkor::testing
