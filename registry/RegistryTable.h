#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zemdo::velkor
{

/** What a registry member is. Only these three values are ever written into a slot. */
enum class InstanceRole : std::uint32_t
{
    channel = 1,
    groupBus = 2,
    mainBus = 3
};

enum class SlotState : std::uint32_t
{
    free = 0,
    live = 1,
    claiming = 2
};

/** A claimed slot and the generation it had at the claim; stale handles are recognised by the generation. */
struct RegistryHandle
{
    std::uint32_t slot = 0xFFFFFFFFu;
    std::uint32_t generation = 0;

    static constexpr RegistryHandle none() noexcept { return {}; }
    bool isNone() const noexcept { return slot == 0xFFFFFFFFu; }
    std::uint64_t toBits() const noexcept { return (static_cast<std::uint64_t> (generation) << 32) | slot; }
    static RegistryHandle fromBits (std::uint64_t bits) noexcept
    {
        return { static_cast<std::uint32_t> (bits), static_cast<std::uint32_t> (bits >> 32) };
    }
    bool operator== (const RegistryHandle&) const = default;
};

struct ConsoleSnapshot
{
    std::uint32_t channels = 0;
    std::uint32_t groups = 0;
    std::uint32_t mains = 0;
    float maxLevel = 0.0f;
    bool shared = false;
};

constexpr std::size_t registrySlotCount = 256;

/** One member of a console as the table holds it: what a meter bridge shows of it. */
struct ConsoleMember
{
    InstanceRole role = InstanceRole::channel;
    std::uint32_t logicalId = 0; // as registered: 0 while a channel is being auto-assigned, duplicates possible
    float level = 0.0f;          // the last published output peak, linear (1.0 = full scale), 0..64
};

/** The live and active members of one console, in slot order, in room for the whole table: the caller owns it and
    reads it again and again without allocating (ConsoleRegistry::readMembers). */
struct ConsoleMembers
{
    std::array<ConsoleMember, registrySlotCount> members {};
    std::uint32_t count = 0;
    bool shared = false; // read from the process-wide table (false: this module's private one)

    std::span<const ConsoleMember> view() const noexcept { return { members.data(), count }; }

    /** The counts and loudest level of these members, as ConsoleRegistry::snapshot gives them. */
    ConsoleSnapshot summary() const noexcept
    {
        ConsoleSnapshot s;
        s.shared = shared;
        for (const auto& member : view())
        {
            s.channels += member.role == InstanceRole::channel ? 1u : 0u;
            s.groups += member.role == InstanceRole::groupBus ? 1u : 0u;
            s.mains += member.role == InstanceRole::mainBus ? 1u : 0u;
            s.maxLevel = member.level > s.maxLevel ? member.level : s.maxLevel;
        }
        return s;
    }
};

// The table below is the interface between two separately built plug-in modules in one process: its layout is
// fixed byte for byte (little-endian, naturally aligned) and must never change without a new version number.

constexpr std::uint32_t registryMagic = 0x57324353u;
constexpr std::uint32_t registryVersion = 2;

struct RegistryHeader
{
    std::uint32_t magic;
    std::uint32_t version;
    std::int64_t creatorPid;
    std::uint64_t startKey;
    std::uint32_t attachCount;
    std::uint32_t reserved;
};

struct RegistrySlot
{
    std::uint32_t state;
    std::uint32_t generation;
    std::uint64_t consoleHash;
    std::uint32_t logicalId;
    std::uint32_t role;
    std::uint32_t active;
    float level;
};

struct RegistryTable
{
    RegistryHeader header;
    RegistrySlot slots[registrySlotCount];
};

static_assert (sizeof (float) == 4);
static_assert (offsetof (RegistryHeader, magic) == 0);
static_assert (offsetof (RegistryHeader, version) == 4);
static_assert (offsetof (RegistryHeader, creatorPid) == 8);
static_assert (offsetof (RegistryHeader, startKey) == 16);
static_assert (offsetof (RegistryHeader, attachCount) == 24);
static_assert (offsetof (RegistryHeader, reserved) == 28);
static_assert (sizeof (RegistryHeader) == 32);
static_assert (offsetof (RegistrySlot, state) == 0);
static_assert (offsetof (RegistrySlot, generation) == 4);
static_assert (offsetof (RegistrySlot, consoleHash) == 8);
static_assert (offsetof (RegistrySlot, logicalId) == 16);
static_assert (offsetof (RegistrySlot, role) == 20);
static_assert (offsetof (RegistrySlot, active) == 24);
static_assert (offsetof (RegistrySlot, level) == 28);
static_assert (sizeof (RegistrySlot) == 32);
static_assert (offsetof (RegistryTable, slots) == 32);
static_assert (sizeof (RegistryTable) == 8224);

} // namespace zemdo::velkor
