#pragma once

#include "engine/ImplicitStageSolver.h"

namespace zemdo::velkor
{

/** Amplifier K's law: a rational odd part that grows only linearly for large t (the solver's bound does the
    hard limiting) and an even-order term that makes negative excursions come out smaller. */
struct AmplifierKCurve
{
    double oddCoefficient;  // a
    double evenCoefficient; // b

    /** g(t) = 2a t^3 / (1 + t^2) - 1.5b t^2 / (1 + t^2/2) and its slope, in one pass. */
    template <typename T> // a double, or SampleLanes
    CurveFractions<T> evaluate (T t) const noexcept
    {
        // value = 2a t^3 / P - 1.5b t^2 / Q and slope = 2a t^2 (t^2 + 3) / P^2 - 3b t / Q^2,
        // with P = 1 + t^2 and Q = 1 + t^2/2.
        const T t2 = t * t;
        const T p = 1.0 + t2;
        const T q = 1.0 + 0.5 * t2;
        const T p2 = p * p;
        const T q2 = q * q;
        return { 2.0 * oddCoefficient * t2 * t * q - 1.5 * evenCoefficient * t2 * p, p * q,
                 2.0 * oddCoefficient * t2 * (t2 + 3.0) * q2 - 3.0 * evenCoefficient * t * p2, p2 * q2 };
    }

    /** 2a t^3 (1 - t^2 + t^4) - 1.5b t^2 (1 - t^2 / 2 + t^4 / 4). */
    NearZeroSeries nearZero() const noexcept
    {
        return { { -1.5 * evenCoefficient, 2.0 * oddCoefficient, 0.75 * evenCoefficient, -2.0 * oddCoefficient,
                   -0.375 * evenCoefficient, 2.0 * oddCoefficient } };
    }

    bool operator== (const AmplifierKCurve&) const = default;
};

/** Coefficients and headroom both bus models run amplifier K with. The odd coefficient is exactly the double
    that 0.018 x 1.15 yields, one unit in the last place below the double nearest to 0.0207. */
constexpr double amplifierKOddCoefficient = 0.020699999999999996;
constexpr double amplifierKEvenCoefficient = 0.011;
constexpr double amplifierKHeadroom = 15.5;

namespace detail
{
    /** The implicit feedback stage bound to the amplifier K curve. */
    double amplifierKFeedbackStage (double input, double headroom, double oddCoefficient,
                                    double evenCoefficient) noexcept;
} // namespace detail

} // namespace zemdo::velkor
