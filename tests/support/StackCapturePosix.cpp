// SPDX-License-Identifier: GPL-3.0-or-later
// The stack through the C library's unwinder.

#include "tests/support/StackCapture.h"

#include <execinfo.h>

namespace zemdo::velkor::testing
{

int captureStack (void** frames, int depth) noexcept
{
    return backtrace (frames, depth);
}

} // namespace zemdo::velkor::testing
