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
    CurvePoint evaluate (double t) const noexcept { return at (t); }
    CurvePointLanes evaluate (SampleLanes t) const noexcept { return at (t); }

private:
    template <typename T>
    CurveValueAndSlope<T> at (T t) const noexcept
    {
        const T t2 = t * t;
        const T inverseOnePlus = 1.0 / (1.0 + t2);
        const T inverseHalf = 1.0 / (1.0 + 0.5 * t2);
        return { 2.0 * oddCoefficient * t2 * t * inverseOnePlus - 1.5 * evenCoefficient * t2 * inverseHalf,
                 2.0 * oddCoefficient * t2 * (t2 + 3.0) * inverseOnePlus * inverseOnePlus
                     - 3.0 * evenCoefficient * t * inverseHalf * inverseHalf };
    }
};

/** Coefficients and headroom both bus models run amplifier K with. The odd coefficient is exactly the double
    that 0.018 x 1.15 yields, one unit in the last place below the double nearest to 0.0207. */
constexpr double amplifierKOddCoefficient = 0.020699999999999996;
constexpr double amplifierKEvenCoefficient = 0.011;
constexpr double amplifierKHeadroom = 15.5;

namespace detail
{
    /** The implicit feedback stage bound to the amplifier K curve. */
    double amplifierKFeedbackStage (double input, double headroom, double oddCoefficient, double evenCoefficient) noexcept;
}

} // namespace zemdo::velkor
