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
        odd part is a small difference of large terms, from its power series; further out from one exponential. */
    CurveFractions<double> evaluate (double t) const noexcept
    {
        const double x = k * t;
        double sinhMinusX, coshMinusOne;
        if (x > -1.0 && x < 1.0)
        {
            hyperbolicSeries (x, sinhMinusX, coshMinusOne);
        }
        else
        {
            const double e = std::exp (x);
            const double inverse = 1.0 / e;
            sinhMinusX = 0.5 * (e - inverse) - x;
            coshMinusOne = 0.5 * (e + inverse) - 1.0;
        }
        return combine (t, sinhMinusX, coshMinusOne);
    }

    template <SampleLanes L>
    CurveFractions<L> evaluate (L t) const noexcept
    {
        const L x = k * t;
        if (anyLane (~((-1.0 < x) & (x < 1.0))))
        {
            // A lane beyond the series' range takes the exponential form, one lane at a time.
            CurveFractions<L> lanes;
            for (std::size_t i = 0; i < laneCount<L>; ++i)
            {
                const auto one = evaluate (t[i]);
                lanes.valueNumerator[i] = one.valueNumerator;
                lanes.valueDenominator[i] = one.valueDenominator;
                lanes.slopeNumerator[i] = one.slopeNumerator;
                lanes.slopeDenominator[i] = one.slopeDenominator;
            }
            return lanes;
        }
        L sinhMinusX, coshMinusOne;
        hyperbolicSeries (x, sinhMinusX, coshMinusOne);
        return combine (t, sinhMinusX, coshMinusOne);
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
    /** A run of samples in place; the same results as calling process on each in turn. */
    void processRun (double* samples, std::size_t count) noexcept;
    /** Left and right runs at once, so their filter recurrences overlap; the same results as processRun on each. */
    static void processRunPair (AmplifierBModel& left, double* leftSamples, AmplifierBModel& right,
                                double* rightSamples, std::size_t count) noexcept;

    DriverCurve curve() const noexcept
    {
        return { 1.15 * (oddCoefficient > 0.0 ? oddCoefficient : 0.0), evenCoefficient };
    }
};

} // namespace zemdo::velkor
