// SPDX-License-Identifier: GPL-3.0-or-later
// Current driver stage: the implicit solver, the one-pole sections and the tolerance-dependent set-up.

#include "engine/AmplifierBModel.h"
#include "engine/ImplicitStageSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace zemdo::velkor
{
namespace
{

    constexpr double nominalHeadroom = AmplifierBModel::nominalHeadroom;
    const DriverCurve channelDriverCurve { 1.15 * 0.02, 0.01 };

    // One sample through the implicit stage alone, at nominal headroom with the channel curve and
    // no filters around it.
    double solveNominal (double input)
    {
        return detail::solveImplicitFeedbackStage (input, nominalHeadroom, channelDriverCurve);
    }

    /** The corner a one-pole section was set up for, recovered from its gain w / (1 + w) with w = pi fc / fs. */
    double cornerOf (const OnePoleSection& section, double sampleRate)
    {
        // Inverts gain = w / (1 + w) as w = gain / (1 - gain). A 1 kHz corner at 48 kHz gives w ≈
        // 0.0654 and gain ≈ 0.0614, which maps back to 1 kHz.
        const double w = section.gain / (1.0 - section.gain);
        return w * sampleRate / std::numbers::pi;
    }

    /** Counts how often the solver evaluates the curve, to see where its Newton iteration stops. */
    struct CountingCurve
    {
        DriverCurve inner;
        mutable int evaluations = 0;
        // The solver accepts this in place of DriverCurve, so it relies only on evaluate and
        // nearZero; evaluations is mutable because evaluate is const.
        CurveFractions<double> evaluate (double t) const noexcept
        {
            ++evaluations;
            return inner.evaluate (t);
        }
        NearZeroSeries nearZero() const noexcept { return inner.nearZero(); }
    };

    struct StaticValue
    {
        double input;
        double expected;
        double tolerance;
    };

    class DriverStaticValues : public ::testing::TestWithParam<StaticValue>
    {
    };

    TEST_P (DriverStaticValues, ImplicitStageMatchesKnownValue)
    {
        const auto& c = GetParam();
        // Positive and negative inputs come out asymmetric: 1.0 gives 1.000519, while -1.0 gives
        // -0.999482.
        EXPECT_NEAR (solveNominal (c.input), c.expected, c.tolerance) << "input " << c.input;
    }

    // The even-order term lifts positive half-waves and lowers negative ones; 64 is far past the headroom and
    // still moving after the sixth Newton step.
    INSTANTIATE_TEST_SUITE_P (NominalChannelDriver, DriverStaticValues,
                              ::testing::Values (StaticValue { 1.0, 1.000519, 5e-7 },
                                                 StaticValue { -1.0, -0.999482, 5e-7 },
                                                 StaticValue { 10.0, 10.0407, 5e-5 },
                                                 StaticValue { -10.0, -9.95890, 5e-6 },
                                                 StaticValue { 64.0, 25.2701, 5e-5 }));

    TEST (ImplicitStage, ZeroInputGivesExactlyZeroAfterOneStep)
    {
        CountingCurve curve { channelDriverCurve };
        // The result must be exactly 0.0, not merely near it, and must take a single evaluation of
        // the curve.
        EXPECT_EQ (detail::solveImplicitFeedbackStage (0.0, nominalHeadroom, curve), 0.0);
        EXPECT_EQ (curve.evaluations, 1);
    }

    TEST (ImplicitStage, TakesAtMostSixNewtonSteps)
    {
        for (double input : { 0.5, 10.0, 30.0, 64.0, -64.0 })
        {
            CountingCurve curve { channelDriverCurve };
            detail::solveImplicitFeedbackStage (input, nominalHeadroom, curve);
            EXPECT_LE (curve.evaluations, 6) << "input " << input;
        }

        CountingCurve hard { channelDriverCurve };
        detail::solveImplicitFeedbackStage (64.0, nominalHeadroom, hard);
        // 64 still needs the whole budget, so it pins the cap at exactly six evaluations rather
        // than merely at most six.
        EXPECT_EQ (hard.evaluations, 6);
    }

    TEST (ImplicitStage, NonFiniteInputGivesZeroAndLargeInputIsClamped)
    {
        EXPECT_EQ (solveNominal (std::numeric_limits<double>::quiet_NaN()), 0.0);
        EXPECT_EQ (solveNominal (std::numeric_limits<double>::infinity()), 0.0);
        EXPECT_EQ (solveNominal (-std::numeric_limits<double>::infinity()), 0.0);
        // Exact equality: an input of 1000 must yield bit-for-bit the output for 64.
        EXPECT_EQ (solveNominal (1000.0), solveNominal (64.0));
    }

    TEST (ImplicitStage, HeadroomBelowOneBehavesAsOne)
    {
        // A headroom of 0.25 must give results identical to 1.0 for each input, so headroom is
        // floored at one.
        for (double input : { 0.3, 1.2, -2.0 })
            EXPECT_EQ (detail::solveImplicitFeedbackStage (input, 0.25, channelDriverCurve),
                       detail::solveImplicitFeedbackStage (input, 1.0, channelDriverCurve));
    }

    TEST (ImplicitStage, NeverLeavesItsBounds)
    {
        // 513 inputs from -64 to 64, in steps of 0.25, must all stay within 1.5 times the nominal
        // headroom.
        const double limit = 1.5 * nominalHeadroom;
        for (double input = -64.0; input <= 64.0; input += 0.25)
            EXPECT_LE (std::abs (solveNominal (input)), limit);
    }

    TEST (OnePoleSection, LowPassSettlesToConstantAndHighPassDecaysToZero)
    {
        OnePoleSection lowPass, highPass;
        lowPass.prepare (1000.0, 48000.0, false);
        highPass.prepare (1000.0, 48000.0, true);
        double lp = 0.0, hp = 1.0;
        // 48000 samples span thousands of time constants at 1 kHz, so the low-pass ends on the
        // input and the high-pass has nothing left.
        for (int i = 0; i < 48000; ++i)
        {
            lp = lowPass.process (0.75);
            hp = highPass.process (0.75);
        }
        EXPECT_NEAR (lp, 0.75, 1e-12);
        EXPECT_NEAR (hp, 0.0, 1e-12);
    }

    TEST (AmplifierB, ConstantInputDecaysThroughCouplingWithItsTimeConstant)
    {
        constexpr double fs = 192000.0;
        AmplifierBModel driver;
        // A default ChannelDNA, and false, the flag that selects group re-drive in the re-drive
        // test.
        driver.prepare (fs, {}, false);

        // Run to just past the first sample so the band limit has settled, then measure the decay.
        double start = 0.0;
        // 64 samples is about 0.6% of the coupling time constant, so start has barely begun to
        // decay.
        for (int i = 0; i < 64; ++i)
            start = driver.process (0.5);

        // The nominal coupling corner, about 2.679 Hz as in the set-up cases, gives tau = 1 / (2
        // pi fc) of about 59.4 ms.
        const double tau = 1.0 / (2.0 * std::numbers::pi * AmplifierBModel::nominalCouplingHz); // about 59.4 ms
        EXPECT_NEAR (tau, 0.0594, 0.0001);
        double value = start;
        // tau × 192000 is about 11405 samples, one time constant, after which a first-order decay
        // stands at 1/e.
        for (int i = 0; i < static_cast<int> (std::lround (tau * fs)); ++i)
            value = driver.process (0.5);
        EXPECT_NEAR (value / start, std::exp (-1.0), 0.005);

        // Two more seconds is about 34 time constants, enough to take the output below 1e-6.
        for (int i = 0; i < static_cast<int> (fs * 2); ++i)
            value = driver.process (0.5);
        EXPECT_NEAR (value, 0.0, 1e-6);
    }

    struct CornerCase
    {
        double sampleRate;
        ChannelDNA dna;
        double bandLimitHz;
        double couplingHz;
        double headroom;
        double evenCoefficient;
    };

    class DriverSetUp : public ::testing::TestWithParam<CornerCase>
    {
    };

    TEST_P (DriverSetUp, CornersHeadroomAndEvenTermFollowRateAndTolerances)
    {
        const auto& c = GetParam();
        AmplifierBModel driver;
        driver.prepare (c.sampleRate, c.dna, false);
        // The band-limit corner is checked relative to its size and the coupling corner
        // absolutely, since one lies near 100 kHz and the other near 3 Hz.
        EXPECT_NEAR (cornerOf (driver.bandLimit, c.sampleRate), c.bandLimitHz, c.bandLimitHz * 1e-9);
        EXPECT_NEAR (cornerOf (driver.coupling, c.sampleRate), c.couplingHz, 1e-6);
        EXPECT_NEAR (driver.headroom, c.headroom, 1e-5);
        EXPECT_NEAR (driver.evenCoefficient, c.evenCoefficient, 1e-12);
        // The band limit is the low-pass section and the coupling the high-pass one.
        EXPECT_EQ (driver.bandLimit.highPass, 0);
        EXPECT_EQ (driver.coupling.highPass, 1);
    }

    // At 192 kHz, 0.45 fs is 86400, below 105000; at 384 kHz it is 172800, so the full 105000
    // stands. With tolerances at 1.035, both corners scale: 108675 and 2.773154. The even term
    // becomes 0.01 + 0.004 = 0.014.
    INSTANTIATE_TEST_SUITE_P (
        Rates, DriverSetUp,
        ::testing::Values (
            // 48 kHz host at four times: the 105 kHz band limit sits above 0.45 fs and is limited to it.
            CornerCase { 192000.0, {}, 86400.0, 2.679376146328204, AmplifierBModel::nominalHeadroom, 0.01 },
            CornerCase { 384000.0, {}, 105000.0, 2.679376146328204, AmplifierBModel::nominalHeadroom, 0.01 },
            // Every tolerance at the top of its range.
            CornerCase { 384000.0, { 1.035, 1.035, 1.01, 0.004 }, 108675.0, 2.773154, 19.43492, 0.014 }));

    TEST (AmplifierB, GroupReDriveInvertsTheEvenTerm)
    {
        AmplifierBModel reDrive;
        reDrive.prepare (192000.0, { 1.0, 1.0, 1.0, 0.004 }, true);
        // The expected -0.006 is -0.01 plus the 0.004 tolerance: the nominal even term changes
        // sign while the tolerance still adds.
        EXPECT_NEAR (reDrive.evenCoefficient, -0.006, 1e-15);
    }

    TEST (AmplifierB, RateBelowOneCountsAsOne)
    {
        AmplifierBModel a, b;
        a.prepare (0.0, {}, false);
        b.prepare (1.0, {}, false);
        // Rate 0 yields the same pole and gain as rate 1, so a zero rate is treated as 1 in
        // coefficient set-up.
        EXPECT_EQ (a.bandLimit.pole, b.bandLimit.pole);
        EXPECT_EQ (a.coupling.gain, b.coupling.gain);
    }

    TEST (AmplifierB, CopyStateFromTakesMemoriesNotCoefficients)
    {
        AmplifierBModel source, destination;
        source.prepare (96000.0, {}, false);
        destination.prepare (192000.0, { 1.02, 0.98, 1.0, 0.0 }, false);
        for (int i = 0; i < 100; ++i)
            source.process (std::sin (i * 0.1));

        // A copy taken before copyStateFrom, for checking afterwards that the destination keeps
        // its own 192 kHz coefficients.
        const auto coefficients = destination;
        destination.copyStateFrom (source);

        EXPECT_EQ (destination.bandLimit.lowPassState, source.bandLimit.lowPassState);
        EXPECT_EQ (destination.bandLimit.lastInput, source.bandLimit.lastInput);
        EXPECT_EQ (destination.coupling.lowPassState, source.coupling.lowPassState);
        EXPECT_EQ (destination.coupling.lastInput, source.coupling.lastInput);
        EXPECT_EQ (destination.bandLimit.pole, coefficients.bandLimit.pole);
        EXPECT_EQ (destination.coupling.gain, coefficients.coupling.gain);
        EXPECT_EQ (destination.headroom, coefficients.headroom);

        destination.reset();
        EXPECT_EQ (destination.bandLimit.lowPassState, 0.0);
        EXPECT_EQ (destination.coupling.lastInput, 0.0);
    }

} // namespace
} // namespace zemdo::velkor
