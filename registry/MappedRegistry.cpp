// SPDX-License-Identifier: GPL-3.0-or-later
// A module's console table as every system has it: attaching (creator or opener, the header's verdict, the attach
// count), the private fallback, calls in flight, and leaving. What each system does its own way is behind
// SystemPrimitives.h.

#include "registry/MappedRegistry.h"

#include "registry/ProcessStartKey.h"
#include "registry/RacePoints.h"

#include <cstdio>
#include <cstring>

namespace zemdo::velkor
{

namespace
{
    using Clock = std::chrono::steady_clock;
} // namespace

std::string registryObjectName (std::int64_t pid, std::uint64_t startKey)
{
    char name[64];
    std::snprintf (name, sizeof (name), "%svk2-%llx-%llx", os::objectNamespace(), static_cast<unsigned long long> (pid),
                   static_cast<unsigned long long> (startKey));
    return name;
}

enum class MappedRegistry::Outcome
{
    attached,
    retry,      // the object is being removed, went away, or its creator has not finished it: look again
    stayPrivate // nothing usable here: work on the private table
};

MappedRegistry::MappedRegistry (Mode mode) : MappedRegistry ({}, os::currentProcessId(), processStartKey(), mode) {}

MappedRegistry::MappedRegistry (std::string name, std::int64_t pid, std::uint64_t startKey, Mode mode)
    : objectName (std::move (name))
{
    localTable.header.version = registryVersion;
    if (objectName.empty())
        objectName = registryObjectName (pid, startKey);
    if (mode == Mode::shareIfPossible)
        attach (pid, startKey);
}

MappedRegistry::~MappedRegistry()
{
    detach();
}

void MappedRegistry::attach (std::int64_t pid, std::uint64_t startKey)
{
    // Another module of this process may be removing the object, or may have created it and not finished it: each
    // needs only a moment, unless its thread was descheduled. Look again until the bound, then stay private.
    const auto deadline = Clock::now() + attachBound;
    while (tryAttach (pid, startKey, deadline) == Outcome::retry && Clock::now() < deadline)
        os::pause();
}

MappedRegistry::Outcome MappedRegistry::tryAttach (std::int64_t pid, std::uint64_t startKey, Clock::time_point deadline)
{
    auto opened = os::openObject (objectName);
    if (opened.how == os::Opened::gone)
        return Outcome::retry;
    if (opened.how == os::Opened::unusable)
        return Outcome::stayPrivate;

    const bool creator = opened.how == os::Opened::created;
    if (! creator)
    {
        const auto trust = os::trust (opened.handle);
        if (trust != os::Trust::trusted)
        {
            os::close (opened.handle);
            return trust == os::Trust::notReadyYet ? Outcome::retry : Outcome::stayPrivate;
        }
    }

    auto* mapped = os::map (opened.handle);
    if (mapped == nullptr)
    {
        os::close (opened.handle);
        if (creator) // so that a module loaded later may try again
            os::removeName (objectName);
        return Outcome::stayPrivate;
    }
    const auto backOut = [&] (Outcome outcome) {
        os::unmap (mapped);
        os::close (opened.handle);
        return outcome;
    };

    auto& header = mapped->header;
    std::atomic_ref<std::uint32_t> magic (header.magic);
    std::atomic_ref<std::uint32_t> attachCount (header.attachCount);
    if (creator)
    {
        // Counted before the magic is published: an opener that sees the magic with a count of 0 knows the object
        // is being removed, never that it is new.
        std::memset (static_cast<void*> (mapped), 0, sizeof (RegistryTable));
        header.version = registryVersion;
        header.creatorPid = pid;
        header.startKey = startKey;
        attachCount.store (1, std::memory_order_relaxed);
        magic.store (registryMagic, std::memory_order_release);
    }
    else
    {
        while (magic.load (std::memory_order_acquire) != registryMagic && Clock::now() < deadline)
            os::pause();
        if (magic.load (std::memory_order_acquire) != registryMagic)
            return backOut (Outcome::retry); // past the deadline by now: attach stops there
        if (header.version != registryVersion || header.creatorPid != pid || header.startKey != startKey)
            return backOut (Outcome::stayPrivate); // left where it is: it is not ours to remove

        // Counted only up from a count above 0. At 0 the last module has left and is removing the object, and no
        // module ever counts itself in again: one that joined it would stay on a table without a name while the
        // next module to attach makes a new one. So back out and look again, until the name leads elsewhere.
        auto count = attachCount.load();
        do
        {
            if (count == 0)
            {
                racePoint (RacePoint::openerFoundTableLeaving);
                return backOut (Outcome::retry);
            }
        } while (! attachCount.compare_exchange_weak (count, count + 1));
    }

    object = opened.handle;
    tableInUse.store (mapped, std::memory_order_release);
    shared.store (true, std::memory_order_relaxed);
    return Outcome::attached;
}

MappedRegistry::Access::Access (MappedRegistry& registryToUse) noexcept
    : registry (registryToUse),
      table (registry.enter())
{
}

MappedRegistry::Access::~Access()
{
    registry.callsInFlight.fetch_sub (1, std::memory_order_release);
}

RegistryTable& MappedRegistry::enter() noexcept
{
    callsInFlight.fetch_add (1, std::memory_order_seq_cst);
    return *tableInUse.load (std::memory_order_seq_cst);
}

bool MappedRegistry::noCallInFlight() const noexcept
{
    const auto deadline = Clock::now() + callsInFlightBound;
    while (callsInFlight.load (std::memory_order_seq_cst) != 0)
    {
        if (Clock::now() >= deadline)
            return false;
        os::pause();
    }
    return true;
}

void MappedRegistry::detach() noexcept
{
    if (! shared.load (std::memory_order_relaxed))
        return;

    // Both sides are sequentially consistent: an Access counts itself before it loads the pointer, and detach swaps
    // the pointer before it reads the count. So a call that still loaded the shared table is seen in the count,
    // and every later call loads the private one. The count cannot tell the two apart, so detach may wait for a
    // call on the private table too: that only costs the length of that call.
    auto* mapped = tableInUse.exchange (&localTable, std::memory_order_seq_cst);
    shared.store (false, std::memory_order_relaxed);
    const bool unused = noCallInFlight();

    // The last module out takes the name away, so that one attaching later in this process makes the object anew
    // (where a name goes with its object's last handle, closing the handle below does that).
    if (std::atomic_ref<std::uint32_t> (mapped->header.attachCount).fetch_sub (1) == 1)
    {
        racePoint (RacePoint::lastOutBeforeRemoval);
        os::removeName (objectName);
    }
    os::close (object);
    // The memory goes with the last mapping, so a mapping left in place still works on the same object.
    if (unused)
        os::unmap (mapped);
}

} // namespace zemdo::velkor
