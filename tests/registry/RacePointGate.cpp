// SPDX-License-Identifier: GPL-3.0-or-later
// The registry's race points in its test build: a thread that reaches an armed one waits for the test's word.

#include "tests/registry/RacePointGate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zemdo::velkor
{
namespace
{
    struct PointState
    {
        bool armed = false;
        bool released = false;
        int arrivals = 0;
    };

    std::mutex mutex;
    std::condition_variable changed;
    // One state per race point, indexed by the enum's value; the single mutex and condition
    // variable serve both.
    PointState states[2];

    PointState& stateOf (RacePoint point)
    {
        return states[static_cast<int> (point)];
    }
} // namespace

// An unarmed point costs only the lock. An armed one counts the arrival for arrivals() and blocks
// the thread until release() or the gate's destructor lets it go.
void racePoint (RacePoint point) noexcept
{
    std::unique_lock lock (mutex);
    auto& state = stateOf (point);
    if (! state.armed)
        return;
    ++state.arrivals;
    changed.notify_all();
    // The predicate covers spurious wakeups and lets threads through when the gate is destroyed
    // without a release().
    changed.wait (lock, [&] { return state.released || ! state.armed; });
}

namespace testing
{
    RacePointGate::RacePointGate (RacePoint pointToHold) : point (pointToHold)
    {
        const std::lock_guard lock (mutex);
        // Arming also resets released and the count, so a new gate on the same point starts from
        // zero.
        stateOf (point) = { true, false, 0 };
    }

    RacePointGate::~RacePointGate()
    {
        const std::lock_guard lock (mutex);
        stateOf (point) = {};
        changed.notify_all();
    }

    int RacePointGate::arrivals() const
    {
        const std::lock_guard lock (mutex);
        return stateOf (point).arrivals;
    }

    void RacePointGate::release()
    {
        const std::lock_guard lock (mutex);
        stateOf (point).released = true;
        changed.notify_all();
    }

    bool eventually (const std::function<bool()>& condition)
    {
        // Polls every millisecond against a steady clock, so wall-clock changes cannot shorten or
        // stretch the ten seconds.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }
} // namespace testing

} // namespace zemdo::velkor
