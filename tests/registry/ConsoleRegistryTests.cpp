// SPDX-License-Identifier: GPL-3.0-or-later
// The console table's operations: hashing, claiming and freeing slots, stale handles, publishing, snapshots
// and auto-assign. Each test works on a private table of its own, so tests never see each other's members.

#include "registry/ConsoleRegistry.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

namespace zemdo::velkor
{
namespace
{

    // Fixture that gives each test a fresh private table and the hashes of consoles A and B; the
    // helpers default to console A and the channel role.
    class Registry : public ::testing::Test
    {
    protected:
        // Private-only mode shares nothing, so isShared stays false and the header's magic stays
        // 0. The second and third arguments become the header's creator pid and start key, as the
        // shared tests show.
        MappedRegistry registry { "/vk2-unused", 1, 1, MappedRegistry::Mode::privateOnly };
        const std::uint64_t consoleA = ConsoleRegistry::hashConsoleId ("A");
        const std::uint64_t consoleB = ConsoleRegistry::hashConsoleId ("B");

        // A console of 0 stands for console A here, so a real hash of 0 cannot be passed through
        // this helper; id is the member's logical number.
        RegistryHandle connect (std::uint32_t id, InstanceRole role = InstanceRole::channel, std::uint64_t console = 0)
        {
            return ConsoleRegistry::connect (registry, console == 0 ? consoleA : console, id, role);
        }
        ConsoleSnapshot snapshot (std::uint64_t console = 0)
        {
            return ConsoleRegistry::snapshot (registry, console == 0 ? consoleA : console);
        }
        // Reads the raw slot by index with no generation check, so tests can inspect a slot after
        // its handle has gone stale.
        RegistrySlot& slot (RegistryHandle h) { return registry.table().slots[h.slot]; }
    };

    TEST (ConsoleIdHash, KnownValuesAndCaseFolding)
    {
        EXPECT_EQ (ConsoleRegistry::hashConsoleId (""), 0x14650FB0739D0383ull);
        EXPECT_EQ (ConsoleRegistry::hashConsoleId ("A"), 0x44BD6AD473CD62A6ull);
        // Upper and lower case ASCII letters give the same hash, so console names match whatever
        // their case.
        EXPECT_EQ (ConsoleRegistry::hashConsoleId ("a"), 0x44BD6AD473CD62A6ull);
        EXPECT_EQ (ConsoleRegistry::hashConsoleId ("Studio b"), ConsoleRegistry::hashConsoleId ("STUDIO B"));
        EXPECT_NE (ConsoleRegistry::hashConsoleId ("A"), ConsoleRegistry::hashConsoleId ("B"));
        // Only ASCII letters fold: the UTF-8 bytes of a and A with diaeresis differ and stay different.
        EXPECT_NE (ConsoleRegistry::hashConsoleId ("\xC3\xA4"), ConsoleRegistry::hashConsoleId ("\xC3\x84"));
    }

    TEST_F (Registry, PrivateTableHasVersionButNoMagic)
    {
        EXPECT_FALSE (registry.isShared());
        EXPECT_EQ (registry.table().header.magic, 0u);
        // The layout version is written even into a private table. The magic is left at 0, and
        // snapshots of this table report shared as false.
        EXPECT_EQ (registry.table().header.version, 2u);
        EXPECT_FALSE (snapshot().shared);
    }

    TEST_F (Registry, TwoHundredFiftySixConnectsThenNone)
    {
        std::vector<RegistryHandle> handles;
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            // Logical ids cycle through 1 to 64, so each number is claimed four times and a
            // duplicate is never refused. Slots are handed out in index order from 0, each with
            // generation 1.
            handles.push_back (connect (1 + i % 64));
            ASSERT_EQ (handles.back().slot, i);
            ASSERT_EQ (handles.back().generation, 1u);
        }
        // With every slot in use, connect answers with the none handle.
        EXPECT_TRUE (connect (1).isNone());
        // Pins the 64-bit form of the none handle, so a change in how handles are packed shows up
        // here.
        EXPECT_EQ (RegistryHandle::none().toBits(), 0x00000000FFFFFFFFull);
        EXPECT_EQ (snapshot().channels, 256u);

