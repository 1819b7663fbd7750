// SPDX-License-Identifier: GPL-3.0-or-later
// The bus block: both continuations always running, the role crossfade between them, the bank crossfade on
// top, the output trim and channel handling.

#include "engine/CurrentSummingEngine.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zemdo::velkor
{
namespace
{

    using testing::Block;
    using testing::parametersWith;
    using testing::Path;
    using testing::processedByFreshEngine;
    using testing::withRole;

    // Tests the bus block of CurrentSummingEngine with helpers from EngineTestSupport. Most tests
    // drive an engine by hand through a role or seed change. They compare its output, sample by
    // sample, with processedByFreshEngine outputs of engines that held one setting from prepare.
    // Expected crossfade samples are built as linear mixes over getTransitionLength samples.
    // hotInput pushes every stage into its curve, so differences in role and tolerance show up in
    // the output. Further tests pin the chain each path runs, the tolerance on the group re-drive,
    // where the output trim applies, channel handling and the cleaning of bad samples.
    constexpr double fs = 192000.0; // a 48 kHz host at four times: 960-sample crossfades

    Block<double> hotInput (std::size_t length)
    {
        Block<double> input (length);
        input.sine (4.0, 997.0, fs); // 12 dB over the operating level: every stage bends
        return input;
    }

    TEST (BusBlock, RoleChangeMovesLinearlyFromSettledMainToSettledGroup)
    {
        // Every model runs whatever role is heard, so at each sample the engine's two continuations equal those
        // of engines that always had one role.
        const auto input = hotInput (4000);
        // These two reference runs are what the crossfaded output must match before the change and
        // after the fade ends.
        const auto main = processedByFreshEngine (input, fs, withRole (parametersWith (5), BusRole::main), Path::bus);
        const auto group = processedByFreshEngine (input, fs, withRole (parametersWith (5), BusRole::group), Path::bus);

        CurrentSummingEngine engine;
        engine.prepare (fs, withRole (parametersWith (5), BusRole::main));
        auto output = input;
        constexpr std::size_t changeAt = 2000;
        // The first 2000 samples run as main. A role change then arrives between blocks.
        engine.processBusBlock (output.pointers, 2, changeAt);
        engine.setParameters (withRole (parametersWith (5), BusRole::group));
        ASSERT_TRUE (engine.isRoleTransitionActive());
        // Only the role changed and the seed stayed 5, so no bank crossfade starts.
        ASSERT_FALSE (engine.isBankTransitionActive());
        double* rest[2] = { output.pointers[0] + changeAt, output.pointers[1] + changeAt };
        engine.processBusBlock (rest, 2, output.size() - changeAt);

        const auto length = engine.getTransitionLength();
        for (std::size_t c = 0; c < 2; ++c)
        {
            for (std::size_t i = 0; i < output.size(); ++i)
            {
                const double m = main.data[c][i], g = group.data[c][i];
                double expected = m;
                // The weight rises from 0 at the change. For example, 480 samples after the change
                // with a length of 960, the output is the mean of main and group. From sample
                // changeAt + length on, it is pure group.
                if (i >= changeAt)
                    expected = i - changeAt < length
                        ? m + (g - m) * static_cast<double> (i - changeAt) / static_cast<double> (length)
                        : g;
                ASSERT_NEAR (output.data[c][i], expected, 1e-12) << "channel " << c << " sample " << i;
            }
        }
        EXPECT_EQ (engine.getActiveRole(), BusRole::group);
        // The two references must differ, otherwise the crossfade check would pass with any
        // weights.
        EXPECT_NE (main.data, group.data);
    }

    TEST (BusBlock, AnyRoleOtherThanGroupIsHeardAsMain)
    {
        const auto input = hotInput (1000);
        // Role 7 must give bit-identical output to main on both channels.
        EXPECT_EQ (
            processedByFreshEngine (input, fs, withRole (parametersWith (5), static_cast<BusRole> (7)), Path::bus).data,
            processedByFreshEngine (input, fs, withRole (parametersWith (5), BusRole::main), Path::bus).data);
    }

    TEST (BusBlock, PathsRunTheDocumentedChains)
    {
        CurrentSummingEngine engine;
        engine.prepare (fs, parametersWith (9, 1.0));
        auto bank = engine.getBank (0);
        // The copy is taken before processBusPaths advances bank, so the expected chains start
        // from the same memories.
        auto copy = bank;

        const auto [group, main] = CurrentSummingEngine::processBusPaths (bank, 1, 2.5);
        // The group path runs receiver, then electronics, then the re-driver. The main path runs
        // its receiver and then the main output model.
        const double expectedGroup =
            copy.groupDrivers[1].process (copy.groupElectronics[1].process (copy.groupReceivers[1].process (2.5)));
        const double expectedMain = copy.mainOutputs[1].process (copy.mainReceivers[1].process (2.5));
        EXPECT_EQ (group, expectedGroup);
        EXPECT_EQ (main, expectedMain);

        // processBusPaths advanced this bank's memories, so a fresh copy is fetched before running
        // one path. Role 3 takes the main path.
        auto again = engine.getBank (0);
        EXPECT_EQ (CurrentSummingEngine::processBusPath (again, 1, 2.5, static_cast<BusRole> (3)), expectedMain);
    }

    TEST (BusBlock, GroupReDriveCarriesToleranceAtSevenTenthsOfTheAmount)
    {
        CurrentSummingEngine engine;
        engine.prepare (fs, parametersWith (1, 1.0));
        const auto& reDrive = engine.getBank (0).groupDrivers[0];
        // Worked example for seed 1, left channel, stage amount 0.7: headroom scale 1.0056976, bias -0.0005098.
        EXPECT_NEAR (reDrive.headroom, AmplifierBModel::nominalHeadroom * 1.0056976, 1e-6);
        // The re-drive's even term is the seed's bias of -0.0005098 added to -0.01.
        EXPECT_NEAR (reDrive.evenCoefficient, -0.0005098 - 0.01, 1e-7);
    }

    TEST (BusBlock, WithRoleMainTheSeedIsInaudibleButStillCrossfadesTheBanks)
    {
        const auto input = hotInput (3000);
        // With role main, seeds 5 and 6 give identical output. With role group they differ, so the
        // seed reaches only the group path.
        EXPECT_EQ (processedByFreshEngine (input, fs, parametersWith (5, 1.0), Path::bus).data,
                   processedByFreshEngine (input, fs, parametersWith (6, 1.0), Path::bus).data);
        EXPECT_NE (
            processedByFreshEngine (input, fs, withRole (parametersWith (5, 1.0), BusRole::group), Path::bus).data,
            processedByFreshEngine (input, fs, withRole (parametersWith (6, 1.0), BusRole::group), Path::bus).data);

        CurrentSummingEngine engine;
        engine.prepare (fs, parametersWith (5, 1.0));
        auto output = input;
        engine.processBusBlock (output.pointers, 2, 1500);
        engine.setParameters (parametersWith (6, 1.0));
        EXPECT_TRUE (engine.isBankTransitionActive());
        double* rest[2] = { output.pointers[0] + 1500, output.pointers[1] + 1500 };
        // 1500 samples exceed the 960-sample crossfade, so the bank change completes within this
        // block.
        engine.processBusBlock (rest, 2, 1500);
        EXPECT_EQ (engine.getActiveSeed(), 6u);
        const auto unchanged = processedByFreshEngine (input, fs, parametersWith (5, 1.0), Path::bus);
        // The bank crossfade ran between two banks that sound the same under main, so left output
        // matches an engine that never left seed 5.
        for (std::size_t i = 0; i < output.size(); ++i)
            ASSERT_NEAR (output.data[0][i], unchanged.data[0][i], 1e-12);
    }

    // Role and seed change together right after prepare: the heard bank fades main -> group with seed A, the
    // incoming bank does the same with seed B, and the bank crossfade mixes the two.
    TEST (BusBlock, RoleAndBankCrossfadesOverlap)
    {
        const auto input = hotInput (2000);
        const auto base = parametersWith (11, 1.0);
        const auto mainA = processedByFreshEngine (input, fs, withRole (base, BusRole::main), Path::bus);
        const auto groupA = processedByFreshEngine (input, fs, withRole (base, BusRole::group), Path::bus);
        const auto mainB =
            processedByFreshEngine (input, fs, withRole (parametersWith (12, 1.0), BusRole::main), Path::bus);
        const auto groupB =
            processedByFreshEngine (input, fs, withRole (parametersWith (12, 1.0), BusRole::group), Path::bus);

        CurrentSummingEngine engine;
        engine.prepare (fs, withRole (base, BusRole::main));
        engine.setParameters (withRole (parametersWith (12, 1.0), BusRole::group));
        ASSERT_TRUE (engine.isBankTransitionActive() && engine.isRoleTransitionActive());
        auto output = input;
        engine.processBusBlock (output.pointers, 2, output.size());

        const double length = static_cast<double> (engine.getTransitionLength());
        for (std::size_t i = 0; i < output.size(); ++i)
        {
            // Both crossfades start at sample 0 and have the same length, so one weight serves
            // both. 960 is the transition length at 192 kHz, and p holds at length after that.
            const double p = i < 960 ? static_cast<double> (i) : length;
            const double heard = mainA.data[0][i] + (groupA.data[0][i] - mainA.data[0][i]) * p / length;
            const double incoming = mainB.data[0][i] + (groupB.data[0][i] - mainB.data[0][i]) * p / length;
            // The role fade mixes main into group within each bank, and the bank fade then mixes
            // the heard result toward the incoming one with the same weight. At sample 480 each
            // weight is 0.5.
            ASSERT_NEAR (output.data[0][i], heard + (incoming - heard) * p / length, 1e-12) << "sample " << i;
        }
        EXPECT_EQ (engine.getActiveSeed(), 12u);
        EXPECT_EQ (engine.getActiveRole(), BusRole::group);
    }

    TEST (BusBlock, OutputTrimScalesAfterTheModels)
    {
        const auto input = hotInput (500);
        auto trimmed = parametersWith (3);
        trimmed.outputTrimDb = 6.0;
        const auto plain = processedByFreshEngine (input, fs, parametersWith (3), Path::bus);
        const auto loud = processedByFreshEngine (input, fs, trimmed, Path::bus);
        // 10^(6/20) ≈ 1.995. The right channel scales by exactly this factor, so the trim is
        // applied after the nonlinear models rather than before them.
        const double gain = std::pow (10.0, 6.0 / 20.0);
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR (loud.data[1][i], plain.data[1][i] * gain, 1e-12);

        // The channel block ramps the trim on but never applies it.
        EXPECT_EQ (processedByFreshEngine (input, fs, trimmed).data,
                   processedByFreshEngine (input, fs, parametersWith (3)).data);
    }

    TEST (BusBlock, MonoUsesLeftModelsAndThirdChannelIsUntouched)
    {
        Block<double> three (512, 3), mono (512, 1);
        three.sine (3.0, 440.0, fs);
        mono.sine (3.0, 440.0, fs);
        // Kept so the third channel can be compared after processing.
        const auto thirdBefore = three.data[2];

        CurrentSummingEngine a, b;
        a.prepare (fs, parametersWith (2));
        b.prepare (fs, parametersWith (2));
        a.processBusBlock (three.pointers, 3, three.size());
        b.processBusBlock (mono.pointers, 1, mono.size());
        // Only two channels are processed: the third is left as it was, and a mono block gives the
        // same output as the left channel of the three-channel block.
        EXPECT_EQ (three.data[2], thirdBefore);
        EXPECT_EQ (mono.data[0], three.data[0]);
        // The input sine is the same on both channels, yet the outputs differ, so left and right
        // run separate models.
        EXPECT_NE (three.data[0], three.data[1]);
    }

    TEST (BusBlock, BadSamplesNeverLeaveAsNonFinite)
    {
        Block<double> block (64);
        for (std::size_t i = 0; i < 64; ++i)
            block.data[0][i] = block.data[1][i] = (i % 3 == 0) ? std::nan ("") : (i % 3 == 1 ? 1e300 : -HUGE_VAL);
        CurrentSummingEngine engine;
        auto hot = parametersWith (4);
        hot.driveDb = 18.0;
        engine.prepare (fs, hot);
        const auto peaks = engine.processBusBlock (block.pointers, 2, 64);
        for (double y : block.data[0])
            ASSERT_TRUE (std::isfinite (y));
        // The input peak is exactly 64, so 1e300 was clamped to 64 before metering, and neither
        // NaN nor negative infinity raised the peak above that.
        EXPECT_EQ (peaks.inputPeak, 64.0);
    }

} // namespace
} // namespace zemdo::velkor
