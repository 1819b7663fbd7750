#pragma once

#include "engine/ImplicitStageSolver.h"
#include "engine/OnePoleSection.h"

#include <cmath>
#include <cstddef>

namespace zemdo::velkor
{

/** Component tolerances of one current driver. A nominal part is {1, 1, 1, 0}. */
struct ChannelDNA
{
    double highPassScale = 1.0;
    double lowPassScale = 1.0;
    double headroomScale = 1.0;
    double biasOffset = 0.0;
};

/** The current driver's limiting law: an exponential (sinh) odd part that takes over near |t| = 1,
    and a small even-order term whose sign decides which half-wave is lifted. */
struct DriverCurve
{
    static constexpr double k = 100.0 / 7.0;
    static constexpr double inverseSinhOfK = 1.2497499018931051e-06; // 1 / sinh(k), checked by a test

    double oddGain; // 1.15 x max(odd coefficient, 0)
    double evenCoefficient;

    /** g(t) = h (sinh(kt) - kt) / sinh(k) - e t^2 / (1 + t^2) and its slope, in one pass: near zero, where the
        odd part is a small difference of large terms, from its power series; further out from the exponential
        form. Written once for a double and for registers of lanes, with the same arithmetic in every lane, so
        that all give the same bits. */
    template <typename T> // a double, or SampleLanes
    CurveFractions<T> evaluate (T t) const noexcept
    {
        const T x = k * t;
        T sinhMinusX, coshMinusOne;
        if constexpr (std::same_as<T, double>)
        {
            if (x > -1.0 && x < 1.0)
                hyperbolicSeries (x, sinhMinusX, coshMinusOne);
            else
                hyperbolicExponential (x, sinhMinusX, coshMinusOne);
        }
        else
        {
            // Each lane takes its own form, so the result is the same in any width of register.
            const auto inSeries = (-1.0 < x) & (x < 1.0);
            if (! anyLane (~inSeries))
                hyperbolicSeries (x, sinhMinusX, coshMinusOne);
            else
            {
                hyperbolicExponential (x, sinhMinusX, coshMinusOne);
                if (anyLane (inSeries))
                {
                    T innerSinh, innerCosh;
                    hyperbolicSeries (x, innerSinh, innerCosh);
                    sinhMinusX = select<T> (inSeries, innerSinh, sinhMinusX);
                    coshMinusOne = select<T> (inSeries, innerCosh, coshMinusOne);
                }
            }
        }
        return combine (t, sinhMinusX, coshMinusOne);
    }

    /** -e t^2 (1 - t^2 + t^4) from the even part, h (k^3 t^3 / 3! + k^5 t^5 / 5! + k^7 t^7 / 7!) / sinh(k) from the odd. */
    NearZeroSeries nearZero() const noexcept
    {
        const double odd = oddGain * inverseSinhOfK;
        const double k3 = k * k * k;
        return { { -evenCoefficient, odd * k3 / 6.0, evenCoefficient, odd * k3 * k * k / 120.0, -evenCoefficient,
                   odd * k3 * k * k * k * k / 5040.0 } };
    }

    bool operator== (const DriverCurve&) const = default;

