// SPDX-License-Identifier: GPL-3.0-or-later
// The bus processor constructed in this process: what only the bus has (identity, parameters and their
// mapping, the role switch, seeds), plus the contract every processor keeps.

#include "plugin/BusProcessor.h"
#include "tests/plugin/ProcessorContractTests.h"
#include "tests/plugin/SavedDocumentsTests.h"
#include "tests/plugin/StateContractTests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <limits>

namespace zemdo::velkor
{

namespace testing
{
    // Gives the shared state contract the root tag a saved bus document carries, and the channel's
    // root tag as the other one it checks against.
    template <>
    struct StateTraits<BusProcessor>
    {
        static constexpr const char* rootTag = "VelkorBusState";
        static constexpr const char* otherRootTag = "VelkorChannelState";
    };

    // Runs every typed processor and state contract test against BusProcessor, each named with the
    // prefix Bus.
    INSTANTIATE_TYPED_TEST_SUITE_P (Bus, ProcessorContract, BusProcessor);
    INSTANTIATE_TYPED_TEST_SUITE_P (Bus, StateContract, BusProcessor);
} // namespace testing

namespace
{

    using testing::makeProcessor;

    TEST (BusState, SavedDocumentsOfEveryReleaseRestoreExactly)
    {
        testing::expectSavedDocumentsRestore<BusProcessor>();
    }

    TEST (BusProcessor, NameAndStateType)
    {
        auto p = makeProcessor<BusProcessor>();
        EXPECT_EQ (p->getName(), "Velkor Bus");
        // The state tree's type is the same tag StateTraits names as the root, so what the state
        // contract checks and what the bus writes agree.
        EXPECT_EQ (p->getParameters().state.getType().toString(), "VelkorBusState");
    }

    TEST (BusParameters, MatchTheirTable)
    {
        auto p = makeProcessor<BusProcessor>();
        // busRole spans 0 to 1 in steps of 1 with default 1, and referenceLevel spans 0 to 2 in
        // steps of 1 with default 1, so both are choice indices rather than levels.
        testing::expectParameterTable (*p,
                                       { { "busRole", "Role", 0.0f, 1.0f, 1.0f, 1.0f, "" },
                                         { "drive", "Drive", -12.0f, 12.0f, 0.01f, 0.0f, "dB" },
                                         { "referenceLevel", "Operating Level", 0.0f, 2.0f, 1.0f, 1.0f, "" },
                                         { "outputTrim", "Output Trim", -18.0f, 18.0f, 0.01f, 0.0f, "dB" } });
        // Index 0 is Group Bus and index 1 Main Bus, so the table's default of 1 is the main role
        // a new instance reports below.
        auto* role = dynamic_cast<juce::AudioParameterChoice*> (p->getParameters().getParameter ("busRole"));
        ASSERT_NE (role, nullptr);
        EXPECT_EQ (role->choices, juce::StringArray ({ "Group Bus", "Main Bus" }));
    }

    TEST (BusParameters, NewInstanceIsAMainBusAtTheDefaultLevel)
    {
        auto p = makeProcessor<BusProcessor>();
        // The referenceLevel default, choice 1, reaches the engine as -18 dB. dnaAmount has no
        // parameter, so it stays 0.35 here and after every change in the next test.
        const auto e = p->currentEngineParameters();
        EXPECT_EQ (e.busRole, BusRole::main);
        EXPECT_EQ (e.referenceLevelDb, -18.0);
        EXPECT_EQ (e.driveDb, 0.0);
        EXPECT_EQ (e.outputTrimDb, 0.0);
        EXPECT_EQ (e.dnaAmount, 0.35);
        EXPECT_EQ (e.dnaSeed, p->getDnaSeed());
    }

    TEST (BusParameters, MapIntoTheEngineRecord)
    {
        auto p = makeProcessor<BusProcessor>();
        // Values are set in plain units, not normalised: role 0 selects group, and referenceLevel
        // choice 0 maps to -20 dB, one step below the default's -18.
        testing::setPlainValue (p->getParameters(), "busRole", 0.0f);
        testing::setPlainValue (p->getParameters(), "drive", -3.5f);
        testing::setPlainValue (p->getParameters(), "referenceLevel", 0.0f);
        testing::setPlainValue (p->getParameters(), "outputTrim", 12.25f);

        const auto e = p->currentEngineParameters();
        EXPECT_EQ (e.busRole, BusRole::group);
        EXPECT_EQ (e.driveDb, -3.5);
        EXPECT_EQ (e.referenceLevelDb, -20.0);
        EXPECT_EQ (e.outputTrimDb, 12.25);
        EXPECT_EQ (e.dnaAmount, 0.35);
    }