        // A freed slot is the next one claimed, one generation on.
        ConsoleRegistry::disconnect (registry, handles[100]);
        // Freeing slot 100 makes it the lowest free slot, and claiming it bumps its generation
        // from 1 to 2, so handles[100] no longer matches it.
        const auto again = connect (5);
        EXPECT_EQ (again.slot, 100u);
        EXPECT_EQ (again.generation, 2u);
    }

    TEST_F (Registry, StaleHandlesAreIgnoredAlsoAfterReuse)
    {
        const auto first = connect (3);
        ConsoleRegistry::publish (registry, first, true, 0.5f);
        ConsoleRegistry::disconnect (registry, first);
        EXPECT_EQ (snapshot().channels, 0u);

        const auto second = connect (9, InstanceRole::mainBus);
        ASSERT_EQ (second.slot, first.slot);

        // first still names this slot with generation 1 while the slot now holds generation 2.
        // Publish, updateRouting and disconnect through it must all do nothing.
        ConsoleRegistry::publish (registry, first, true, 0.9f);
        ConsoleRegistry::updateRouting (registry, first, consoleB, 1, InstanceRole::channel);
        ConsoleRegistry::disconnect (registry, first);

        // second was never published, so any level but 0 would mean the stale publish got through.
        // Console A and number 9 show the same for the stale routing change and disconnect.
        EXPECT_EQ (slot (second).level, 0.0f);
        EXPECT_EQ (slot (second).consoleHash, consoleA);
        EXPECT_EQ (slot (second).logicalId, 9u);
        EXPECT_EQ (snapshot().mains, 1u);

        // Three handles that match no live slot: none, an index one past the 256 slots, and
        // generation 0, which connect never hands out.
        for (auto bogus : { RegistryHandle::none(), RegistryHandle { 256, 1 }, RegistryHandle { second.slot, 0 } })
        {
            ConsoleRegistry::publish (registry, bogus, true, 3.0f);
            ConsoleRegistry::disconnect (registry, bogus);
        }
        EXPECT_EQ (snapshot().mains, 1u);
        // One main bus and a max level of 0 show that no bogus publish or disconnect reached the
        // live member.
        EXPECT_EQ (snapshot().maxLevel, 0.0f);
    }

    TEST_F (Registry, FreedSlotKeepsRoutingButClearsStateActiveAndLevel)
    {
        const auto h = connect (12, InstanceRole::groupBus, consoleB);
        ConsoleRegistry::publish (registry, h, true, 0.75f);
        ConsoleRegistry::disconnect (registry, h);
        // Freeing clears state, active and level but leaves the generation at 1, because the bump
        // happens only on the next claim (as slot 100 went to 2). Console, number and role keep
        // their last values; role 2 is the group bus.
        EXPECT_EQ (slot (h).state, 0u);
        EXPECT_EQ (slot (h).active, 0u);
        EXPECT_EQ (slot (h).level, 0.0f);
        EXPECT_EQ (slot (h).generation, 1u);
        EXPECT_EQ (slot (h).consoleHash, consoleB);
        EXPECT_EQ (slot (h).logicalId, 12u);
        EXPECT_EQ (slot (h).role, 2u);
    }

    TEST_F (Registry, GenerationWrapsToOne)
    {
        // At the maximum generation the next claim's increment overflows. connect skips 0 and
        // lands on 1, and stores that value in the slot as well.
        registry.table().slots[0].generation = 0xFFFFFFFFu;
        const auto h = connect (1);
        EXPECT_EQ (h.slot, 0u);
        EXPECT_EQ (h.generation, 1u);
        EXPECT_EQ (registry.table().slots[0].generation, 1u);
    }

