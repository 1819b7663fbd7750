// SPDX-License-Identifier: GPL-3.0-or-later
// The bus stages: current receivers, amplifier K, the main output stage, the Butterworth sections and the
// group and main models built from them.

#include "engine/AmplifierCModel.h"
#include "engine/AmplifierKStage.h"
#include "engine/GroupElectronicsModel.h"
#include "engine/ImplicitStageSolver.h"
#include "engine/MainOutputModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace zemdo::velkor
{
namespace
{

    // Checks the nonlinear bus stages against a table of known input and output values, then
    // checks filter corners taken from prepared coefficients, then checks how the group and main
    // models behave as a whole. Small helpers turn each stage into a pure function of one input.
    // The receiver helper prepares an AmplifierCModel and passes its headroom and curve to the
    // implicit solver, while amplifier K and the output stage pass fixed constants. runStage picks
    // a helper from each row's stage name, so one parameterised test covers the whole table. The
    // cornerOf overloads turn section coefficients back into a frequency in hertz, so tests
    // compare corners rather than raw coefficients.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    // A fresh receiver is prepared at 192 kHz on each call, so no state carries from row to row.
    // Only its headroom and curve reach the solver; its filters play no part in these values.
    double receiverStage (BusRole role, double input)
    {
        AmplifierCModel receiver;
        receiver.prepare (192000.0, role);
        return detail::solveImplicitFeedbackStage (input, receiver.headroom, receiver.curve());
    }

    double amplifierK (double input)
    {
        return detail::amplifierKFeedbackStage (input, amplifierKHeadroom, amplifierKOddCoefficient,
                                                amplifierKEvenCoefficient);
    }

    double outputStage (double input)
    {
        // The output stage uses the model's nominal headroom with a default-constructed
        // OutputCurve, so no tolerances enter these rows.
        return detail::solveImplicitFeedbackStage (input, MainOutputModel::nominalOutputHeadroom, OutputCurve {});
    }

    struct StageValue
    {
        const char* stage;
        double input;
        double expected;
        double tolerance; // 0: exact
    };

    // Names are compared as std::string. Any name that matches none of the first four checks,
    // including "output stage", falls through to the output stage.
    double runStage (const StageValue& c)
    {
        const std::string stage = c.stage;
        if (stage == "group receiver")
            return receiverStage (BusRole::group, c.input);
        if (stage == "main receiver")
            return receiverStage (BusRole::main, c.input);
        // A role value outside the named ones is cast in directly. Its row expects 0.999504 at
        // input 1.0, the same value as the main receiver row.
        if (stage == "role 7 receiver")
            return receiverStage (static_cast<BusRole> (7), c.input);
        if (stage == "amplifier K")
            return amplifierK (c.input);
        return outputStage (c.input);
    }

    class BusStageValues : public ::testing::TestWithParam<StageValue>
    {
    };

    TEST_P (BusStageValues, ImplicitStageMatchesKnownValue)
    {
        const auto& c = GetParam();
        const double got = runStage (c);
        // A zero tolerance selects EXPECT_EQ, an exact double comparison. The table uses it for
        // the hard-bound rows at ±64 and for the non-finite inputs that must give exactly 0.
        if (c.tolerance == 0.0)
            EXPECT_EQ (got, c.expected) << c.stage << " at " << c.input;
        else
            EXPECT_NEAR (got, c.expected, c.tolerance) << c.stage << " at " << c.input;
    }

    // ±64 drive every stage onto its hard bound, 1.5 x headroom, exactly.
    INSTANTIATE_TEST_SUITE_P (
        Table, BusStageValues,
        ::testing::Values (
            StageValue { "group receiver", 1.0, 0.999434, 5e-7 },
            StageValue { "group receiver", -1.0, -1.000376, 5e-7 },
            StageValue { "group receiver", 10.0, 9.87754, 5e-6 },
            StageValue { "group receiver", -10.0, -9.96344, 5e-6 },
            StageValue { "group receiver", 64.0, 25.46800807514132, 0.0 },
            StageValue { "group receiver", -64.0, -25.46800807514132, 0.0 },
            StageValue { "main receiver", 1.0, 0.999504, 5e-7 }, StageValue { "main receiver", -1.0, -1.000305, 5e-7 },
            StageValue { "main receiver", 10.0, 9.88389, 5e-6 }, StageValue { "main receiver", -10.0, -9.95690, 5e-6 },
            StageValue { "main receiver", 64.0, 25.46800807514132, 0.0 },
            StageValue { "main receiver", -64.0, -25.46800807514132, 0.0 },
            StageValue { "role 7 receiver", 1.0, 0.999504, 5e-7 }, StageValue { "amplifier K", 1.0, 1.000892, 5e-7 },
            StageValue { "amplifier K", -1.0, -0.998769, 5e-7 }, StageValue { "amplifier K", 10.0, 9.96693, 5e-6 },
            StageValue { "amplifier K", -10.0, -9.79897, 5e-6 }, StageValue { "amplifier K", 64.0, 23.25, 0.0 },
            StageValue { "amplifier K", -64.0, -23.25, 0.0 }, StageValue { "amplifier K", nan, 0.0, 0.0 },
            StageValue { "amplifier K", inf, 0.0, 0.0 }, StageValue { "output stage", 1.0, 0.997919, 5e-7 },
            StageValue { "output stage", -1.0, -1.001321, 5e-7 }, StageValue { "output stage", 5.0, 4.92161, 5e-6 },
            StageValue { "output stage", -5.0, -4.99629, 5e-6 }, StageValue { "output stage", 10.0, 9.63735, 5e-6 },
            StageValue { "output stage", -10.0, -9.86351, 5e-6 },
            StageValue { "output stage", 64.0, 16.112925749251048, 0.0 },
            StageValue { "output stage", -64.0, -16.112925749251048, 0.0 },
            StageValue { "output stage", -inf, 0.0, 0.0 }));

    /** The corner of a one-pole section, from its gain w / (1 + w) with w = pi fc / fs. */
    double cornerOf (const OnePoleSection& section, double fs)
    {
        // Inverts gain g = w / (1 + w) to w = g / (1 - g), then fc = w fs / pi. For example, g =
        // 0.5 gives w = 1, so fc = fs / pi.
        return section.gain / (1.0 - section.gain) * fs / std::numbers::pi;
    }

    /** The corner of a Butterworth biquad, from a1 = -2 cos w0 / a0 and a2 = (1 - alpha) / a0. */
    double cornerOf (const BiquadSection& section, double fs)
    {
        // a2 = (1 - alpha) / (1 + alpha), because a0 = 1 + alpha, and solving for alpha gives this
        // line.
        const double alpha = (1.0 - section.a2) / (1.0 + section.a2);
        // From a1 = -2 cos w0 / a0, cos w0 = -a1 a0 / 2; the next line maps w0 back to hertz
        // through fs / 2 pi.
        const double c = -section.a1 * (1.0 + alpha) / 2.0;
        return std::acos (c) * fs / (2.0 * std::numbers::pi);
    }

    TEST (BusStageCorners, ReceiverBandLimitFollowsTheRate)
    {
        AmplifierCModel receiver;
        receiver.prepare (192000.0, BusRole::main);
        // At 192 kHz the band limit is 86400 Hz, which is 0.45 × 192000. The coupling corner stays
        // at 2.2 Hz.
        EXPECT_NEAR (cornerOf (receiver.bandLimit, 192000.0), 86400.0, 1e-6);
        EXPECT_NEAR (cornerOf (receiver.coupling, 192000.0), 2.2, 1e-9);
        receiver.prepare (384000.0, BusRole::group);
        // At 384 kHz the corner is 110000 Hz, well below 0.45 × 384000 = 172800, so the band limit
        // does not keep scaling with the rate. The group role's even term is checked exactly.
        EXPECT_NEAR (cornerOf (receiver.bandLimit, 384000.0), 110000.0, 1e-6);
        EXPECT_EQ (receiver.evenCoefficient, -0.008);
    }

    struct MainCornerCase
    {
        double sampleRate;
        double bandLimitHz;
        double highCutHz;
    };

    class MainOutputCorners : public ::testing::TestWithParam<MainCornerCase>
    {
    };

    // The main band limit and high cut must track the rate, the group model's high cut must equal
    // the main one, and the low cut and output coupling must stay at 25 Hz and 4.5 Hz for every
    // rate.
    TEST_P (MainOutputCorners, AreLimitedBelowNyquist)
    {
        const auto& c = GetParam();
        MainOutputModel main;
        main.prepare (c.sampleRate);
        GroupElectronicsModel group;
        group.prepare (c.sampleRate);
        EXPECT_NEAR (cornerOf (main.outputBandLimit, c.sampleRate), c.bandLimitHz, 1e-6);
        EXPECT_NEAR (cornerOf (main.highCut, c.sampleRate), c.highCutHz, 1e-6);
        EXPECT_NEAR (cornerOf (group.highCut, c.sampleRate), c.highCutHz, 1e-6);
        EXPECT_NEAR (cornerOf (main.lowCut, c.sampleRate), 25.0, 1e-6);
        EXPECT_NEAR (cornerOf (main.outputCoupling, c.sampleRate), 4.5, 1e-9);
    }

    // In these rows 79380 and 19845 are 0.45 fs, while 192 kHz gives 82000 rather than 86400. The
    // 44.1 kHz high cut of 20947.5 is 0.475 fs; the higher rates give 25000.
    INSTANTIATE_TEST_SUITE_P (Rates, MainOutputCorners,
                              ::testing::Values (MainCornerCase { 176400.0, 79380.0, 25000.0 },
                                                 MainCornerCase { 192000.0, 82000.0, 25000.0 },
                                                 MainCornerCase { 44100.0, 19845.0, 20947.5 }));

    // Alternating ±1 is a tone at Nyquist. At rates down to zero, 100 samples of it must still
    // leave a finite output; only finiteness is checked.
    TEST (BusStageCorners, VeryLowRatesNeverSetABiquadAtNyquist)
    {
        for (double fs : { 0.0, 1.0, 10.0, 40.0 })
        {
            MainOutputModel main;
            main.prepare (fs);
            double y = 0.0;
            for (int i = 0; i < 100; ++i)
                y = main.process (i % 2 == 0 ? 1.0 : -1.0);
            EXPECT_TRUE (std::isfinite (y)) << fs;
        }
    }

    // The model is taken by value, so each call works on its own copy. From rest, zero input must
    // give exactly zero. Three seconds of constant 0.5 (288000 samples) must then decay to within
    // 1e-6, which holds only if the chain passes no DC.
    template <typename Model>
    void expectSilenceFromRestAndDecayOfConstant (Model model)
    {
        model.prepare (96000.0);
        EXPECT_EQ (model.process (0.0), 0.0);
        double y = 1.0;
        for (int i = 0; i < 96000 * 3; ++i)
            y = model.process (0.5);
        EXPECT_NEAR (y, 0.0, 1e-6);
    }

    TEST (BusModels, ZeroFromRestAndConstantInputDecays)
    {
        expectSilenceFromRestAndDecayOfConstant (GroupElectronicsModel {});
        expectSilenceFromRestAndDecayOfConstant (MainOutputModel {});

        // The receiver's prepare takes a role, so it cannot use the template; its settled output
        // is allowed a looser 1e-3.
        AmplifierCModel receiver;
        receiver.prepare (96000.0, BusRole::group);
        EXPECT_EQ (receiver.process (0.0), 0.0);
        double y = 1.0;
        for (int i = 0; i < 96000 * 3; ++i)
            y = receiver.process (0.5);
        EXPECT_NEAR (y, 0.0, 1e-3);
    }

    TEST (BusModels, CopyStateFromCarriesEveryMemory)
    {
        MainOutputModel source, destination, fresh;
        source.prepare (96000.0);
        destination.prepare (96000.0);
        fresh.prepare (96000.0);
        // 500 samples of a slow sine at amplitude 3 leave nonzero memories throughout the chain.
        for (int i = 0; i < 500; ++i)
            source.process (3.0 * std::sin (i * 0.01));

        destination.copyStateFrom (source);
        // From the same memories both continue identically; a fresh model does not.
        for (int i = 0; i < 50; ++i)
        {
            const double x = std::sin (i * 0.3);
            const double expected = source.process (x);
            // Exact equality sample by sample shows that copyStateFrom carried every memory the
            // output depends on.
            EXPECT_EQ (destination.process (x), expected);
            fresh.process (x);
        }
        // The fresh model, fed the same 50 samples, ends with a different low-cut memory, so the
        // match above is not trivial.
        EXPECT_NE (fresh.lowCut.z1, source.lowCut.z1);

        GroupElectronicsModel g1, g2;
        g1.prepare (48000.0);
        g2.prepare (96000.0);
        for (int i = 0; i < 100; ++i)
            g1.process (std::sin (i * 0.05));
        // b0 is captured before the copy. The state comes from a model prepared at 48 kHz, but g2
        // must keep its own 96 kHz coefficients.
        const auto coefficients = g2.lowCut.b0;
        g2.copyStateFrom (g1);
        EXPECT_EQ (g2.lowCut.z1, g1.lowCut.z1);
        EXPECT_EQ (g2.coupling.lowPassState, g1.coupling.lowPassState);
        EXPECT_EQ (g2.lowCut.b0, coefficients);
        // reset clears memories without touching coefficients; the high cut's second memory
        // returns to exactly 0.
        g2.reset();
        EXPECT_EQ (g2.highCut.z2, 0.0);
    }

} // namespace
} // namespace zemdo::velkor