    TEST (BusParameters, RoleThresholdIsOneHalf)
    {
        // The split is at 0.5: 0.49 is group and 0.5 is main. Out-of-range values are not
        // rejected, so -1 is group and 7 is main. NaN fails every comparison and lands on main.
        const std::pair<float, BusRole> table[] = { { 0.0f, BusRole::group },
                                                    { 0.49f, BusRole::group },
                                                    { 0.5f, BusRole::main },
                                                    { 1.0f, BusRole::main },
                                                    { -1.0f, BusRole::group },
                                                    { 7.0f, BusRole::main },
                                                    { std::numeric_limits<float>::quiet_NaN(), BusRole::main } };
        for (const auto& [raw, role] : table)
            EXPECT_EQ (busRoleForChoice (raw), role) << "raw " << raw;
    }

    // At 48 kHz the engine runs at 192 kHz, so its 5 ms crossfade is 960 oversampled or 240 host samples.
    TEST (BusProcessing, RoleSwitchWhileAudioRunsFadesWithinFiveMilliseconds)
    {
        auto p = makeProcessor<BusProcessor>();
        // With 120-sample blocks, the 240-sample crossfade is still running after one block and
        // has finished after the second; the expectations below depend on that count.
        p->prepareToPlay (48000.0, 120);
        juce::AudioBuffer<float> buffer (2, 120);
        juce::MidiBuffer midi;

        const auto runBlock = [&] {
            testing::fillSine (buffer, 0.3, 500.0, 48000.0);
            p->processBlock (buffer, midi);
        };
        // Ten blocks of sine settle the engine in its default main role before the first switch.
        for (int i = 0; i < 10; ++i)
            runBlock();
        ASSERT_EQ (p->getEngine().getActiveRole(), BusRole::main);

        // Switches to group, then back to main, so each switch is checked for fading in exactly
        // two blocks.
        for (float role : { 0.0f, 1.0f })
        {
            testing::setPlainValue (p->getParameters(), "busRole", role);
            runBlock();
            EXPECT_TRUE (p->getEngine().isRoleTransitionActive());
            runBlock();
            EXPECT_FALSE (p->getEngine().isRoleTransitionActive());
            EXPECT_EQ (p->getEngine().getActiveRole(), role < 0.5f ? BusRole::group : BusRole::main);
        }
    }

    TEST (BusMembership, RoleSwitchWhileAudioRunsIsCountedAfterTheNextBlock)
    {
        auto p = makeProcessor<BusProcessor>();
        p->setConsoleId ("roles");
        // The role is set before prepareToPlay, so the instance registers as a group at once and
        // the snapshot counts one group.
        testing::setPlainValue (p->getParameters(), "busRole", 0.0f);
        p->prepareToPlay (48000.0, 64);
        const auto console = p->getMembership().getConsoleHash();
        EXPECT_EQ (ConsoleRegistry::snapshot (console).groups, 1u);

        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        buffer.clear();
        p->processBlock (buffer, midi);
        testing::setPlainValue (p->getParameters(), "busRole", 1.0f);
        // Setting the parameter alone leaves the registry as it was; only the next processBlock
        // carries the new role into the console table.
        EXPECT_EQ (ConsoleRegistry::snapshot (console).groups, 1u); // nothing changes until the audio thread sees it
        p->processBlock (buffer, midi);
        const auto s = ConsoleRegistry::snapshot (console);
        EXPECT_EQ (s.groups, 0u);
        EXPECT_EQ (s.mains, 1u);
    }

    // VST3 hosts deliver parameter changes in empty blocks: the console table must not lag behind the role.
    TEST (BusMembership, RoleChangeInAnEmptyBlockReachesTheTable)
    {
        auto p = makeProcessor<BusProcessor>();
        p->setConsoleId ("empty blocks");
        p->prepareToPlay (48000.0, 64);
        const auto console = p->getMembership().getConsoleHash();
        // A zero-sample buffer stands for a parameter-only call. The role reaches the table, but
        // with no samples the engine's crossfade has not begun.
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        testing::setPlainValue (p->getParameters(), "busRole", 0.0f);
        p->processBlock (empty, midi);
        EXPECT_EQ (ConsoleRegistry::snapshot (console).groups, 1u);
        EXPECT_EQ (ConsoleRegistry::snapshot (console).mains, 0u);
        EXPECT_EQ (p->getEngine().getActiveRole(), BusRole::main); // no audio ran, so nothing was faded yet
    }

