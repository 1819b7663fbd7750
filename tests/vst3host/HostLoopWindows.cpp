// Windows: the host's loop is the system's message queue of its UI thread; there is no run loop to offer.

#include "tests/vst3host/Vst3Host.h"

#include <windows.h>

namespace zemdo::velkor::vst3host
{

std::vector<RunLoopOffer> runLoopOffers()
{
    return { RunLoopOffer::none };
}

struct HostLoop::Native
{
};

HostLoop::HostLoop (CallLog&) : native (std::make_unique<Native>()) {}

HostLoop::~HostLoop() = default;

Steinberg::FUnknown* HostLoop::runLoop()
{
    return nullptr;
}

void HostLoop::pump (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;)
    {
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        MsgWaitForMultipleObjects (0, nullptr, FALSE, static_cast<DWORD> (left.count()), QS_ALLINPUT);
    }
}

} // namespace zemdo::velkor::vst3host