    TEST_F (Registry, PublishSanitisesLevels)
    {
        const auto h = connect (1);
        // Pairs of published and stored level: NaN, both infinities and negatives store 0,
        // anything above 64 is held at 64, and values in range are kept exactly.
        const std::pair<float, float> table[] = { { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                                                  { std::numeric_limits<float>::infinity(), 0.0f },
                                                  { -std::numeric_limits<float>::infinity(), 0.0f },
                                                  { -3.0f, 0.0f },
                                                  { 100.0f, 64.0f },
                                                  { 0.25f, 0.25f } };
        for (const auto& [published, stored] : table)
        {
            ConsoleRegistry::publish (registry, h, true, published);
            EXPECT_EQ (slot (h).level, stored) << published;
        }
        // Publishing inactive clears the active flag, and snapshots count only active members, so
        // the channel drops out.
        ConsoleRegistry::publish (registry, h, false, 0.5f);
        EXPECT_EQ (slot (h).active, 0u);
        EXPECT_EQ (snapshot().channels, 0u);
    }

    TEST_F (Registry, SnapshotCountsRolesOfOneConsoleAndTheLoudestLevel)
    {
        const auto c1 = connect (1);
        const auto c2 = connect (2);
        const auto g = connect (1, InstanceRole::groupBus);
        const auto m = connect (1, InstanceRole::mainBus);
        connect (3, InstanceRole::channel, consoleB);
        ConsoleRegistry::publish (registry, c1, true, 0.1f);
        ConsoleRegistry::publish (registry, c2, true, 0.4f);
        ConsoleRegistry::publish (registry, g, true, 0.3f);
        ConsoleRegistry::publish (registry, m, true, 0.2f);

        // Console B's channel is not counted. maxLevel is the loudest of console A across all
        // roles, here c2's 0.4.
        const auto s = snapshot();
        EXPECT_EQ (s.channels, 2u);
        EXPECT_EQ (s.groups, 1u);
        EXPECT_EQ (s.mains, 1u);
        EXPECT_EQ (s.maxLevel, 0.4f);
        EXPECT_EQ (snapshot (consoleB).channels, 1u);
        EXPECT_EQ (snapshot (ConsoleRegistry::hashConsoleId ("nobody")).channels, 0u);

        // Rerouting the group bus as a main bus moves it from one count to the other without a new
        // connect.
        ConsoleRegistry::updateRouting (registry, g, consoleA, 1, InstanceRole::mainBus);
        EXPECT_EQ (snapshot().groups, 0u);
        EXPECT_EQ (snapshot().mains, 2u);
    }

    // The meter bridge's read: one console's members as the table holds them, whichever build wrote them (a slot is
    // written here field by field, as a module of an earlier release writes it, besides through the operations).
    TEST_F (Registry, ReadMembersCopiesTheLiveActiveMembersOfOneConsole)
    {
        const auto loud = connect (5);
        ConsoleRegistry::publish (registry, loud, true, 100.0f); // kept at the table's bound, 64
        const auto twin = connect (5);                           // two channels claiming one number both appear
        ConsoleRegistry::publish (registry, twin, true, 0.0f);
        const auto group = connect (3, InstanceRole::groupBus);
        ConsoleRegistry::publish (registry, group, true, 0.25f);
        connect (1, InstanceRole::channel, consoleB);
        ConsoleRegistry::publish (registry, connect (2), false, 0.5f); // inactive
        ConsoleRegistry::disconnect (registry, connect (7));           // freed: keeps its routing, not its place

        // Slots 20 to 22 are written field by field in the order state, generation, console,
        // number, role, active, level. State 2 is a claim under way and state 1 a slot in use.
        auto& claiming = registry.table().slots[20]; // a claim under way
        claiming = { 2, 1, consoleA, 9, 1, 1, 0.5f };
        registry.table().slots[21] = { 1, 1, consoleA, 4, 99, 1, 0.5f }; // a role no build writes
        registry.table().slots[22] = { 1, 1, consoleA, 1, 3, 1, 1.0f };  // written by another build: the main bus

        ConsoleMembers members;
        // A count of 99 beforehand checks that readMembers replaces the count rather than adding
        // to it.
        members.count = 99; // whatever the array held before is replaced
        ConsoleRegistry::readMembers (registry, consoleA, members);
        // Four members in slot order: loud, twin, group and the main bus written into slot 22.
        // Left out are console B's channel, the inactive and freed slots, the claim under way and
        // role 99.
        ASSERT_EQ (members.count, 4u);
        const std::tuple<InstanceRole, std::uint32_t, float> expected[] = { { InstanceRole::channel, 5, 64.0f },
                                                                            { InstanceRole::channel, 5, 0.0f },
                                                                            { InstanceRole::groupBus, 3, 0.25f },
                                                                            { InstanceRole::mainBus, 1, 1.0f } };
        for (std::size_t i = 0; i < 4; ++i)
        {
            const auto& [role, number, level] = expected[i];
            EXPECT_EQ (members.members[i].role, role) << i;
            EXPECT_EQ (members.members[i].logicalId, number) << i;
            EXPECT_EQ (members.members[i].level, level) << i;
        }
        EXPECT_FALSE (members.shared);

        // summary() over the copied members must agree with a snapshot of the same console, so
        // both reads apply the same filters.
        const auto counts = members.summary();
        const auto s = snapshot();
        EXPECT_EQ (counts.channels, s.channels);
        EXPECT_EQ (counts.groups, s.groups);
        EXPECT_EQ (counts.mains, s.mains);
        EXPECT_EQ (counts.shared, s.shared);

        // Reading console B replaces the four earlier members with its one, and an unknown console
        // empties the array.
        ConsoleRegistry::readMembers (registry, consoleB, members);
        ASSERT_EQ (members.count, 1u);
        EXPECT_EQ (members.members[0].logicalId, 1u);
        ConsoleRegistry::readMembers (registry, ConsoleRegistry::hashConsoleId ("nobody"), members);
        EXPECT_EQ (members.count, 0u);
    }

    // One row: numbers already held by console A's channels, the limit passed to autoAssign, and
    // the number it must return.
    struct AutoAssignCase
    {
        std::vector<std::uint32_t> taken;
        std::uint32_t maxNumber;
        std::uint32_t expected;
    };

    class AutoAssign
        : public Registry
        , public ::testing::WithParamInterface<AutoAssignCase>
    {
    };

    TEST_P (AutoAssign, LowestFreeNumberWithinTheLimit)
    {
        // connect alone holds a number; no publish is needed.
        for (auto number : GetParam().taken)
            connect (number);
        // Members of another console or another role never block a number.
        connect (1, InstanceRole::channel, consoleB);
        connect (3, InstanceRole::groupBus);
        EXPECT_EQ (ConsoleRegistry::autoAssign (registry, consoleA, InstanceRole::channel, GetParam().maxNumber),
                   GetParam().expected);
    }

    // Rows: nothing taken gives 1; 1, 2, 4 gives the lowest gap, 3; all of 1 to 8 taken under a
    // limit of 8 returns the limit itself; a limit of 0 still gives 1; a high number such as 300
    // does not hide the gap at 3.
    INSTANTIATE_TEST_SUITE_P (Table, AutoAssign,
                              ::testing::Values (AutoAssignCase { {}, 64, 1 }, AutoAssignCase { { 1, 2, 4 }, 64, 3 },
                                                 AutoAssignCase { { 1, 2, 3, 4, 5, 6, 7, 8 }, 8, 8 },
                                                 AutoAssignCase { { 1, 2, 3 }, 0, 1 }, AutoAssignCase { { 2 }, 300, 1 },
                                                 AutoAssignCase { { 1, 300, 2 }, 300, 3 }));

    TEST_F (Registry, AutoAssignWorksUpToTwoHundredFiftySix)
    {
        // Numbers 1 to 255 fill all but one slot, and a limit of 300 is capped at 256, so 256 is
        // the lowest free number.
        for (std::uint32_t n = 1; n <= 255; ++n)
            connect (n);
        EXPECT_EQ (ConsoleRegistry::autoAssign (registry, consoleA, InstanceRole::channel, 300), 256u);
        // Once 256 is taken too, every number up to the cap is held and autoAssign still answers
        // 256, as in the 8-of-8 row.
        const auto last = connect (256);
        EXPECT_FALSE (last.isNone());
        EXPECT_EQ (ConsoleRegistry::autoAssign (registry, consoleA, InstanceRole::channel, 300), 256u);
    }

    TEST_F (Registry, InactiveMembersStillHoldTheirNumber)
    {
        const auto h = connect (1);
        ConsoleRegistry::publish (registry, h, false, 0.0f);
        // A member published as inactive still holds its number, so autoAssign moves on to 2.
        EXPECT_EQ (ConsoleRegistry::autoAssign (registry, consoleA, InstanceRole::channel, 64), 2u);
    }

} // namespace
} // namespace zemdo::velkor