    // The host moves the role (the audio thread follows it into the slot) while the user edits the console id on the
    // message thread (which writes the slot's routing, role included): whatever the interleaving, once both are
    // done the slot's role is the parameter's.
    TEST (BusMembership, RegisteredRoleEndsEqualToTheParameterWhateverTheInterleaving)
    {
        auto p = makeProcessor<BusProcessor>();
        p->prepareToPlay (48000.0, 16);
        // The slot stays fixed for the instance while both threads rewrite its fields in the
        // shared table.
        const auto slot = p->getMembership().getHandle().slot;
        auto& table = ConsoleRegistry::registry().table();
        for (int round = 0; round < 50; ++round)
        {
            // The go flag holds the audio thread until the message thread is about to start, so
            // their 40-step loops overlap rather than run one after the other.
            std::atomic<bool> go { false };
            std::thread audio ([&] {
                juce::AudioBuffer<float> buffer (2, 16);
                juce::MidiBuffer midi;
                while (! go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 40; ++i)
                {
                    // The role alternates every block, and round offsets where it starts. Block 39
                    // leaves main after even rounds and group after odd ones, so both final roles
                    // are checked.
                    testing::setPlainValue (p->getParameters(), "busRole", static_cast<float> ((i + round) % 2));
                    buffer.clear();
                    p->processBlock (buffer, midi);
                }
            });
            go.store (true);
            for (int i = 0; i < 40; ++i)
                p->setConsoleId (i % 2 == 0 ? "one" : "two");
            audio.join();
            // Both fields are read atomically, as they are written. After join, the slot must hold
            // the role the processor last registered and the hash of the console id set last.
            ASSERT_EQ (std::atomic_ref<std::uint32_t> (table.slots[slot].role).load(),
                       static_cast<std::uint32_t> (p->registeredRole()))
                << "round " << round;
            ASSERT_EQ (std::atomic_ref<std::uint64_t> (table.slots[slot].consoleHash).load(),
                       p->getMembership().getConsoleHash());
        }
    }

    TEST (BusProcessing, SeedAndRoleChangeInOneBlockDoNotAllocate)
    {
        auto p = makeProcessor<BusProcessor>();
        // At 44100 Hz the fourfold oversampled block is 512 samples, and 5 ms crossfades take 882.
        // Both transitions are therefore still running when the block ends, as the checks after it
        // expect.
        p->prepareToPlay (44100.0, 128); // 512 oversampled samples, shorter than the 882-sample crossfades
        juce::AudioBuffer<double> buffer (2, 128);
        juce::MidiBuffer midi;
        // Runs the double-precision path, so that path is the one checked for allocation.
        p->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        testing::fillSine (buffer, 0.5, 300.0, 44100.0);
        p->processBlock (buffer, midi);

        // A new seed and a role change land in the same block, starting a bank and a role
        // crossfade together. The counter must see no allocation while both begin.
        p->setDnaSeed (p->getDnaSeed() + 7);
        testing::setPlainValue (p->getParameters(), "busRole", 0.0f);
        testing::fillSine (buffer, 0.5, 300.0, 44100.0);
        {
            const testing::ScopedAllocationCounter counter;
            p->processBlock (buffer, midi);
            EXPECT_EQ (counter.allocations(), 0u);
        }
        EXPECT_TRUE (p->getEngine().isBankTransitionActive());
        EXPECT_TRUE (p->getEngine().isRoleTransitionActive());
    }

    TEST (BusSeeds, FreshSeedsFollowTheirOwnCounter)
    {
        // The exact seeds hold only for the first two bus processors in the process. Each new
        // instance advances the counter by 0x9E3779B9, so earlier tests would shift them.
        const bool firstInProcess = testing::processorsCreated<BusProcessor>() == 0;
        auto first = makeProcessor<BusProcessor>();
        auto second = makeProcessor<BusProcessor>();

        if (firstInProcess)
        {
            EXPECT_EQ (first->getDnaSeed(), seedHashBus (0x0057B001u));
            EXPECT_EQ (second->getDnaSeed(), seedHashBus (0x0057B001u + 0x9E3779B9u));
        }
        EXPECT_NE (first->getDnaSeed(), second->getDnaSeed());

        std::atomic<std::uint32_t> counter { 0x0057B001u };
        EXPECT_EQ (drawSeed (counter, seedHashBus), seedHashBus (0x0057B001u));
        // A counter at 0 draws 1. The reference mix below hashes 0 to 0, so that seed is never
        // handed out.
        std::atomic<std::uint32_t> wrapped { 0 };
        EXPECT_EQ (drawSeed (wrapped, seedHashBus), 1u);
    }

    TEST (BusSeeds, HashIsTheShortMix)
    {
        // Shifts right by 16 and XORs, multiplies by 0x7FEB352D keeping the low 32 bits, then
        // shifts right by 15 and XORs. The work is done in 64 bits and masked, so the multiply
        // wraps as a 32-bit one would.
        const auto reference = [] (std::uint64_t x) {
            x ^= x >> 16;
            x = (x * 0x7FEB352Du) & 0xFFFFFFFFu;
            x ^= x >> 15;
            return static_cast<std::uint32_t> (x);
        };
        // 0xFFFFFFFF makes the multiply overflow 32 bits, checking that seedHashBus wraps just as
        // the masked reference does.
        for (std::uint32_t x : { 1u, 0x0057B001u, 0x9E3779B9u, 0xFFFFFFFFu })
            EXPECT_EQ (seedHashBus (x), reference (x));
    }

} // namespace
} // namespace zemdo::velkor
