#pragma once

namespace zemdo::velkor::bench
{

/** CPU time the calling thread has used so far, in seconds, as its operating system counts it: to the nanosecond
    on Linux; on Windows in 100 ns units, which Wine fills from the Linux thread's tick count (10 ms steps, and a
    read takes tens of microseconds there), so under Wine only long stretches are worth timing. */
double threadCpuSeconds() noexcept;

} // namespace zemdo::velkor::bench
