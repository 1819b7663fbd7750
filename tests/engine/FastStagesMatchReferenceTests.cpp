// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's stage curves and solver are written for speed; the straightforward forms in ReferenceStages.h
// are the truth. Every sample of long signals, at every drive, through the clamps and the non-finite paths, must
// agree to within 1e-9 in the models' units, and the Newton steps must stop exactly where the reference stops.

#include "engine/ComponentTolerances.h"
#include "engine/ImplicitStageSolver.h"
#include "tests/engine/ReferenceStages.h"

#include <gtest/gtest.h>

#if VELKOR_HAS_WIDE_LANES
#include <cpuid.h>
#endif
#include <iostream>
#include <limits>
#include <vector>

namespace zemdo::velkor
{
namespace
{

    constexpr double tolerance = 1.0e-9;

    /** Every stage input worth trying: a fine sweep over and beyond the clamp, hot sines at several drives, and
    non-finite values. */
    std::vector<double> stageInputs()
    {
        std::vector<double> inputs;
        for (double v = -80.0; v <= 80.0; v += 0.0009765625)
            inputs.push_back (v);
        for (double drive : { 0.1, 1.0, 4.0, 16.0, 40.0, 64.0 })
            for (int i = 0; i < 20000; ++i)
                inputs.push_back (drive * std::sin (0.0137 * i) * (1.0 + 0.3 * std::sin (0.00071 * i)));
        for (double special : { 0.0, -0.0, 1.0e-300, -1.0e-300, 1.0e300, -1.0e300,
                                std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min() })
            inputs.push_back (special);
        return inputs;
    }

    /** Counts the solver's steps over the engine's own curve. */
    template <typename Curve>
    struct Counting
    {
        Curve inner;
        mutable int steps = 0;
        CurveFractions<double> evaluate (double t) const noexcept
        {
            ++steps;
            return inner.evaluate (t);
        }
        NearZeroSeries nearZero() const noexcept { return inner.nearZero(); }
    };

    /** One more Newton step from y with the engine's curve, as the solver takes it. */
    template <typename Curve>
    double oneMoreStep (double y, double input, double headroom, const Curve& curve)
    {
        return detail::newtonStep (y, cleanSample (input), detail::solverFrame<double> (headroom), curve);
    }

    template <typename FastCurve, typename ReferenceCurve>
    void expectSolverAgrees (const char* what, const FastCurve& fast, const ReferenceCurve& slow, double headroom)
    {
        double worst = 0.0;
        for (double v : stageInputs())
        {
            Counting<FastCurve> counting { fast };
            const double a = detail::solveImplicitFeedbackStage (v, headroom, counting);
            const double b = reference::solve (v, headroom, slow);
            ASSERT_TRUE (std::isfinite (a)) << what << " at " << v;
            worst = std::max (worst, std::abs (a - b));

            // At most six steps, and an early stop only where a step leaves the value unchanged. (Where the two forms
            // differ in their last bits the count may differ: the iterates can settle on, or hop between, neighbours.)
            ASSERT_LE (counting.steps, 6) << what << " at " << v;
            if (counting.steps < 6)
            {
                ASSERT_EQ (oneMoreStep (a, v, headroom, fast), a) << what << " at " << v;
            }
        }
        EXPECT_LE (worst, tolerance) << what;
    }

    TEST (FastStages, DriverCurveAgreesWithTheReference)
    {
        for (double even : { 0.01, -0.01, 0.014, -0.014 })
            for (double headroom : { AmplifierBModel::nominalHeadroom, 19.43492, 1.0, 0.5 })
                expectSolverAgrees ("driver", DriverCurve { 1.15 * 0.02, even },
                                    reference::DriverCurve { 1.15 * 0.02, even }, headroom);
    }

    TEST (FastStages, ReceiverAmplifierKAndOutputCurvesAgreeWithTheReference)
    {
        for (double even : { AmplifierCModel::groupEvenCoefficient, AmplifierCModel::mainEvenCoefficient })
            expectSolverAgrees ("receiver", ReceiverCurve { 1.15 * 0.016 * 1.5, even },
                                reference::ReceiverCurve { 1.15 * 0.016 * 1.5, even },
                                AmplifierCModel::nominalHeadroom);
        expectSolverAgrees ("amplifier K", AmplifierKCurve { amplifierKOddCoefficient, amplifierKEvenCoefficient },
                            reference::amplifierKCurve(), amplifierKHeadroom);
        expectSolverAgrees ("output stage", OutputCurve {}, reference::OutputCurve {},
                            MainOutputModel::nominalOutputHeadroom);
    }

    /** The run solver in each register width against the one-value solver, bit for bit: a project must sound the same
    on a processor with AVX2 and on one without. */
    template <typename Curve>
    void expectRunsMatchSingleSolves (const char* what, const Curve& curve, double headroom)
    {
        const auto inputs = stageInputs();
        std::vector<double> single (inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i)
            single[i] = detail::solveImplicitFeedbackStage (inputs[i], headroom, curve);

        bool wideChecked = false;
#if VELKOR_HAS_WIDE_LANES
        wideChecked = detail::wideLanesAvailable();
#endif

        // Run lengths the engine uses (32), odd tails, and a lone value.
        for (std::size_t runLength : { std::size_t { 32 }, std::size_t { 7 }, std::size_t { 1 } })
        {
            auto narrow = inputs, wide = inputs, dispatched = inputs;
            for (std::size_t start = 0; start < inputs.size(); start += runLength)
            {
                const std::size_t n = std::min (runLength, inputs.size() - start);
                detail::solveImplicitFeedbackStageRunIn<NarrowLanes> (narrow.data() + start, n, headroom, curve);
                detail::solveImplicitFeedbackStageRun (dispatched.data() + start, n, headroom, curve);
#if VELKOR_HAS_WIDE_LANES
                if (wideChecked)
                    detail::solveImplicitFeedbackStageRunWide (wide.data() + start, n, headroom, curve);
#endif
            }
            for (std::size_t i = 0; i < inputs.size(); ++i)
            {
                ASSERT_EQ (narrow[i], single[i])
                    << what << " two lanes, input " << inputs[i] << ", runs of " << runLength;
                if (wideChecked)
                {
                    ASSERT_EQ (wide[i], single[i])
                        << what << " four lanes, input " << inputs[i] << ", runs of " << runLength;
                }
                ASSERT_EQ (dispatched[i], single[i]) << what << " input " << inputs[i] << ", runs of " << runLength;
            }
        }
    }

