// SPDX-License-Identifier: GPL-3.0-or-later
// Many threads connecting, publishing, re-routing, taking snapshots and disconnecting at once. Run under
// ThreadSanitizer too (see scripts/test.sh): every shared field is reached through atomics.

#include "registry/ConsoleRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zemdo::velkor
{
namespace
{

    // Six member threads each run 2000 rounds of connect, publish, re-route and disconnect while
    // two reader threads keep taking snapshots. Once everyone has left, no console may count a
    // member and every slot must be back in state 0.
    TEST (RegistryConcurrency, MembersComeAndGoWhileOthersReadAndPublish)
    {
        // In privateOnly mode the test runs on the private table, so no shared object under this
        // name is involved.
        MappedRegistry registry ("/vk2-unused", 1, 1, MappedRegistry::Mode::privateOnly);
        // Members split between the two consoles by thread parity, and each round moves a member
        // to the other console.
        const std::uint64_t consoles[] = { ConsoleRegistry::hashConsoleId ("A"), ConsoleRegistry::hashConsoleId ("B") };
        std::atomic<bool> stop { false };
        std::atomic<int> badSnapshots { 0 };
        constexpr int rounds = 2000;

        // Members: each claims a slot, publishes a while, moves console and role, and leaves; over and over.
        std::vector<std::thread> members;
        for (int t = 0; t < 6; ++t)
        {
            members.emplace_back ([&, t] {
                for (int round = 0; round < rounds; ++round)
                {
                    // The role cycles through the values 1 to 3. For example, t = 2 and round = 5
                    // give 1 + 7 % 3 = 2.
                    const auto role = static_cast<InstanceRole> (1 + (t + round) % 3);
                    // The third argument runs from 1 to 64. For example, round 70 gives 1 + 70 %
                    // 64 = 7.
                    const auto handle = ConsoleRegistry::connect (registry, consoles[t % 2],
                                                                  1 + static_cast<std::uint32_t> (round % 64), role);
                    for (int block = 0; block < 4; ++block)
                        ConsoleRegistry::publish (registry, handle, true, 0.01f * static_cast<float> (block + t));
                    ConsoleRegistry::updateRouting (registry, handle, consoles[(t + 1) % 2], 7, InstanceRole::mainBus);
                    ConsoleRegistry::disconnect (registry, handle);
                    // A stale handle from a slot someone else may already hold changes nothing.
                    ConsoleRegistry::publish (registry, handle, true, 60.0f);
                }
            });
        }

        // Readers: snapshots and auto-assign, as editors do on the message thread.
        std::vector<std::thread> readers;
        for (int t = 0; t < 2; ++t)
        {
            readers.emplace_back ([&, t] {
                while (! stop.load())
                {
                    const auto s = ConsoleRegistry::snapshot (registry, consoles[t]);
                    // More than 256 members, or a level outside 0 to 64, can only come from a torn
                    // read.
                    if (s.channels + s.groups + s.mains > 256 || s.maxLevel < 0.0f || s.maxLevel > 64.0f)
                        ++badSnapshots;
                    // autoAssign must always return a value from 1 to 64, even while slots are
                    // changing.
                    const auto n = ConsoleRegistry::autoAssign (registry, consoles[t], InstanceRole::channel, 64);
                    if (n < 1 || n > 64)
                        ++badSnapshots;
                }
            });
        }

        for (auto& m : members)
            m.join();
        // Readers are stopped only after every member has finished, so they overlap all of the
        // member work.
        stop = true;
        for (auto& r : readers)
            r.join();

        EXPECT_EQ (badSnapshots.load(), 0);
        for (auto console : consoles)
        {
            const auto s = ConsoleRegistry::snapshot (registry, console);
            EXPECT_EQ (s.channels + s.groups + s.mains, 0u);
        }
        for (const auto& slot : registry.table().slots)
            EXPECT_EQ (slot.state, 0u);
    }

    // Four threads make 80 claims each, 320 in all, against the 256 slots counted below.
    TEST (RegistryConcurrency, EveryConcurrentClaimGetsItsOwnSlot)
    {
        MappedRegistry registry ("/vk2-unused", 1, 1, MappedRegistry::Mode::privateOnly);
        std::vector<std::vector<RegistryHandle>> claimed (4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back ([&, t] {
                for (int i = 0; i < 80; ++i)
                    claimed[static_cast<std::size_t> (t)].push_back (
                        ConsoleRegistry::connect (registry, 1, 1, InstanceRole::channel));
            });
        for (auto& thread : threads)
            thread.join();

        std::vector<int> owners (256, 0);
        int none = 0;
        for (const auto& handles : claimed)
            for (const auto& h : handles)
                h.isNone() ? ++none : ++owners[h.slot];
        // 320 − 256 = 64 claims must fail.
        EXPECT_EQ (none, 4 * 80 - 256);
        // Each slot is held exactly once: no two claims share a slot and no slot stays free.
        for (int count : owners)
            EXPECT_EQ (count, 1);
    }

} // namespace
} // namespace zemdo::velkor
