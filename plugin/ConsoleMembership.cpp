#include "plugin/ConsoleMembership.h"

namespace zemdo::velkor
{

void ConsoleMembership::setConsoleId (const juce::String& text, InstanceRole role)
{
    // Trim before cutting, so white space that ends up last after the cut stays part of the id.
    auto id = text.trim().substring (0, maximumConsoleIdLength);
    if (id.isEmpty())
        id = "A";

    parameters.state.setProperty ("consoleId", id, nullptr);
    const auto utf8 = id.toUTF8();
    consoleHash.store (ConsoleRegistry::hashConsoleId ({ utf8.getAddress(), utf8.sizeInBytes() - 1 }), std::memory_order_relaxed);
    ConsoleRegistry::updateRouting (getHandle(), getConsoleHash(), getLogicalId(), role);
}

juce::String ConsoleMembership::getConsoleId() const
{
    const auto& value = parameters.state.getProperty ("consoleId");
    return value.isVoid() ? juce::String ("A") : value.toString();
}

void ConsoleMembership::setLogicalId (unsigned int number, InstanceRole role)
{
    const auto clamped = number == 0 ? 1u : (number > highestNumber ? highestNumber : number);
    logicalId.store (clamped, std::memory_order_relaxed);
    parameters.state.setProperty ("logicalId", static_cast<int> (clamped), nullptr);
    ConsoleRegistry::updateRouting (getHandle(), getConsoleHash(), clamped, role);
}

std::uint32_t ConsoleMembership::autoAssign (InstanceRole role)
{
    ConsoleRegistry::updateRouting (getHandle(), getConsoleHash(), 0, role);
    setLogicalId (ConsoleRegistry::autoAssign (getConsoleHash(), role, highestNumber), role);
    return getLogicalId();
}

void ConsoleMembership::connect (InstanceRole role) noexcept
{
    if (getHandle().isNone())
        handle.store (ConsoleRegistry::connect (getConsoleHash(), getLogicalId(), role).toBits(), std::memory_order_relaxed);
}

void ConsoleMembership::disconnect() noexcept
{
    ConsoleRegistry::disconnect (getHandle());
    handle.store (RegistryHandle::none().toBits(), std::memory_order_relaxed);
}

void ConsoleMembership::updateRole (InstanceRole role) noexcept
{
    ConsoleRegistry::updateRouting (getHandle(), getConsoleHash(), getLogicalId(), role);
}

void ConsoleMembership::publish (float peak) noexcept
{
    ConsoleRegistry::publish (getHandle(), true, peak);
}

} // namespace zemdo::velkor
