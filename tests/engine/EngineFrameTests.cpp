// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's frame: parameter sanitising, level ramps, input cleaning, channel handling and peaks.

#include "engine/CurrentSummingEngine.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zemdo::velkor
{
namespace
{

    using testing::Block;
    using testing::parametersWith;
    using testing::processedByFreshEngine;

    // Tests the frame of CurrentSummingEngine around its models. setParameters sanitises what it
    // is given and starts drive ramps and bank crossfades, processChannelBlock advances them one
    // sample at a time, and prepare and reset snap them. Several tests check lengths and values
    // from the engine's getters. Others compare an engine driven by hand with an engine fed
    // cleaned input, or with processedByFreshEngine output, to show that cleaning, channel
    // handling, the float path and reset each give a fixed result. NaN and infinity here feed the
    // sanitising and bad-sample tables.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    TEST (EngineFrame, DefaultsBeforePrepare)
    {
        // Before prepare the getters report fixed defaults: a 48 kHz rate, a transition length of
        // 1, seed 1, amount 0.35, role main, unity drive and a -18 dB reference.
        const CurrentSummingEngine engine;
        EXPECT_FALSE (engine.isPrepared());
        EXPECT_EQ (engine.getSampleRate(), 48000.0);
        EXPECT_EQ (engine.getTransitionLength(), 1u);
        EXPECT_EQ (engine.getActiveSeed(), 1u);
        EXPECT_EQ (engine.getActiveAmount(), 0.35);
        EXPECT_EQ (engine.getActiveRole(), BusRole::main);
        EXPECT_EQ (engine.getDriveGain().current, 1.0);
        EXPECT_EQ (engine.getParameters().referenceLevelDb, -18.0);
    }

    struct SanitisingCase
    {
        EngineParameters raw;
        EngineParameters expected;
    };

    class ParameterSanitising : public ::testing::TestWithParam<SanitisingCase>
    {
    };

    TEST_P (ParameterSanitising, NonFiniteTakeDefaultsOthersAreClamped)
    {
        CurrentSummingEngine engine;
        // setParameters is called on an unprepared engine; the sanitised values are read back at
        // once.
        engine.setParameters (GetParam().raw);
        const auto& got = engine.getParameters();
        const auto& want = GetParam().expected;
        EXPECT_EQ (got.referenceLevelDb, want.referenceLevelDb);
        EXPECT_EQ (got.driveDb, want.driveDb);
        EXPECT_EQ (got.outputTrimDb, want.outputTrimDb);
        EXPECT_EQ (got.dnaAmount, want.dnaAmount);
        EXPECT_EQ (got.dnaSeed, want.dnaSeed);
        EXPECT_EQ (static_cast<std::uint32_t> (got.busRole), static_cast<std::uint32_t> (want.busRole));
    }

    // Non-finite fields fall back to their defaults and seed 0 becomes 1. Values out of range are
    // clamped to each field's bound, as the second and third rows show. A role outside the named
    // ones is stored as given, and values already in range pass through unchanged.
    INSTANTIATE_TEST_SUITE_P (
        Table, ParameterSanitising,
        ::testing::Values (
            SanitisingCase { { nan, inf, -inf, nan, 0, BusRole::group }, { -18, 0, 0, 0.35, 1, BusRole::group } },
            SanitisingCase { { -100, -100, -100, -1, 5, BusRole::main }, { -24, -18, -24, 0, 5, BusRole::main } },
            SanitisingCase { { 0, 100, 100, 7, 0xFFFFFFFFu, static_cast<BusRole> (7) },
                             { -12, 18, 24, 1, 0xFFFFFFFFu, static_cast<BusRole> (7) } },
            SanitisingCase { { -20, 6, -3, 0.5, 42, BusRole::main }, { -20, 6, -3, 0.5, 42, BusRole::main } }));

    struct RateCase
    {
        double sampleRate;
        std::uint64_t transitionLength;
        std::uint64_t rampLength;
    };

    class EngineRates : public ::testing::TestWithParam<RateCase>
    {
    };

    TEST_P (EngineRates, CrossfadeAndRampLengthsFollowTheRate)
    {
        const auto& c = GetParam();
        CurrentSummingEngine engine;
        // Default parameters are used, so the drive change that follows always starts a ramp from
        // a known value.
        engine.prepare (c.sampleRate, {});
        EXPECT_EQ (engine.getTransitionLength(), c.transitionLength);

        engine.setParameters (parametersWith (1, 0.35, 6.0));
        EXPECT_EQ (engine.getDriveGain().remaining, c.rampLength);
    }

    // 960 samples at 192 kHz is 5 ms, and the ramp is four times the transition. At 100 Hz the
    // transition is 0.5 samples, which rounds to 1, and the ramp is 2. A zero or NaN rate gives
    // lengths of 1.
    INSTANTIATE_TEST_SUITE_P (Table, EngineRates,
                              ::testing::Values (RateCase { 192000.0, 960, 3840 }, RateCase { 176400.0, 882, 3528 },
                                                 RateCase { 48000.0, 240, 960 },
                                                 RateCase { 100.0, 1, 2 }, // round (0.5) = 1: halves away from zero
                                                 RateCase { 0.0, 1, 1 }, RateCase { nan, 1, 1 }));

    TEST (EngineFrame, DriveRampsLinearlyAndLeavesSmallSignalLevelAlone)
    {
        constexpr double fs = 192000.0;
        CurrentSummingEngine ramped, plain;
        ramped.prepare (fs, parametersWith (1));
        plain.prepare (fs, parametersWith (1));
        // Raising drive to 6 dB after prepare ramps the gain rather than stepping it.
        ramped.setParameters (parametersWith (1, 0.35, 6.0));

        const double start = ramped.getDriveGain().current;
        const double end = std::pow (10.0, 6.0 / 20.0);
        const auto rampLength = ramped.getDriveGain().remaining;

        Block<double> a (rampLength + 100), b (rampLength + 100);
        // At amplitude 1e-4 the stages stay almost linear, so output level should not depend on
        // drive.
        a.sine (1.0e-4, 1000.0, fs);
        b.sine (1.0e-4, 1000.0, fs);

        // Half-way through the ramp the gain stands half-way between the two values.
        ramped.processChannelBlock (a.pointers, 2, rampLength / 2);
        EXPECT_NEAR (ramped.getDriveGain().current, start + (end - start) * 0.5, 1e-12);
        double* rest[2] = { a.pointers[0] + rampLength / 2, a.pointers[1] + rampLength / 2 };
        ramped.processChannelBlock (rest, 2, a.size() - rampLength / 2);
        // At the end of the ramp the gain lands exactly on the target and the countdown reaches
        // zero.
        EXPECT_EQ (ramped.getDriveGain().current, end);
        EXPECT_EQ (ramped.getDriveGain().remaining, 0u);

        plain.processChannelBlock (b.pointers, 2, b.size());
        // The filters remember input scaled by earlier drive values, so during the ramp the levels agree to within
        // 0.02 dB of the signal's peak rather than exactly.
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR (a.data[0][i], b.data[0][i], 1.0e-4 * 2.5e-3) << "sample " << i;
    }

    TEST (EngineFrame, EmptyBlockReturnsZeroPeaksAndChangesNothing)
    {
        CurrentSummingEngine engine;
        engine.prepare (48000.0, {});
        engine.setParameters (parametersWith (9, 0.35, 3.0));
        const auto remaining = engine.getDriveGain().remaining;

        Block<double> block (4);
        block.sine (0.5, 1000.0, 48000.0);
        const auto before = block.data;
        // A zero-length block returns zero peaks, writes no samples, leaves the ramp countdown as
        // it was and leaves the seed crossfade pending.
        const auto peaks = engine.processChannelBlock (block.pointers, 2, 0);

        EXPECT_EQ (peaks.inputPeak, 0.0);
        EXPECT_EQ (peaks.outputPeak, 0.0);
        EXPECT_EQ (block.data, before);
        EXPECT_EQ (engine.getDriveGain().remaining, remaining);
        EXPECT_TRUE (engine.isBankTransitionActive());
    }

    TEST (EngineFrame, NoChannelsStillAdvancesRampsAndCrossfades)
    {
        CurrentSummingEngine engine;
        engine.prepare (48000.0, {});
        engine.setParameters (parametersWith (9, 0.35, 3.0));
        // With no channels the engine still runs 240 samples of time. That is one full transition
        // at 48 kHz, so seed 9 becomes active, and the drive ramp drops from 960 to 720 remaining.
        engine.processChannelBlock (static_cast<double* const*> (nullptr), 0, 240);
        EXPECT_FALSE (engine.isBankTransitionActive());
        EXPECT_EQ (engine.getActiveSeed(), 9u);
        EXPECT_EQ (engine.getDriveGain().remaining, 960u - 240u);
    }

    TEST (EngineFrame, ThirdChannelUntouchedAndMonoUsesTheLeftModels)
    {
        constexpr double fs = 96000.0;
        Block<double> three (512, 3), stereo (512, 2), mono (512, 1);
        three.sine (0.8, 440.0, fs);
        stereo.sine (0.8, 440.0, fs);
        mono.sine (0.8, 440.0, fs);
        const auto thirdBefore = three.data[2];

        CurrentSummingEngine a, b, c;
        for (auto* e : { &a, &b, &c })
            e->prepare (fs, parametersWith (77, 1.0, 12.0));
        a.processChannelBlock (three.pointers, 3, three.size());
        b.processChannelBlock (stereo.pointers, 2, stereo.size());
        c.processChannelBlock (mono.pointers, 1, mono.size());

        // The third channel is left untouched. The first two match a stereo engine, and mono
        // matches the stereo left channel.
        EXPECT_EQ (three.data[2], thirdBefore);
        EXPECT_EQ (three.data[0], stereo.data[0]);
        EXPECT_EQ (three.data[1], stereo.data[1]);
        EXPECT_EQ (mono.data[0], stereo.data[0]);
    }

    struct BadSampleCase
    {
        double input;
        // processedAs is the cleaned value the engine should process in place of input;
        // countedPeak is what the input meter should report for it.
        double processedAs;
        double countedPeak;
    };

    class BadSamples : public ::testing::TestWithParam<BadSampleCase>
    {
    };

    TEST_P (BadSamples, AreCleanedBeforeTheModels)
    {
        const auto& c = GetParam();
        Block<double> bad (1, 1), good (1, 1);
        bad.data[0][0] = c.input;
        good.data[0][0] = c.processedAs;

        CurrentSummingEngine a, b;
        a.prepare (48000.0, {});
        b.prepare (48000.0, {});
        const auto peaks = a.processChannelBlock (bad.pointers, 1, 1);
        b.processChannelBlock (good.pointers, 1, 1);

        // Equality with an engine fed the cleaned value shows that cleaning happens before the
        // models.
        EXPECT_EQ (bad.data[0][0], good.data[0][0]);
        EXPECT_TRUE (std::isfinite (bad.data[0][0]));
        EXPECT_EQ (peaks.inputPeak, c.countedPeak);
    }

    // NaN and both infinities become 0 and count as a zero peak. ±100 clamps to ±64 and counts as
    // 64, so the peak is a magnitude.
    INSTANTIATE_TEST_SUITE_P (Table, BadSamples,
                              ::testing::Values (BadSampleCase { nan, 0.0, 0.0 }, BadSampleCase { inf, 0.0, 0.0 },
                                                 BadSampleCase { -inf, 0.0, 0.0 }, BadSampleCase { 100.0, 64.0, 64.0 },
                                                 BadSampleCase { -100.0, -64.0, 64.0 }));

    TEST (EngineFrame, PeaksTrackCleanedInputAndOutput)
    {
        Block<double> block (480, 2);
        block.sine (0.25, 1000.0, 48000.0);
        // One planted sample of 0.5 on the right channel stands above the 0.25 sine, so it must
        // set the input peak.
        block.data[1][7] = 0.5;
        CurrentSummingEngine engine;
        engine.prepare (48000.0, {});
        const auto peaks = engine.processChannelBlock (block.pointers, 2, block.size());
        EXPECT_EQ (peaks.inputPeak, 0.5);
        double largest = 0.0;
        for (const auto& channel : block.data)
            for (double y : channel)
                largest = std::fmax (largest, std::fabs (y));
        // The output peak is the largest absolute output sample across both channels.
        EXPECT_EQ (peaks.outputPeak, largest);
    }

    TEST (EngineFrame, SeedAndAmountDecideWhetherOutputsDiffer)
    {
        constexpr double fs = 192000.0;
        Block<double> input (2048);
        input.sine (2.0, 1000.0, fs); // about 6 dB over the reference: the tolerances are audible

        const auto out = [&] (std::uint32_t seed, double amount) {
            return processedByFreshEngine (input, fs, parametersWith (seed, amount, 12.0)).data;
        };
        // Seed 0 matches seed 1. At amount 0 different seeds match, while at 0.35 they differ.
        EXPECT_EQ (out (0, 0.35), out (1, 0.35));
        EXPECT_EQ (out (5, 0.0), out (6, 0.0));
        EXPECT_NE (out (5, 0.35), out (6, 0.35));
    }

    TEST (EngineFrame, FloatAndDoubleBlocksAgreeToFloatPrecision)
    {
        constexpr double fs = 192000.0;
        Block<float> f (1024);
        Block<double> d (1024);
        f.sine (0.9, 500.0, fs);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < d.size(); ++i)
                d.data[c][i] = f.data[c][i];

        CurrentSummingEngine a, b;
        a.prepare (fs, parametersWith (3, 1.0, 12.0));
        b.prepare (fs, parametersWith (3, 1.0, 12.0));
        a.processChannelBlock (f.pointers, 2, f.size());
        b.processChannelBlock (d.pointers, 2, d.size());
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < d.size(); ++i)
                ASSERT_EQ (f.data[c][i], static_cast<float> (d.data[c][i]));
    }

    TEST (EngineFrame, ParametersSetBeforePrepareAreStoredButPrepareUsesItsOwn)
    {
        CurrentSummingEngine engine;
        engine.setParameters (parametersWith (11, 0.5, 4.0));
        EXPECT_EQ (engine.getParameters().dnaSeed, 11u);
        EXPECT_FALSE (engine.isPrepared());

        // prepare replaces the parameters stored earlier, so seed 22 and -2 dB drive take effect.
        engine.prepare (48000.0, parametersWith (22, 0.1, -2.0));
        EXPECT_EQ (engine.getParameters().dnaSeed, 22u);
        EXPECT_EQ (engine.getActiveSeed(), 22u);
        // The drive snaps to 10^(-2/20) ≈ 0.794 with no ramp, and no crossfade is left pending.
        EXPECT_DOUBLE_EQ (engine.getDriveGain().current, std::pow (10.0, -2.0 / 20.0));
        EXPECT_FALSE (engine.hasPendingTransition());
    }

    TEST (EngineFrame, ResetSnapsRampsAndClearsMemories)
    {
        constexpr double fs = 48000.0;
        Block<double> input (256);
        input.sine (0.7, 300.0, fs);

        CurrentSummingEngine engine;
        engine.prepare (fs, parametersWith (4));
        Block<double> warmUp = input;
        engine.setParameters (parametersWith (8, 0.35, 5.0));
        // After 100 samples the drive ramp and the seed crossfade are both still running.
        engine.processChannelBlock (warmUp.pointers, 2, 100);

        engine.reset();
        EXPECT_EQ (engine.getDriveGain().remaining, 0u);
        EXPECT_FALSE (engine.isBankTransitionActive());
        // reset completes the pending crossfade rather than dropping it, so seed 8 becomes active.
        EXPECT_EQ (engine.getActiveSeed(), 8u);

        Block<double> afterReset = input;
        engine.processChannelBlock (afterReset.pointers, 2, afterReset.size());
        // After reset the output matches a fresh engine prepared with the new parameters, so reset
        // clears every memory.
        EXPECT_EQ (afterReset.data, processedByFreshEngine (input, fs, parametersWith (8, 0.35, 5.0)).data);
    }

} // namespace
} // namespace zemdo::velkor
