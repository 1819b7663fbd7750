/*
 * Implements the console table operations on fixed slots that many modules of a process may share.
 * A slot goes from free to claiming by compare-exchange, has its fields written, and is then
 * published as live with a release store; readers test liveness with acquire and skip every other
 * slot. A handle carries the slot index and the generation of its claim, so operations on a freed
 * or reclaimed slot find nothing and do nothing. Each operation holds a MappedRegistry::Access for
 * its whole length, which lets detach wait for it, and the overloads without a registry forward to
 * the one from registry().
 */
#include "registry/ConsoleRegistry.h"

#include <atomic>
#include <cmath>

namespace zemdo::velkor
{

namespace
{
    // Views a plain table field as atomic, since the table is a plain struct that other modules
    // may also map; the static_assert keeps any hidden lock out of shared memory and the audio
    // thread.
    template <typename T>
    std::atomic_ref<T> field (T& value) noexcept
    {
        static_assert (std::atomic_ref<T>::is_always_lock_free);
        return std::atomic_ref<T> (value);
    }

    constexpr auto relaxed = std::memory_order_relaxed;

    bool isLive (RegistrySlot& slot) noexcept
    {
        // Acquire pairs with the release store of live in connect, so the fields written before it
        // are visible to whoever sees live.
        return field (slot.state).load (std::memory_order_acquire) == static_cast<std::uint32_t> (SlotState::live);
    }

    /** The slot a handle names, if it is in range, live and of the handle's generation. */
    RegistrySlot* checkedSlot (RegistryTable& table, RegistryHandle handle) noexcept
    {
        if (handle.slot >= registrySlotCount)
            return nullptr;
        auto& slot = table.slots[handle.slot];
        // A slot that was freed and claimed again carries a new generation, so an old handle to it
        // fails here.
        if (! isLive (slot) || field (slot.generation).load (relaxed) != handle.generation)
            return nullptr;
        return &slot;
    }

    /** Whether a slot holds a live, active member of the console: the members snapshots count and bridges show. */
    bool isActiveMemberOf (RegistrySlot& slot, std::uint64_t consoleHash) noexcept
    {
        return isLive (slot) && field (slot.active).load (relaxed) != 0
            && field (slot.consoleHash).load (relaxed) == consoleHash;
    }

