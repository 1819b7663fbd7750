// SPDX-License-Identifier: GPL-3.0-or-later
// A table full of nonsense, as a broken or hostile module could leave it: every operation stays within its
// ranges and within the table (the sanitizer builds run this too).

#include "registry/ConsoleRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zemdo::velkor
{
namespace
{

    // Steps state and id by i%6, role by (i/6)%6 and level by (i/3)%6, so many combinations of
    // valid and out-of-range values occur. Every third slot carries the given console, and every
    // fifth is inactive.
    void fillWithNonsense (RegistryTable& table, std::uint64_t console)
    {
        const std::uint32_t roles[] = { 0, 99, 1, 2, 3, 0xFFFFFFFFu };
        const std::uint32_t ids[] = { 0, 257, 300, 0xFFFFFFFFu, 64, 1 };
        const float levels[] = {
            std::numeric_limits<float>::quiet_NaN(), -5.0f, std::numeric_limits<float>::infinity(), 1.0e30f, 0.5f,
            -std::numeric_limits<float>::infinity()
        };
        // No entry is 0, so no slot counts as free and the connect below must fail.
        const std::uint32_t states[] = { 1, 3, 0xFFFFFFFFu, 2, 7, 1 };
        for (std::size_t i = 0; i < registrySlotCount; ++i)
        {
            auto& slot = table.slots[i];
            slot.state = states[i % 6];
            // Generations and foreign console hashes come from multiplying the index, which
            // scatters them; slot 0 gets generation 0 this way.
            slot.generation = static_cast<std::uint32_t> (i * 2654435761u);
            slot.consoleHash = (i % 3 == 0) ? console : i * 0x9E3779B97F4A7C15ull;
            slot.logicalId = ids[i % 6];
            slot.role = roles[(i / 6) % 6];
            slot.active = (i % 5 == 0) ? 0u : static_cast<std::uint32_t> (i * 31);
            slot.level = levels[(i / 3) % 6];
        }
    }

    TEST (CorruptTable, SnapshotsAutoAssignAndMembershipStayInRange)
    {
        MappedRegistry registry ("/vk2-unused", 1, 1, MappedRegistry::Mode::privateOnly);
        const auto console = ConsoleRegistry::hashConsoleId ("A");
        fillWithNonsense (registry.table(), console);

        // Whatever the slots hold, the role counts cannot exceed the slot count, and maxLevel
        // stays finite and within 0 to 64 despite NaN, infinite and huge levels.
        const auto s = ConsoleRegistry::snapshot (registry, console);
        EXPECT_LE (s.channels + s.groups + s.mains, registrySlotCount);
        EXPECT_TRUE (std::isfinite (s.maxLevel));
        EXPECT_GE (s.maxLevel, 0.0f);
        EXPECT_LE (s.maxLevel, 64.0f);

        ConsoleMembers members;
        ConsoleRegistry::readMembers (registry, console, members);
        EXPECT_LE (members.count, registrySlotCount);
        // Only members with one of the three known roles and a level in 0 to 64 come through;
        // roles 0, 99 and 0xFFFFFFFF are dropped.
        for (const auto& member : members.view())
        {
            EXPECT_TRUE (member.role == InstanceRole::channel || member.role == InstanceRole::groupBus
                         || member.role == InstanceRole::mainBus);
            EXPECT_TRUE (std::isfinite (member.level) && member.level >= 0.0f && member.level <= 64.0f);
        }

        // Limits include 0 and values above 256. The result must lie between 1 and the limit
        // capped at 256, and is 1 for a limit of 0, even with ids of 0, 257 or 0xFFFFFFFF in the
        // table.
        for (std::uint32_t limit : { 0u, 1u, 32u, 64u, 256u, 300u, 0xFFFFFFFFu })
            for (auto role : { InstanceRole::channel, InstanceRole::groupBus, InstanceRole::mainBus })
            {
                const auto n = ConsoleRegistry::autoAssign (registry, console, role, limit);
                EXPECT_GE (n, 1u);
                EXPECT_LE (n, limit == 0 ? 1u : std::min<std::uint32_t> (limit, 256u));
            }

        // Claiming, publishing and leaving still work on whatever slots are really free (state 0: none here),
        // and never touch a slot through a handle that does not match it.
        const auto handle = ConsoleRegistry::connect (registry, console, 1, InstanceRole::channel);
        // With no slot at state 0, connect returns none.
        EXPECT_TRUE (handle.isNone());
        // Indexes 256 and 0xFFFFFFFE lie outside the table, and generation 12345 need not match
        // the slots in range. Any out-of-bounds access shows up in the sanitizer builds.
        for (std::uint32_t slot : { 0u, 1u, 255u, 256u, 0xFFFFFFFEu })
        {
            const RegistryHandle forged { slot, 12345 };
            ConsoleRegistry::publish (registry, forged, true, 1.0f);
            ConsoleRegistry::updateRouting (registry, forged, console, 3, InstanceRole::mainBus);
            ConsoleRegistry::disconnect (registry, forged);
        }

        // Free a few slots the hard way: connect takes them and the counts follow.
        registry.table().slots[10].state = 0;
        registry.table().slots[200].state = 0;
        const auto a = ConsoleRegistry::connect (registry, console, 5, InstanceRole::channel);
        const auto b = ConsoleRegistry::connect (registry, console, 6, InstanceRole::channel);
        // connect takes the free slots lowest index first: 10, then 200.
        EXPECT_EQ (a.slot, 10u);
        EXPECT_EQ (b.slot, 200u);
        // The claim bumps slot 10's scattered generation, and the result is never 0.
        EXPECT_NE (a.generation, 0u);
        const auto after = ConsoleRegistry::snapshot (registry, console);
        EXPECT_LE (after.channels + after.groups + after.mains, registrySlotCount);
    }

    TEST (CorruptTable, GenerationZeroInATableIsNeverHandedOut)
    {
        MappedRegistry registry ("/vk2-unused", 1, 1, MappedRegistry::Mode::privateOnly);
        registry.table().slots[0].generation = 0xFFFFFFFFu;
        registry.table().slots[1].generation = 0;
        // Slot 0 at the maximum wraps to 1 and is taken, so the second connect claims slot 1,
        // whose 0 steps to 1. A console hash of 1 is used as it is.
        EXPECT_EQ (ConsoleRegistry::connect (registry, 1, 1, InstanceRole::channel).generation, 1u);
        EXPECT_EQ (ConsoleRegistry::connect (registry, 1, 1, InstanceRole::channel).generation, 1u);
    }

} // namespace
} // namespace zemdo::velkor
