/*
 * Reads the calling thread's CPU clock with clock_gettime and folds its seconds and nanoseconds
 * into one double.
 */
#include "bench/ThreadCpuTime.h"

#include <ctime>

namespace zemdo::velkor::bench
{

double threadCpuSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

} // namespace zemdo::velkor::bench
