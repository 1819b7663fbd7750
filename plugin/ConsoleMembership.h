#pragma once

#include "registry/ConsoleRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zemdo::velkor
{

/** An instance's place on its console: the console id (kept as text in the state tree, seen by the registry
    only as its hash), the logical number and the registry slot. Both processors own one.

    Membership changes run on the message thread or the host's state thread; connect and disconnect on the
    host's preparation thread; publish (and the bus's role update) on the audio thread. The values the audio
    thread reads are single words held in relaxed atomics; the id's text is guarded by a lock the audio
    thread never takes. Nothing here touches the audio. */
class ConsoleMembership
{
public:
    static constexpr int maximumConsoleIdLength = 16;

    /** The id as it is kept: trimmed, cut to 16 characters, trimmed again (a cut can leave a space last, which
        the next load would trim away into another console), "A" when empty. Cleaning a kept id changes nothing. */
    static juce::String normaliseConsoleId (const juce::String& text);

    ConsoleMembership (juce::AudioProcessorValueTreeState& state, std::uint32_t highestLogicalId) noexcept
        : parameters (state),
          highestNumber (highestLogicalId)
    {
    }

    /** Normalises the id, stores it and re-routes the slot. */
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
    /** Rewrites the slot's role (the bus's role tracking). */
    void updateRole (InstanceRole role) noexcept;
    /** The block's peak into the slot (the block's last action, on the audio thread). */
    void publish (float peak) noexcept;

    std::uint64_t getConsoleHash() const noexcept { return consoleHash.load (std::memory_order_relaxed); }
    std::uint32_t getLogicalId() const noexcept { return logicalId.load (std::memory_order_relaxed); }
    RegistryHandle getHandle() const noexcept
    {
        return RegistryHandle::fromBits (registryHandle.load (std::memory_order_relaxed));
    }
    ConsoleSnapshot snapshot() const noexcept { return ConsoleRegistry::snapshot (getConsoleHash()); }

    /** Counts every change of console id or number, by whatever path (editor, restore, host preset), so that an
        open editor sees when its fields went stale. */
    std::uint32_t getRevision() const noexcept { return revision.load (std::memory_order_acquire); }

private:
    juce::AudioProcessorValueTreeState& parameters;
    const std::uint32_t highestNumber;
    std::atomic<std::uint64_t> registryHandle { RegistryHandle::none().toBits() };
    std::atomic<std::uint64_t> consoleHash { 0 };
    std::atomic<std::uint32_t> logicalId { 1 };
    std::atomic<std::uint32_t> revision { 0 };
    mutable std::mutex idLock;
    juce::String consoleId { "A" };
};

} // namespace zemdo::velkor
