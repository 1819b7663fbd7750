/*
 * Records the latest SIGINT or SIGTERM in a flag for interruptingSignal to read, without stopping
 * the process. SA_RESTART lets interrupted system calls carry on, and ignoring SIGPIPE turns a
 * write to a closed pipe into an EPIPE error.
 */
#include "tools/Interruption.h"

#include <csignal>

namespace zemdo::velkor
{

namespace
{
    volatile std::sig_atomic_t received = 0;

    void onSignal (int signal)
    {
        received = signal;
    }
} // namespace

void watchForInterruption()
{
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
    std::signal (SIGPIPE, SIG_IGN);
}

int interruptingSignal() noexcept
{
    return received;
}

const char* signalName (int signal) noexcept
{
    return signal == SIGINT ? "SIGINT" : (signal == SIGTERM ? "SIGTERM" : "a signal");
}

} // namespace zemdo::velkor
