/*
 * Adds the calling thread's kernel and user times from GetThreadTimes, each a 64-bit count of 100
 * ns units, and turns the sum into seconds.
 */
#include "bench/ThreadCpuTime.h"

#include <windows.h>

namespace zemdo::velkor::bench
{

double threadCpuSeconds() noexcept
{
    FILETIME creation {}, exit {}, kernel {}, user {};
    if (GetThreadTimes (GetCurrentThread(), &creation, &exit, &kernel, &user) == 0)
        return 0.0;
    const auto ticks = [] (const FILETIME& t) {
        // FILETIME holds the count as two 32-bit halves, so the high half is shifted up by 32 and
        // joined with the low half.
        return static_cast<double> ((static_cast<unsigned long long> (t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return 1.0e-7 * (ticks (kernel) + ticks (user));
}

} // namespace zemdo::velkor::bench