    // Non-finite and negative levels read as 0 and large ones are capped: NaN gives 0, -0.5 gives
    // 0, 100 gives 64.
    float sanitisedLevel (float level) noexcept
    {
        if (! std::isfinite (level) || level < 0.0f)
            return 0.0f;
        return level > 64.0f ? 64.0f : level;
    }
} // namespace

std::uint64_t ConsoleRegistry::hashConsoleId (std::string_view id) noexcept
{
    std::uint64_t h = 0x14650FB0739D0383ull;
    for (const char c : id)
    {
        auto b = static_cast<std::uint8_t> (c);
        // Bytes 'a'..'z' are shifted to 'A'..'Z', so "a1" and "A1" give the same hash; other
        // bytes, including UTF-8 ones, go in unchanged.
        if (b >= 0x61 && b <= 0x7A)
            b = static_cast<std::uint8_t> (b - 0x20);
        h = (h ^ b) * 0x100000001B3ull;
    }
    // The result is never 0: a product of 0 is replaced by 1.
    return h == 0 ? 1 : h;
}

MappedRegistry& ConsoleRegistry::registry() noexcept
{
    // A function-local static is built on the first call, safely for concurrent first calls, and
    // destroyed at exit, where its destructor detaches.
    static MappedRegistry instance;
    return instance;
}

RegistryHandle ConsoleRegistry::connect (MappedRegistry& registry, std::uint64_t consoleHash, std::uint32_t logicalId,
                                         InstanceRole role) noexcept
{
    const MappedRegistry::Access table (registry);
    for (std::uint32_t i = 0; i < registrySlotCount; ++i)
    {
        auto& slot = table->slots[i];
        auto expected = static_cast<std::uint32_t> (SlotState::free);
        // Only the caller whose exchange succeeds owns the slot; a claiming slot is not live, so
        // readers ignore its half-written fields.
        if (! field (slot.state).compare_exchange_strong (expected, static_cast<std::uint32_t> (SlotState::claiming)))
            continue;

        // The generation rises on every claim; wrapping past the top gives 0, which is replaced by
        // 1, so a live slot never has generation 0.
        std::uint32_t generation = field (slot.generation).fetch_add (1) + 1;
        if (generation == 0)
        {
            generation = 1;
            field (slot.generation).store (1, relaxed);
        }
        field (slot.consoleHash).store (consoleHash, relaxed);
        field (slot.logicalId).store (logicalId, relaxed);
        field (slot.role).store (static_cast<std::uint32_t> (role), relaxed);
        field (slot.level).store (0.0f, relaxed);
        field (slot.active).store (1, relaxed);
        // Release publishes every store above before the slot counts as live.
        field (slot.state).store (static_cast<std::uint32_t> (SlotState::live), std::memory_order_release);
        return { i, generation };
    }
    // Every slot is claiming or live: the caller gets no handle.
    return RegistryHandle::none();
}

void ConsoleRegistry::disconnect (MappedRegistry& registry, RegistryHandle handle) noexcept
{
    const MappedRegistry::Access table (registry);
    if (auto* slot = checkedSlot (*table, handle))
    {
        // Active and level are cleared before the slot is freed; the generation stays until the
        // next claim changes it.
        field (slot->active).store (0, relaxed);
        field (slot->level).store (0.0f, relaxed);
        field (slot->state).store (static_cast<std::uint32_t> (SlotState::free), std::memory_order_release);
    }
}

void ConsoleRegistry::updateRouting (MappedRegistry& registry, RegistryHandle handle, std::uint64_t consoleHash,
                                     std::uint32_t logicalId, InstanceRole role) noexcept
{
    const MappedRegistry::Access table (registry);
    if (auto* slot = checkedSlot (*table, handle))
    {
        field (slot->consoleHash).store (consoleHash, relaxed);
        field (slot->logicalId).store (logicalId, relaxed);
        field (slot->role).store (static_cast<std::uint32_t> (role), relaxed);
    }
}

void ConsoleRegistry::updateRole (MappedRegistry& registry, RegistryHandle handle, InstanceRole role) noexcept
{
    const MappedRegistry::Access table (registry);
    if (auto* slot = checkedSlot (*table, handle))
        field (slot->role).store (static_cast<std::uint32_t> (role), relaxed);
}

void ConsoleRegistry::publish (MappedRegistry& registry, RegistryHandle handle, bool active, float level) noexcept
{
    const MappedRegistry::Access table (registry);
    if (auto* slot = checkedSlot (*table, handle))
    {
        field (slot->level).store (sanitisedLevel (level), relaxed);
        field (slot->active).store (active ? 1u : 0u, relaxed);
    }
}

ConsoleSnapshot ConsoleRegistry::snapshot (MappedRegistry& registry, std::uint64_t consoleHash) noexcept
{
    ConsoleSnapshot result;
    result.shared = registry.isShared();
    const MappedRegistry::Access table (registry);
    for (auto& slot : table->slots)
    {
        if (! isActiveMemberOf (slot, consoleHash))
            continue;
        // A role no case names adds to no count, but its level still reaches maxLevel below.
        switch (field (slot.role).load (relaxed))
        {
            case static_cast<std::uint32_t> (InstanceRole::channel):
                ++result.channels;
                break;
            case static_cast<std::uint32_t> (InstanceRole::groupBus):
                ++result.groups;
                break;
            case static_cast<std::uint32_t> (InstanceRole::mainBus):
                ++result.mains;
                break;
            default:
                break;
        }
        // A table another module writes is outside input: only a sane level may reach an editor.
        result.maxLevel = std::fmax (result.maxLevel, sanitisedLevel (field (slot.level).load (relaxed)));
    }
    return result;
}

void ConsoleRegistry::readMembers (MappedRegistry& registry, std::uint64_t consoleHash, ConsoleMembers& into) noexcept
{
    // Reset first, so a console with no members leaves the count at 0.
    into.count = 0;
    into.shared = registry.isShared();
    const MappedRegistry::Access table (registry);
    for (auto& slot : table->slots)
    {
        if (! isActiveMemberOf (slot, consoleHash))
            continue;
        const auto role = field (slot.role).load (relaxed);
        // Roles numerically outside channel..mainBus are dropped, so every member copied holds a
        // valid enumerator.
        if (role < static_cast<std::uint32_t> (InstanceRole::channel)
            || role > static_cast<std::uint32_t> (InstanceRole::mainBus))
            continue;
        auto& member = into.members[into.count++];
        member.role = static_cast<InstanceRole> (role);
        member.logicalId = field (slot.logicalId).load (relaxed);
        member.level = sanitisedLevel (field (slot.level).load (relaxed));
    }
}

std::uint32_t ConsoleRegistry::autoAssign (MappedRegistry& registry, std::uint64_t consoleHash, InstanceRole role,
                                           std::uint32_t maxNumber) noexcept
{
    // A maxNumber of 0 becomes 1, and larger values are capped at registrySlotCount, which used
    // can index because it has one extra entry.
    const std::uint32_t limit = maxNumber == 0 ? 1 : (maxNumber < registrySlotCount ? maxNumber : registrySlotCount);
    bool used[registrySlotCount + 1] = {};
    const MappedRegistry::Access table (registry);
    for (auto& slot : table->slots)
    {
        // Live slots count here whether active or not, so a number held by an inactive member is
        // not handed out again.
        if (! isLive (slot) || field (slot.consoleHash).load (relaxed) != consoleHash
            || field (slot.role).load (relaxed) != static_cast<std::uint32_t> (role))
            continue;
        const auto number = field (slot.logicalId).load (relaxed);
        // Numbers above the limit are ignored; a number of 0 marks used[0], which the search never
        // reads.
        if (number <= limit)
            used[number] = true;
    }
    // The lowest free number wins: with limit 8 and numbers 1, 2 and 4 taken, it returns 3; with
    // 1..8 all taken, it returns 8.
    for (std::uint32_t n = 1; n <= limit; ++n)
        if (! used[n])
            return n;
    return limit;
}

RegistryHandle ConsoleRegistry::connect (std::uint64_t consoleHash, std::uint32_t logicalId, InstanceRole role) noexcept
{
    return connect (registry(), consoleHash, logicalId, role);
}

void ConsoleRegistry::disconnect (RegistryHandle handle) noexcept
{
    disconnect (registry(), handle);
}

void ConsoleRegistry::updateRouting (RegistryHandle handle, std::uint64_t consoleHash, std::uint32_t logicalId,
                                     InstanceRole role) noexcept
{
    updateRouting (registry(), handle, consoleHash, logicalId, role);
}

void ConsoleRegistry::updateRole (RegistryHandle handle, InstanceRole role) noexcept
{
    updateRole (registry(), handle, role);
}

void ConsoleRegistry::publish (RegistryHandle handle, bool active, float level) noexcept
{
    publish (registry(), handle, active, level);
}

ConsoleSnapshot ConsoleRegistry::snapshot (std::uint64_t consoleHash) noexcept
{
    return snapshot (registry(), consoleHash);
}

void ConsoleRegistry::readMembers (std::uint64_t consoleHash, ConsoleMembers& into) noexcept
{
    readMembers (registry(), consoleHash, into);
}

std::uint32_t ConsoleRegistry::autoAssign (std::uint64_t consoleHash, InstanceRole role,
                                           std::uint32_t maxNumber) noexcept
{
    return autoAssign (registry(), consoleHash, role, maxNumber);
}

} // namespace zemdo::velkor
