#include "tools/system/Interruption.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace zemdo::velkor
{

namespace
{
    // Set by the console's handler thread, read by the render loop.
    std::atomic<int> received { 0 };

    // Ctrl+C counts as SIGINT, as on other systems, and Ctrl+Break as SIGTERM, so the exit codes are the same
    // (130, 143). Answering TRUE keeps the process alive until the render loop has seen the flag and cleaned up.
    // Closing the console window is left to Windows: it ends the process moments after any answer, like SIGKILL.
    BOOL WINAPI onConsoleEvent (DWORD event)
    {
        switch (event)
        {
            case CTRL_C_EVENT:
                received.store (SIGINT, std::memory_order_relaxed);
                return TRUE;
            case CTRL_BREAK_EVENT:
                received.store (SIGTERM, std::memory_order_relaxed);
                return TRUE;
            default:
                return FALSE;
        }
    }
} // namespace

void watchForInterruption()
{
    SetConsoleCtrlHandler (onConsoleEvent, TRUE);
}

int interruptingSignal() noexcept
{
    return received.load (std::memory_order_relaxed);
}

const char* signalName (int signal) noexcept
{
    return signal == SIGINT ? "Ctrl+C" : (signal == SIGTERM ? "Ctrl+Break" : "a signal");
}

} // namespace zemdo::velkor
