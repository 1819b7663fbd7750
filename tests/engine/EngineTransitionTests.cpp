// SPDX-License-Identifier: GPL-3.0-or-later
// Click-free configuration changes: the bank crossfade for seed and amount, the role crossfade machine,
// and changes that arrive while a crossfade runs.

#include "engine/CurrentSummingEngine.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace zemdo::velkor
{
namespace
{

    using testing::Block;
    using testing::parametersWith;
    using testing::processedByFreshEngine;

    // Each instance receives a sample rate from GetParam, so the same linear-crossfade check runs
    // at 100 Hz, 48 kHz and 192 kHz.
    class BankCrossfade : public ::testing::TestWithParam<double>
    {
    };

    // A change right after prepare: both banks start from silence, so the old bank sounds like an engine that
    // always had the old seed and the new bank like one that always had the new seed. The output must move
    // linearly from one to the other over the crossfade and then be the new one exactly.
    TEST_P (BankCrossfade, MovesLinearlyFromOldToNewConfiguration)
    {
        const double fs = GetParam();
        const auto oldParameters = parametersWith (101, 1.0, 12.0);
        // Both configurations use amount 1.0 and 12 dB of drive, so the two seeds give clearly
        // different outputs to fade between.
        const auto newParameters = parametersWith (202, 1.0, 12.0);

        Block<double> input (2000);
        input.sine (1.5, 997.0, fs);
        // These two runs are the reference ends of the fade. Each comes from a separate, freshly
        // prepared engine.
        const auto oldOutput = processedByFreshEngine (input, fs, oldParameters);
        const auto newOutput = processedByFreshEngine (input, fs, newParameters);

        CurrentSummingEngine engine;
        engine.prepare (fs, oldParameters);
        // The change arrives before any sample is processed, so the crossfade starts at sample 0
        // of the block below.
        engine.setParameters (newParameters);
        ASSERT_TRUE (engine.isBankTransitionActive());
        // The length is in samples and depends on the rate. At 48 kHz it is 240, and at 100 Hz it
        // is 1.
        const auto length = engine.getTransitionLength();

        Block<double> output = input;
        engine.processChannelBlock (output.pointers, 2, output.size());

        for (std::size_t c = 0; c < 2; ++c)
        {
            for (std::size_t i = 0; i < output.size(); ++i)
            {
                const double o = oldOutput.data[c][i], n = newOutput.data[c][i];
                // The new configuration's weight is i / length. At 48 kHz, sample 0 is wholly old,
                // sample 120 is o + (n - o) * 0.5, and from sample 240 on the output is exactly n.
                const double expected =
                    i < length ? o + (n - o) * static_cast<double> (i) / static_cast<double> (length) : n;
                ASSERT_NEAR (output.data[c][i], expected, 1e-12) << "channel " << c << " sample " << i;
            }
        }
        // The 2000 samples outlast the fade, so the new seed must now be active, in the second
        // bank (index 1).
        EXPECT_FALSE (engine.isBankTransitionActive());
        EXPECT_EQ (engine.getActiveSeed(), 202u);
        EXPECT_EQ (engine.getActiveBank(), 1u);
    }

    // At 100 Hz the crossfade is one sample long: the first sample still comes wholly from the old configuration.
    INSTANTIATE_TEST_SUITE_P (Rates, BankCrossfade, ::testing::Values (100.0, 48000.0, 192000.0));

    TEST (BankCrossfadeTiming, OneHundredHertzSwitchesAfterExactlyOneSample)
    {
        CurrentSummingEngine engine;
        engine.prepare (100.0, parametersWith (1));
        engine.setParameters (parametersWith (2));
        // At 100 Hz the crossfade length rounds to a single sample.
        EXPECT_EQ (engine.getTransitionLength(), 1u);

        Block<double> one (1);
        engine.processChannelBlock (one.pointers, 2, 1);
        EXPECT_FALSE (engine.isBankTransitionActive());
        EXPECT_EQ (engine.getActiveSeed(), 2u);
    }

    TEST (BankCrossfadeTiming, NewBankInheritsTheOperatingPointOfTheBankBeingHeard)
    {
        constexpr double fs = 48000.0;
        Block<double> input (1000);
        input.sine (0.6, 200.0, fs);

        CurrentSummingEngine engine;
        engine.prepare (fs, parametersWith (5, 0.0));
        Block<double> output = input;
        // Only the first 500 samples are processed here, with amount 0 and seed 5.
        engine.processChannelBlock (output.pointers, 2, 500);

        // Amount 0 for both: the configurations are identical, so a crossfade between them must be inaudible.
        engine.setParameters (parametersWith (6, 0.0));
        ASSERT_TRUE (engine.isBankTransitionActive());
        // These pointers are offset by 500, so the second half of the same buffers carries on from
        // where the first call stopped.
        double* rest[2] = { output.pointers[0] + 500, output.pointers[1] + 500 };
        engine.processChannelBlock (rest, 2, 500);

        // The comparison is exact. Any jump in state at the bank switch would show up as a
        // difference from an engine that never changed seed.
        EXPECT_EQ (output.data, processedByFreshEngine (input, fs, parametersWith (5, 0.0)).data);
    }

    TEST (BankCrossfadeTiming, ChangeDuringCrossfadeIsQueuedNotRestartedNorLost)
    {
        constexpr double fs = 48000.0; // 240-sample crossfades
        CurrentSummingEngine engine;
        engine.prepare (fs, parametersWith (1));
        Block<double> block (1);

        engine.setParameters (parametersWith (2));
        for (int i = 0; i < 100; ++i)
            engine.processChannelBlock (block.pointers, 2, 1);

        // The first fade began at sample 0 and is 100 samples in.
        engine.setParameters (parametersWith (3)); // arrives mid-way: must not restart the running crossfade
        engine.setParameters (parametersWith (4)); // only the latest stored value is applied
        for (int i = 100; i < 239; ++i)
            engine.processChannelBlock (block.pointers, 2, 1);
        // So far 239 samples have run, one short of the 240-sample fade, so seed 1 is still the
        // active one.
        EXPECT_EQ (engine.getActiveSeed(), 1u);
        EXPECT_TRUE (engine.isBankTransitionActive());

        // The sample in which the first crossfade completes starts the queued one.
        engine.processChannelBlock (block.pointers, 2, 1);
        // The first fade completes in this sample, so seed 2 becomes active. The queued value
        // (seed 4) begins its own fade, which leaves a transition pending.
        EXPECT_EQ (engine.getActiveSeed(), 2u);
        EXPECT_TRUE (engine.isBankTransitionActive());
        EXPECT_TRUE (engine.hasPendingTransition());

        for (int i = 0; i < 239; ++i)
            engine.processChannelBlock (block.pointers, 2, 1);
        EXPECT_EQ (engine.getActiveSeed(), 2u);
        engine.processChannelBlock (block.pointers, 2, 1);
        // After 240 more samples seed 4 is active. Seed 3 was overwritten before it could start,
        // so it never sounded.
        EXPECT_EQ (engine.getActiveSeed(), 4u);
        EXPECT_FALSE (engine.isBankTransitionActive());
        EXPECT_FALSE (engine.hasPendingTransition());
    }

    TEST (BankCrossfadeTiming, SameParametersTwiceStartNothing)
    {
        CurrentSummingEngine engine;
        engine.prepare (48000.0, parametersWith (9, 0.5, 2.0));
        // Setting the same parameters that prepare used leaves the configuration unchanged, so
        // neither a crossfade nor a queued change results.
        engine.setParameters (parametersWith (9, 0.5, 2.0));
        engine.setParameters (parametersWith (9, 0.5, 2.0));
        EXPECT_FALSE (engine.isBankTransitionActive());
        EXPECT_FALSE (engine.hasPendingTransition());

        engine.setParameters (parametersWith (9, 0.6, 2.0)); // an amount change alone also crossfades
        EXPECT_TRUE (engine.isBankTransitionActive());
        Block<double> block (240);
        // At 48 kHz, 240 samples is exactly one crossfade.
        engine.processChannelBlock (block.pointers, 2, block.size());
        EXPECT_FALSE (engine.hasPendingTransition());
        // The comparison is exact equality, so the stored amount must come through unaltered.
        EXPECT_EQ (engine.getActiveAmount(), 0.6);
    }

    TEST (RoleCrossfade, RunsAlongsideABankCrossfadeOnItsOwnSchedule)
    {
        CurrentSummingEngine engine;
        engine.prepare (48000.0, parametersWith (1));
        Block<double> block (1);

        engine.setParameters (parametersWith (2));
        for (int i = 0; i < 100; ++i)
            engine.processChannelBlock (block.pointers, 2, 1);

        auto withGroup = parametersWith (2);
        withGroup.busRole = BusRole::group;
        // The role change arrives 100 samples into the bank fade. It starts right away instead of
        // queueing, so both fades now run at once.
        engine.setParameters (withGroup);
        EXPECT_TRUE (engine.isBankTransitionActive());
        EXPECT_TRUE (engine.isRoleTransitionActive());

        for (int i = 100; i < 240; ++i)
            engine.processChannelBlock (block.pointers, 2, 1);
        // The bank fade, which started at sample 0, ends at sample 240. The role fade started at
        // 100 and still has 100 samples to go, so the initial role, main, is still reported.
        EXPECT_FALSE (engine.isBankTransitionActive());
        EXPECT_TRUE (engine.isRoleTransitionActive());
        EXPECT_EQ (engine.getActiveRole(), BusRole::main);

        for (int i = 0; i < 100; ++i)
            engine.processChannelBlock (block.pointers, 2, 1);
        // At sample 340 the role fade has run its 240 samples and group becomes the active role.
        EXPECT_FALSE (engine.isRoleTransitionActive());
        EXPECT_EQ (engine.getActiveRole(), BusRole::group);
        EXPECT_FALSE (engine.hasPendingTransition());
    }

    TEST (RoleCrossfade, ChannelBlockIgnoresTheRole)
    {
        constexpr double fs = 48000.0;
        Block<double> input (600);
        input.sine (1.0, 700.0, fs);
        auto group = parametersWith (3);
        group.busRole = BusRole::group;
        // The two outputs must be equal sample for sample, so the channel path output must not
        // depend on busRole at all.
        EXPECT_EQ (processedByFreshEngine (input, fs, group).data,
                   processedByFreshEngine (input, fs, parametersWith (3)).data);
    }

    TEST (Transitions, ResetAndPrepareDropRunningCrossfades)
    {
        CurrentSummingEngine engine;
        engine.prepare (48000.0, parametersWith (1));
        auto changed = parametersWith (2);
        changed.busRole = BusRole::group;
        engine.setParameters (changed);
        ASSERT_TRUE (engine.isBankTransitionActive() && engine.isRoleTransitionActive());

        // Reset ends both fades by jumping straight to their targets, seed 2 and role group, and
        // returns to bank 0.
        engine.reset();
        EXPECT_FALSE (engine.isBankTransitionActive());
        EXPECT_FALSE (engine.isRoleTransitionActive());
        EXPECT_EQ (engine.getActiveSeed(), 2u);
        EXPECT_EQ (engine.getActiveRole(), BusRole::group);
        EXPECT_EQ (engine.getActiveBank(), 0u);

        engine.setParameters (parametersWith (3));
        // Prepare discards the bank fade that the setParameters call just above had started, and
        // leaves nothing pending either.
        engine.prepare (96000.0, parametersWith (3));
        EXPECT_FALSE (engine.isBankTransitionActive());
        EXPECT_FALSE (engine.hasPendingTransition());
    }

} // namespace
} // namespace zemdo::velkor