    /** sinh x - x and cosh x - 1 for |x| <= 22 (the solver keeps |t| <= 1.5, so |x| <= 21.5) from exp(x) and
        exp(-x), built without a library call and without a division, so a register of lanes takes it at once.
        x = n ln 2 + r with n whole and |r| <= ln 2 / 2; exp(+-r) = E(r) +- O(r) from the even and odd halves of
        the Taylor series (the first term left out, r^14 / 14!, is below 5e-18), and 2^n, 2^-n are put together
        from their bits. Both results are within 5e-16 cosh x of the exact values (two units in the last place of
        cosh x; a test holds every |x| from 1 to 22 to that against long double), where std::exp and a division
        gave about the same. */
    template <typename T>
    static void hyperbolicExponential (T x, T& sinhMinusX, T& coshMinusOne) noexcept
    {
        constexpr double log2OfE = 1.4426950408889634;
        constexpr double ln2High = 0x1.62e42fefa3800p-1; // trailing zeros: n ln2High is exact for |n| < 2^11
        constexpr double ln2Low = 0x1.ef35793c76730p-45;
        constexpr double shifter = 0x1.8p52; // adding it rounds to a whole number, which lands in the low bits
        const T shifted = x * log2OfE + shifter;
        const T n = shifted - shifter;
        const T r = (x - n * ln2High) - n * ln2Low;
        const auto whole = bitsOf (shifted) - bitsOf (filledWith<T> (shifter));
        const T up = fromBits ((whole + 1023) << 52);   // 2^n
        const T down = fromBits ((1023 - whole) << 52); // 2^-n

        const T r2 = r * r;
        const T even = 1.0
            + r2
                * (1.0 / 2.0
                   + r2
                       * (1.0 / 24.0
                          + r2
                              * (1.0 / 720.0
                                 + r2 * (1.0 / 40320.0 + r2 * (1.0 / 3628800.0 + r2 * (1.0 / 479001600.0))))));
        const T odd = r
            * (1.0
               + r2
                   * (1.0 / 6.0
                      + r2
                          * (1.0 / 120.0
                             + r2
                                 * (1.0 / 5040.0
                                    + r2 * (1.0 / 362880.0 + r2 * (1.0 / 39916800.0 + r2 * (1.0 / 6227020800.0)))))));
        const T plus = up * (even + odd);    // exp(x)
        const T minus = down * (even - odd); // exp(-x)
        sinhMinusX = 0.5 * (plus - minus) - x;
        coshMinusOne = 0.5 * (plus + minus) - 1.0;
    }

private:
    /** sinh x - x and cosh x - 1 near zero (|x| < 1) from their power series. The odd part is scaled by
        h / sinh(k), about 3e-8 with h = 1.15 x 0.02, so few terms are plenty: the first term left out of the value
        (x^9 / 9!) moves the stage output by less than 2e-12; the one left out of the slope (x^6 / 6!) moves the
        Newton slope 1 + g' by up to about 6e-10 of itself (h k / sinh(k) / 720 at |x| = 1), which is harmless: the
        slope only steers the steps, and the solution is checked against the curve's value. */
    template <typename T>
    static void hyperbolicSeries (T x, T& sinhMinusX, T& coshMinusOne) noexcept
    {
        const T x2 = x * x;
        sinhMinusX = x * x2 * (1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (1.0 / 5040.0)));
        coshMinusOne = x2 * (0.5 + x2 * (1.0 / 24.0));
    }

    /** value = odd (sinh x - x) - e t^2 / D and slope = odd k (cosh x - 1) - 2 e t / D^2, with D = 1 + t^2. */
    template <typename T>
    CurveFractions<T> combine (T t, T sinhMinusX, T coshMinusOne) const noexcept
    {
        const T t2 = t * t;
        const T d = 1.0 + t2;
        const double odd = oddGain * inverseSinhOfK;
        return { odd * sinhMinusX * d - evenCoefficient * t2, d,
                 odd * k * coshMinusOne * (d * d) - 2.0 * evenCoefficient * t, d * d };
    }
};

/** Current driver at the end of a channel strip (and the group re-drive): band limit, implicit sinh stage,
    coupling high-pass. The only stage model that carries component tolerances. */
struct AmplifierBModel
{
    static constexpr double nominalBandLimitHz = 105000.0;
    static constexpr double nominalCouplingHz = 2.679376146328204;
    static constexpr double nominalHeadroom = 19.242494990106778;
    static constexpr double nominalEvenCoefficient = 0.01;
    static constexpr double nominalOddCoefficient = 0.02;

    OnePoleSection bandLimit;
    OnePoleSection coupling;
    double headroom = nominalHeadroom;
    double evenCoefficient = nominalEvenCoefficient;
    double oddCoefficient = nominalOddCoefficient;

    void prepare (double sampleRate, const ChannelDNA& dna, bool invertEvenOrder) noexcept;
    void reset() noexcept;
    void copyStateFrom (const AmplifierBModel& other) noexcept;
    double process (double input) noexcept;

    DriverCurve curve() const noexcept
    {
        return { 1.15 * (oddCoefficient > 0.0 ? oddCoefficient : 0.0), evenCoefficient };
    }
};

} // namespace zemdo::velkor
