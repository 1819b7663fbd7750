/*
 * Installs handlers that only record SIGINT or SIGTERM in an atomic, which interruptingSignal
 * reads from the render loop; SIGPIPE is ignored.
 */
#include "tools/system/Interruption.h"

#include <atomic>
#include <csignal>

namespace zemdo::velkor
{

namespace
{
    // Set by the signal handler, read by the render loop on another thread.
    std::atomic<int> received { 0 };
    static_assert (std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

    void onSignal (int signal)
    {
        // Relaxed order suffices because only the number itself is read; a second signal
        // overwrites the first.
        received.store (signal, std::memory_order_relaxed);
    }
} // namespace

void watchForInterruption()
{
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESTART resumes interrupted system calls instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
    std::signal (SIGPIPE, SIG_IGN);
}

int interruptingSignal() noexcept
{
    return received.load (std::memory_order_relaxed);
}

const char* signalName (int signal) noexcept
{
    return signal == SIGINT ? "SIGINT" : (signal == SIGTERM ? "SIGTERM" : "a signal");
}

} // namespace zemdo::velkor
