/*
 * Keeps an instance's console id, logical number and registry handle, and pushes each change of id
 * or number into the registry's routing for its slot. The setters write the state tree and the
 * atomics first, then route, and bump the revision last. Connecting claims a slot only while the
 * handle is none; disconnecting frees it and sets the handle back to none.
 */
#include "plugin/ConsoleMembership.h"

namespace zemdo::velkor
{

juce::String ConsoleMembership::normaliseConsoleId (const juce::String& text)
{
    // The second trim matters after the cut: "abcdefghijklmno pq" cut to 16 characters ends in a
    // space, which it removes, leaving 15 characters.
    const auto id = text.trim().substring (0, maximumConsoleIdLength).trim();
    return id.isEmpty() ? juce::String ("A") : id;
}

void ConsoleMembership::setConsoleId (const juce::String& text, InstanceRole role)
{
    const auto id = normaliseConsoleId (text);
    {
        const std::lock_guard<std::mutex> guard (idLock);
        consoleId = id;
    }
    parameters.state.setProperty ("consoleId", id, nullptr);
    const auto utf8 = id.toUTF8();
    // The hash covers the UTF-8 bytes without the terminating null, which sizeInBytes counts.
    consoleHash.store (ConsoleRegistry::hashConsoleId ({ utf8.getAddress(), utf8.sizeInBytes() - 1 }),
                       std::memory_order_relaxed);
    ConsoleRegistry::updateRouting (getHandle(), getConsoleHash(), getLogicalId(), role);
    // Released last, so a reader who acquires the new revision also sees the id, hash and routing
    // written above.
    revision.fetch_add (1, std::memory_order_release);
}

juce::String ConsoleMembership::getConsoleId() const
{
    const std::lock_guard<std::mutex> guard (idLock);
    return consoleId;
}

void ConsoleMembership::setLogicalId (unsigned int number, InstanceRole role)
{
    // 0 becomes 1, and a number above the highest becomes the highest; with a highest of 64, 70
    // becomes 64.
    const auto clamped = number == 0 ? 1u : (number > highestNumber ? highestNumber : number);
    logicalId.store (clamped, std::memory_order_relaxed);
    parameters.state.setProperty ("logicalId", static_cast<int> (clamped), nullptr);
    ConsoleRegistry::updateRouting (getHandle(), getConsoleHash(), clamped, role);
    revision.fetch_add (1, std::memory_order_release);
}

std::uint32_t ConsoleMembership::autoAssign (InstanceRole role)
{
    // Routing under number 0 first gives up the own number, so the registry's search for the
    // lowest free number may hand it straight back.
    ConsoleRegistry::updateRouting (getHandle(), getConsoleHash(), 0, role);
    setLogicalId (ConsoleRegistry::autoAssign (getConsoleHash(), role, highestNumber), role);
    return getLogicalId();
}

void ConsoleMembership::connect (InstanceRole role) noexcept
{
    // Only while no slot is held, so a second preparation does not claim a second slot.
    if (getHandle().isNone())
        registryHandle.store (ConsoleRegistry::connect (getConsoleHash(), getLogicalId(), role).toBits(),
                              std::memory_order_relaxed);
}

void ConsoleMembership::disconnect() noexcept
{
    ConsoleRegistry::disconnect (getHandle());
    // Back to none, so that the next connect claims a fresh slot.
    registryHandle.store (RegistryHandle::none().toBits(), std::memory_order_relaxed);
}

void ConsoleMembership::updateRole (InstanceRole role) noexcept
{
    ConsoleRegistry::updateRole (getHandle(), role);
}

void ConsoleMembership::publish (float peak) noexcept
{
    ConsoleRegistry::publish (getHandle(), true, peak);
}

} // namespace zemdo::velkor
