// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of a module's console table that are the same on every system: the private fallback, calls in flight
// and leaving. Attaching and the system's own objects are in MappedRegistryPosix.cpp and MappedRegistryWindows.cpp.

#include "registry/MappedRegistry.h"

#include "registry/ProcessStartKey.h"

namespace zemdo::velkor
{

MappedRegistry::MappedRegistry (Mode mode) : MappedRegistry ({}, currentProcessId(), processStartKey(), mode) {}

MappedRegistry::MappedRegistry (std::string name, std::int64_t pid, std::uint64_t startKey, Mode mode)
    : objectName (std::move (name))
{
    localTable.header.version = registryVersion;
    if (objectName.empty())
        objectName = registryObjectName (pid, startKey);
    if (mode == Mode::shareIfPossible)
        attach (pid, startKey);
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

    const auto before = std::atomic_ref<std::uint32_t> (mapped->header.attachCount).fetch_sub (1);
    // The memory itself goes with the last mapping, so a mapping left in place still works on the same object.
    releaseMapping (mapped, before == 1, unused);
}

MappedRegistry::~MappedRegistry()
{
    detach();
}

} // namespace zemdo::velkor
