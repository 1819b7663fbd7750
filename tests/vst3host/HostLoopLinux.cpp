// Linux: the run loop a VST3 host offers its plug-ins (Steinberg::Linux::IRunLoop), run on the host's thread: it
// watches the file descriptors they register and calls their timers.

#include "tests/vst3host/Vst3Host.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

namespace zemdo::velkor::vst3host
{

using namespace Steinberg;

// Lists every run loop offer this host can make; the first, contextAndFrame, is the one a caller
// taking front() gets.
std::vector<RunLoopOffer> runLoopOffers()
{
    return { RunLoopOffer::contextAndFrame, RunLoopOffer::frameOnly, RunLoopOffer::none };
}

// The IRunLoop that plug-ins register descriptors and timers with; HostLoop owns it, and pump
// drives it through repeated calls to turn.
struct HostLoop::Native final : public Linux::IRunLoop
{
    explicit Native (CallLog& l) : log (l) {}

    // Answers for FUnknown and IRunLoop only, both with the same pointer, and clears object on any
    // other query.
    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
    {
        *object = nullptr;
        if (std::memcmp (queried, FUnknown_iid, sizeof (TUID)) == 0
            || std::memcmp (queried, Linux::IRunLoop_iid, sizeof (TUID)) == 0)
            *object = static_cast<Linux::IRunLoop*> (this);
        return *object != nullptr ? kResultOk : kNoInterface;
    }
    // The count is fixed at 1: a plug-in's release never deletes this object, whose lifetime is
    // that of HostLoop's unique_ptr.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        log.record ("registerEventHandler");
        // A null handler is refused. A handler registered again, with the same or another
        // descriptor, gets another entry, and unregistering removes every entry of it.
        if (handler == nullptr)
            return kInvalidArgument;
        handlers.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        log.record ("unregisterEventHandler");
        std::erase_if (handlers, [handler] (const Watched& watched) { return watched.handler == handler; });
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        log.record ("registerTimer");
        // A null handler or a zero interval is refused. The first call is due one interval after
        // registering: at 50 ms, no sooner than 50 ms from now.
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;
        const auto interval = std::chrono::milliseconds (milliseconds);
        timers.push_back ({ handler, interval, std::chrono::steady_clock::now() + interval });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        log.record ("unregisterTimer");
        std::erase_if (timers, [handler] (const Timer& timer) { return timer.handler == handler; });
        return kResultTrue;
    }

    /** One turn: waits at most until the next timer for a descriptor to be ready, then calls what is due. */
    void turn (std::chrono::steady_clock::time_point end)
    {
        // Sleeps until the earliest timer or the end of the pump. With the end 300 ms away and a
        // timer due in 40 ms, poll waits at most 40 ms; an overdue timer clamps the wait to 0.
        auto wake = end;
        for (const auto& timer : timers)
            wake = std::min (wake, timer.due);
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds> (wake - std::chrono::steady_clock::now());

        // Rebuilt each turn, so descriptors registered by a callback are polled from the next turn
        // on.
        std::vector<pollfd> fds;
        for (const auto& watched : handlers)
            fds.push_back ({ watched.fd, POLLIN, 0 });
        ::poll (fds.data(), fds.size(), static_cast<int> (std::max<std::int64_t> (0, wait.count())));

        // A callback may register or unregister handlers: each is looked up again before it is called.
        for (const auto& ready : fds)
            if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                for (const auto watched : std::vector<Watched> (handlers))
                    if (watched.fd == ready.fd && isWatched (watched))
                        watched.handler->onFDIsSet (watched.fd);

        const auto now = std::chrono::steady_clock::now();
        // Iterates a copy because onTimer may change timers; hasTimer skips a handler that an
        // earlier callback unregistered.
        for (const auto timer : std::vector<Timer> (timers))
            if (timer.due <= now && hasTimer (timer.handler))
            {
                // The next due time counts from now, not from the old due time: with interval 50,
                // due at 100 and a turn at 170, the next is due at 220, after a single call.
                for (auto& kept : timers)
                    if (kept.handler == timer.handler)
                        kept.due = now + kept.interval;
                timer.handler->onTimer();
            }
    }

    struct Watched
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    // Matches the handler and descriptor together, so a handler still watching other descriptors
    // is not called for one it dropped.
    bool isWatched (const Watched& watched) const
    {
        return std::any_of (handlers.begin(), handlers.end(), [&] (const Watched& other) {
            return other.handler == watched.handler && other.fd == watched.fd;
        });
    }
    bool hasTimer (Linux::ITimerHandler* handler) const
    {
        return std::any_of (timers.begin(), timers.end(),
                            [&] (const Timer& timer) { return timer.handler == handler; });
    }

    // Receives each IRunLoop call by name, for tests to count.
    CallLog& log;
    std::vector<Watched> handlers;
    std::vector<Timer> timers;
};

HostLoop::HostLoop (CallLog& log) : native (std::make_unique<Native> (log)) {}

HostLoop::~HostLoop() = default;

// Valid for as long as this HostLoop lives.
FUnknown* HostLoop::runLoop()
{
    return native.get();
}

void HostLoop::pump (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // Always runs at least one turn, so pump(0ms) still polls once with no wait and calls any due
    // timers.
    do
        native->turn (end);
    while (std::chrono::steady_clock::now() < end);
}

} // namespace zemdo::velkor::vst3host
