// SPDX-License-Identifier: GPL-3.0-or-later
// Attaching to the process-wide table and leaving it, as every system must: creator and opener on one table, the
// last module out taking the object with it, and no call ever reaching memory that is gone. Each system's own
// test file supplies the object names and looks (RegistryTestObjects.h).

#include "registry/ConsoleRegistry.h"
#include "registry/RegistryInspection.h"
#include "tests/registry/RacePointGate.h"
#include "tests/registry/RegistryTestObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

    // Three modules in one process (velkor-render's two bundles and its own look at the table; a DAW that loads the
    // LV2 and the VST3 builds): A, the last one out, has taken the count to 0 and not yet removed the object; B,
    // attaching, found the 0 and has not yet backed out; then C attaches. C must not join the object A is about to
    // remove while B goes on to create the next one: every module ends on the one table the name leads to.
    TEST (RegistryAttach, AModuleArrivingWhileAnotherBacksOffALeavingTableEndsOnTheSameTable)
    {
        const auto name = testObjectName ("three");
        removeObject (name);
        auto a = std::make_unique<MappedRegistry> (name, 4242, 77, Mode::shareIfPossible);
        ASSERT_TRUE (a->isShared());

        RacePointGate removal (RacePoint::lastOutBeforeRemoval);
        RacePointGate backingOff (RacePoint::openerFoundTableLeaving);
        std::thread leaving ([&] { a.reset(); });
        ASSERT_TRUE (eventually ([&] { return removal.arrivals() == 1; }));

        std::unique_ptr<MappedRegistry> b, c;
        std::thread attachingB ([&] { b = std::make_unique<MappedRegistry> (name, 4242, 77, Mode::shareIfPossible); });
        ASSERT_TRUE (eventually ([&] { return backingOff.arrivals() == 1; }));
        std::atomic<bool> cAttached { false };
        std::thread attachingC ([&] {
            c = std::make_unique<MappedRegistry> (name, 4242, 77, Mode::shareIfPossible);
            cAttached = true;
        });
        // C either attaches at once or finds the 0 too and waits beside B.
        ASSERT_TRUE (eventually ([&] { return cAttached || backingOff.arrivals() == 2; }));

        removal.release();
        leaving.join();
        backingOff.release();
        attachingB.join();
        attachingC.join();

        ASSERT_TRUE (b->isShared());
        ASSERT_TRUE (c->isShared());
        std::atomic_ref<float> (b->table().slots[3].level).store (0.5f);
        EXPECT_EQ (std::atomic_ref<float> (c->table().slots[3].level).load(), 0.5f) << "B and C are on two tables";
        const auto named = readSharedTable (name);
        ASSERT_TRUE (named.has_value());
        EXPECT_EQ (named->slots[3].level, 0.5f) << "the name leads elsewhere";
        EXPECT_EQ (named->header.attachCount, 2u);
    }

    // The same many times over, left to the scheduler: modules of one process attaching and leaving at once. A
    // module that counts itself shared must be on the table the name leads to (its mark is seen there); one may
    // only fall back to its private table after waiting out the bound for a module that never finishes leaving.
    TEST (RegistryAttach, ModulesAttachingWhileTheLastLeavesAllEndOnTheNamedTable)
    {
        const auto name = testObjectName ("race");
        removeObject (name);
        constexpr int threads = 4;
        constexpr int rounds = 100;
        std::atomic<int> shared { 0 };
        std::atomic<int> strayed { 0 };

        const auto module = [&] (int index) {
            for (int round = 0; round < rounds; ++round)
            {
                MappedRegistry registry (name, 4242, 77, Mode::shareIfPossible);
                if (! registry.isShared())
                    continue;
                ++shared;
                // A mark only this module writes, then a fresh look at whatever the name leads to.
                const float mark = static_cast<float> (index * rounds + round + 1);
                std::atomic_ref<float> (registry.table().slots[index].level).store (mark);
                const auto named = readSharedTable (name);
                if (! named.has_value() || named->slots[index].level != mark)
                    ++strayed;
            }
        };
        std::vector<std::thread> running;
        for (int i = 0; i < threads; ++i)
            running.emplace_back (module, i);
        for (auto& t : running)
            t.join();

        EXPECT_EQ (strayed.load(), 0);
        EXPECT_GT (shared.load(), threads * rounds / 2) << "too few modules attached for this to show anything";
        EXPECT_FALSE (objectExists (name));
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

        const auto* mapped = &registry.table();
        ASSERT_TRUE (mappedAt (mapped, name));

        registry.detach();
        EXPECT_FALSE (registry.isShared());
        EXPECT_FALSE (objectExists (name));
        EXPECT_FALSE (mappedAt (mapped, name)) << "with no call in flight, leaving unmaps the table";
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
            EXPECT_TRUE (mappedAt (&*held, name));
            std::atomic_ref<float> (held->slots[7].level).store (0.25f); // would fault if unmapped
            EXPECT_EQ (std::atomic_ref<float> (held->slots[7].level).load(), 0.25f);
        }
    }

    // The same as a race: threads publishing without pause while their module leaves, many times over. Leaving
    // waits for the call in flight (a few hundred nanoseconds) and then unmaps: that it gave up and left a mapping
    // in every round would mean it never saw the calls end.
    TEST (RegistryAttach, PublishingWhileTheModuleLeavesNeverFaults)
    {
        const auto name = testObjectName ("exitrace");
        constexpr int rounds = 50;
        int unmapped = 0;
        for (int round = 0; round < rounds; ++round)
        {
            removeObject (name);
            MappedRegistry registry (name, 4242, 77, Mode::shareIfPossible);
            ASSERT_TRUE (registry.isShared());
            const auto* mapped = &registry.table();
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
            unmapped += mappedAt (mapped, name) ? 0 : 1;
        }
        EXPECT_FALSE (objectExists (name));
        EXPECT_GT (unmapped, 0) << "no round unmapped the table";
    }

} // namespace
} // namespace zemdo::velkor::testing