    TEST (FastStages, RunSolverGivesTheSameBitsInEveryRegisterWidth)
    {
        if (! detail::wideLanesAvailable())
            std::cout << "[ NOTE     ] no AVX2 here: only the two-lane solver is compared\n";
        expectRunsMatchSingleSolves ("driver", DriverCurve { 1.15 * 0.02, 0.01 }, AmplifierBModel::nominalHeadroom);
        expectRunsMatchSingleSolves ("re-drive", DriverCurve { 1.15 * 0.02, -0.014 }, 0.5);
        expectRunsMatchSingleSolves ("receiver",
                                     ReceiverCurve { 1.15 * 0.016 * 1.5, AmplifierCModel::groupEvenCoefficient },
                                     AmplifierCModel::nominalHeadroom);
        expectRunsMatchSingleSolves (
            "amplifier K", AmplifierKCurve { amplifierKOddCoefficient, amplifierKEvenCoefficient }, amplifierKHeadroom);
        expectRunsMatchSingleSolves ("output stage", OutputCurve {}, MainOutputModel::nominalOutputHeadroom);
    }

#if VELKOR_HAS_WIDE_LANES
    /** AVX2 as the processor reports it, asked directly: the feature bit, and the operating system saving the
    registers' upper halves (XCR0 bits 1 and 2), without which AVX instructions fault. */
    bool processorRunsAvx2()
    {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid (1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
            return false;
        unsigned low = 0, high = 0;
        __asm__ volatile ("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return (low & 6u) == 6u && __get_cpuid_count (7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
    }

    /** Every x86 build, Windows included, takes the four-lane path exactly where the processor runs it. */
    TEST (FastStages, FourLanesAreChosenWhereverTheProcessorRunsAvx2)
    {
        EXPECT_EQ (detail::wideLanesAvailable(), processorRunsAvx2());
    }
#endif

    /** The driver's exponential form, whose error bound its comment states, against long double sinh and cosh over
    its whole range: every |x| from 1 (where the series takes over) to 22 (beyond the solver's bound of 21.5). */
    TEST (FastStages, DriverExponentialFormIsWithinItsStatedBound)
    {
        double worst = 0.0;
        for (double magnitude = 1.0; magnitude <= 22.0; magnitude += 1.0 / 8192.0)
            for (double x : { magnitude, -magnitude })
            {
                double sinhMinusX = 0.0, coshMinusOne = 0.0;
                DriverCurve::hyperbolicExponential (x, sinhMinusX, coshMinusOne);
                const long double exactX = x;
                const long double scale = std::cosh (exactX);
                worst = std::max (worst,
                                  static_cast<double> (std::fabs (sinhMinusX - (std::sinh (exactX) - exactX)) / scale));
                worst = std::max (worst, static_cast<double> (std::fabs (coshMinusOne - (scale - 1.0L)) / scale));
            }
        EXPECT_LE (worst, 5.0e-16);
    }

    TEST (FastStages, InverseSinhOfKIsTheComputedValue)
    {
        EXPECT_DOUBLE_EQ (DriverCurve::inverseSinhOfK, 1.0 / std::sinh (DriverCurve::k));
    }

    /** A model and its straightforward twin run side by side over a long signal. */
    template <typename Model>
    void expectModelAgrees (const char* what, Model fast)
    {
        Model slow = fast;
        double worst = 0.0;
        std::size_t i = 0;
        for (double drive : { 0.05, 1.0, 8.0, 30.0, 70.0 })
            for (int n = 0; n < 30000; ++n, ++i)
            {
                const double x = drive * std::sin (0.0091 * static_cast<double> (i))
                    + 0.2 * drive * std::sin (0.131 * static_cast<double> (i));
                worst = std::max (worst, std::abs (fast.process (x) - reference::process (slow, x)));
            }
        EXPECT_LE (worst, tolerance) << what;
    }

    TEST (FastStages, WholeModelsAgreeWithTheReference)
    {
        for (double fs : { 88200.0, 192000.0 })
        {
            AmplifierBModel driver, reDrive;
            driver.prepare (fs, deriveChannelDNA (7, channelDriverSalt, 0, 1.0), false);
            reDrive.prepare (fs, deriveChannelDNA (7, groupDriverSalt, 1, 0.7), true);
            expectModelAgrees ("channel driver", driver);
            expectModelAgrees ("group re-drive", reDrive);

            AmplifierCModel groupReceiver, mainReceiver;
            groupReceiver.prepare (fs, BusRole::group);
            mainReceiver.prepare (fs, BusRole::main);
            expectModelAgrees ("group receiver", groupReceiver);
            expectModelAgrees ("main receiver", mainReceiver);

            GroupElectronicsModel group;
            group.prepare (fs);
            expectModelAgrees ("group electronics", group);
            MainOutputModel main;
            main.prepare (fs);
            expectModelAgrees ("main output", main);
        }
    }

} // namespace
} // namespace zemdo::velkor
