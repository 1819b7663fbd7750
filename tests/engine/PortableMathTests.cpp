// SPDX-License-Identifier: GPL-3.0-or-later
// The exponential, sine and cosine behind the engine's gains and filter coefficients: correctly rounded over the
// ranges the engine uses, so they agree with any good library while depending on none.

#include "engine/PortableMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zemdo::velkor
{
namespace
{

    /** How far a double lies from an exact value, in units of the double's last place, measured in long double
        (64 bits): at most one half, plus what the long double reference itself gets wrong (a few of its own last
        places, a few thousandths of a double's), means correctly rounded. One place off would show as 1.5. */
    long double ulpsFrom (double value, long double exact)
    {
        const double next = std::nextafter (value, std::numeric_limits<double>::infinity());
        return std::fabs (static_cast<long double> (value) - exact) / (static_cast<long double> (next) - value);
    }

    constexpr long double correctlyRounded = 0.51L;

    /** Whether the C library's long double sine is good to its own last places where reduction is hardest: at the
        double nearest pi, whose sine is 1.2246467991473531772e-16 (worked out to 60 digits elsewhere). */
    bool referenceSineIsAccurate()
    {
        const long double exact = 1.2246467991473531772260659322749980e-16L;
        // Read at run time: the compiler knows the sine of a constant exactly and would answer for the library.
        volatile double nearestPi = 3.141592653589793;
        const long double sine = std::sin (static_cast<long double> (nearestPi));
        return std::fabs (sine - exact) <= exact * 8 * std::numeric_limits<long double>::epsilon();
    }

    TEST (PortableMath, DecibelsToGainIsCorrectlyRoundedOverEveryParameterRange)
    {
        long double worst = 0;
        for (int step = -20000; step <= 20000; ++step) // -200 dB to +200 dB in hundredths
        {
            const double decibels = step / 100.0;
            const long double exact = std::pow (10.0L, static_cast<long double> (decibels / 20.0));
            worst = std::max (worst, ulpsFrom (portable::decibelsToGain (decibels), exact));
        }
        EXPECT_LE (worst, correctlyRounded);
        EXPECT_EQ (portable::decibelsToGain (0.0), 1.0);
        EXPECT_EQ (portable::decibelsToGain (20.0), 10.0);
        EXPECT_EQ (portable::decibelsToGain (-40.0), 0.01);
    }

    TEST (PortableMath, SineAndCosineAreCorrectlyRoundedOverEveryFilterAngle)
    {
        // The reference is the C library's long double sine. Some libraries take it from the x87 instruction,
        // whose reduction by pi is exact to only 66 bits: near pi it is off by far more than the half place this
        // test measures (MinGW's is). Where the reference cannot judge, say so; the pinned engine output still
        // shows that build computes the same bits.
        if (! referenceSineIsAccurate())
            GTEST_SKIP() << "this C library's long double sine is too coarse near pi to serve as a reference";
        long double worst = 0;
        for (int step = 0; step <= 100000; ++step) // 0 to pi, where every corner angle lies, and a little past it
        {
            const double angle = step * 3.2e-5;
            const auto [sine, cosine] = portable::sineAndCosine (angle);
            if (angle > 0)
                worst = std::max (worst, ulpsFrom (sine, std::sin (static_cast<long double> (angle))));
            if (std::fabs (angle - 1.5707963267948966) > 1e-3) // cosine's zero: relative error means nothing there
                worst = std::max (worst, ulpsFrom (cosine, std::cos (static_cast<long double> (angle))));
        }
        EXPECT_LE (worst, correctlyRounded);
        EXPECT_EQ (portable::sineAndCosine (0.0).sine, 0.0);
        EXPECT_EQ (portable::sineAndCosine (0.0).cosine, 1.0);
    }

    TEST (PortableMath, NonFiniteAndHugeInputsGiveWhatTheLibraryWould)
    {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ (portable::decibelsToGain (inf), inf);
        EXPECT_EQ (portable::decibelsToGain (-inf), 0.0);
        EXPECT_TRUE (std::isnan (portable::decibelsToGain (nan)));
        EXPECT_EQ (portable::decibelsToGain (1.0e6), inf);
        EXPECT_EQ (portable::decibelsToGain (-1.0e6), 0.0);
        EXPECT_TRUE (std::isnan (portable::sineAndCosine (inf).sine));
        EXPECT_TRUE (std::isnan (portable::sineAndCosine (nan).cosine));
    }

} // namespace
} // namespace zemdo::velkor
