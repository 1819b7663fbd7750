// SPDX-License-Identifier: GPL-3.0-or-later
// Attaching to the process-wide table and leaving it, as every system must: creator and opener on one table, the
// last module out taking the object with it, and no call ever reaching memory that is gone. Each system's own
// test file supplies the object names and looks (RegistryTestObjects.h).

#include "registry/ConsoleRegistry.h"
#include "tests/registry/RegistryTestObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace zemdo::velkor::testing
{
namespace
{

    using Mode = MappedRegistry::Mode;

    TEST (RegistryAttach, CreatorAndOpenerShareOneTableAndTheLastOutRemovesIt)
    {
        const auto name = testObjectName ("pair");
        removeObject (name);
        {
            auto creator = std::make_unique<MappedRegistry> (name, 4242, 77, Mode::shareIfPossible);
            ASSERT_TRUE (creator->isShared());
            EXPECT_EQ (creator->table().header.magic, registryMagic);
            EXPECT_EQ (creator->table().header.creatorPid, 4242);
            EXPECT_EQ (creator->table().header.startKey, 77u);

            MappedRegistry opener (name, 4242, 77, Mode::shareIfPossible);
            ASSERT_TRUE (opener.isShared());
            EXPECT_EQ (opener.table().header.attachCount, 2u);

            const auto console = ConsoleRegistry::hashConsoleId ("A");
            const auto handle = ConsoleRegistry::connect (*creator, console, 1, InstanceRole::channel);
            ConsoleRegistry::connect (opener, console, 1, InstanceRole::mainBus);
            const auto seen = ConsoleRegistry::snapshot (opener, console);
            EXPECT_EQ (seen.channels, 1u);
            EXPECT_EQ (seen.mains, 1u);
            EXPECT_TRUE (seen.shared);
            ConsoleRegistry::disconnect (*creator, handle);

            creator.reset();
            EXPECT_TRUE (objectExists (name)) << "the opener keeps the object and its name";
            EXPECT_EQ (opener.table().header.attachCount, 1u);
        }
        EXPECT_FALSE (objectExists (name));

        // A module that comes later in the process starts a new table.
        MappedRegistry later (name, 4242, 77, Mode::shareIfPossible);
        EXPECT_TRUE (later.isShared());
    }

    // At process exit an audio thread may still publish, or an instance destroyed late may disconnect, after the
    // module's mapping is gone: such calls must land on the private table, not on unmapped memory.
    TEST (RegistryAttach, NothingTouchesTheTableAfterItIsUnmapped)
    {
        const auto name = testObjectName ("detach");
        removeObject (name);
        MappedRegistry registry (name, 4242, 77, Mode::shareIfPossible);
        ASSERT_TRUE (registry.isShared());
        const auto console = ConsoleRegistry::hashConsoleId ("late");
        const auto handle = ConsoleRegistry::connect (registry, console, 3, InstanceRole::channel);
        ASSERT_FALSE (handle.isNone());

        registry.detach();
        EXPECT_FALSE (registry.isShared());
        EXPECT_FALSE (objectExists (name));
        ConsoleRegistry::publish (registry, handle, true, 0.5f);
        ConsoleRegistry::updateRouting (registry, handle, console, 4, InstanceRole::channel);
        ConsoleRegistry::updateRole (registry, handle, InstanceRole::channel);
        ConsoleRegistry::disconnect (registry, handle);
        const auto seen = ConsoleRegistry::snapshot (registry, console);
        EXPECT_FALSE (seen.shared);
        EXPECT_EQ (seen.channels, 0u);
        registry.detach(); // twice is harmless, as is the destructor's
    }

    // A caller that loaded the shared table just before detach (an audio thread publishing while the process
    // exits) keeps a mapped table to the end of its call, while calls that start afterwards get the private one.
    TEST (RegistryAttach, DetachNeverUnmapsATableACallStillHolds)
    {
        const auto name = testObjectName ("inflight");
        removeObject (name);
        MappedRegistry registry (name, 4242, 77, Mode::shareIfPossible);
        ASSERT_TRUE (registry.isShared());
        {
            const MappedRegistry::Access held (registry);
            registry.detach(); // gives up waiting for the held call after a bounded time
            EXPECT_FALSE (objectExists (name)) << "the last module out still removes the name";
            EXPECT_NE (&*MappedRegistry::Access (registry), &*held) << "a new call gets the private table";
            std::atomic_ref<float> (held->slots[7].level).store (0.25f); // would fault if unmapped
            EXPECT_EQ (std::atomic_ref<float> (held->slots[7].level).load(), 0.25f);
        }
    }

    // The same as a race: threads publishing without pause while their module leaves, many times over.
    TEST (RegistryAttach, PublishingWhileTheModuleLeavesNeverFaults)
    {
        const auto name = testObjectName ("exitrace");
        for (int round = 0; round < 50; ++round)
        {
            removeObject (name);
            MappedRegistry registry (name, 4242, 77, Mode::shareIfPossible);
            ASSERT_TRUE (registry.isShared());
            const auto handle = ConsoleRegistry::connect (registry, 5, 1, InstanceRole::channel);
            std::atomic<bool> stop { false };
            std::thread audio ([&] {
                while (! stop.load (std::memory_order_relaxed))
                    ConsoleRegistry::publish (registry, handle, true, 0.5f);
            });
            std::this_thread::yield();
            registry.detach();
            stop = true;
            audio.join();
        }
        EXPECT_FALSE (objectExists (name));
    }

} // namespace
} // namespace zemdo::velkor::testing
