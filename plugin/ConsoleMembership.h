#pragma once

#include "registry/ConsoleRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace zemdo::velkor
{

/** An instance's place on its console: the console id (kept as text in the state tree, seen by the registry
    only as its hash), the logical number and the registry slot. Both processors own one.

    Membership changes run on the message thread; connect and disconnect on the host's preparation thread;
    publish (and the bus's role update) on the audio thread. The values crossing threads are single words
    held in relaxed atomics. Nothing here touches the audio. */
class ConsoleMembership
{
public:
    static constexpr int maximumConsoleIdLength = 16;

    ConsoleMembership (juce::AudioProcessorValueTreeState& state, std::uint32_t highestLogicalId) noexcept
        : parameters (state), highestNumber (highestLogicalId)
    {
    }

    /** Trims white space, keeps 16 characters, "A" when empty; stores it and re-routes the slot. */
    void setConsoleId (const juce::String& text, InstanceRole role);
    juce::String getConsoleId() const;

    /** Clamps to 1..highest, stores it and re-routes the slot. */
    void setLogicalId (unsigned int number, InstanceRole role);

    /** The channel editor's AUTO ASSIGN: give up the own number, take the lowest free one. */
    std::uint32_t autoAssign (InstanceRole role);

    /** Claims a slot if this instance has none (at the end of preparation). */
    void connect (InstanceRole role) noexcept;
    /** Frees the slot, if any (release and destruction). */
    void disconnect() noexcept;
    /** Rewrites the slot's role (the bus's role tracking, on the audio thread). */
    void updateRole (InstanceRole role) noexcept;
    /** The block's peak into the slot (the block's last action, on the audio thread). */
    void publish (float peak) noexcept;

    std::uint64_t getConsoleHash() const noexcept { return consoleHash.load (std::memory_order_relaxed); }
    std::uint32_t getLogicalId() const noexcept { return logicalId.load (std::memory_order_relaxed); }
    RegistryHandle getHandle() const noexcept { return RegistryHandle::fromBits (handle.load (std::memory_order_relaxed)); }
    ConsoleSnapshot snapshot() const noexcept { return ConsoleRegistry::snapshot (getConsoleHash()); }

private:
    juce::AudioProcessorValueTreeState& parameters;
    const std::uint32_t highestNumber;
    std::atomic<std::uint64_t> handle { RegistryHandle::none().toBits() };
    std::atomic<std::uint64_t> consoleHash { 0 };
    std::atomic<std::uint32_t> logicalId { 1 };
};

} // namespace zemdo::velkor
