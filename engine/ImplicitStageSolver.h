#pragma once

#include "engine/NumericHelpers.h"

namespace zemdo::velkor::detail
{

/** Solves y + H g(y / H) = v for an amplifier whose nonlinearity g sits in its feedback path.

    Curve is any small value with value(t) and slope(t) (the exact derivative). The iteration is a damped,
    bounded Newton method: at most six steps, stopping early only when a step leaves y exactly unchanged,
    with the slope floored at 0.25 and y held within +-1.5 H, which is the stage's hard limit. */
template <typename Curve>
double solveImplicitFeedbackStage (double input, double headroom, const Curve& curve) noexcept
{
    constexpr int maximumSteps = 6;

    const double h = headroom < 1.0 ? 1.0 : headroom;
    const double v = cleanSample (input);
    const double lo = -1.5 * h;
    const double hi = 1.5 * h;

    double y = clampTo (v, lo, hi);

    for (int step = 0; step < maximumSteps; ++step)
    {
        const double t = y / h;
        const double residual = curve.value (t) * h + y - v;
        const double rawSlope = 1.0 + curve.slope (t);
        const double slope = rawSlope < 0.25 ? 0.25 : rawSlope;
        const double next = clampTo (y - residual / slope, lo, hi);

        if (next == y)
            break;
        y = next;
    }

    return isFinite (y) ? y : 0.0;
}

} // namespace zemdo::velkor::detail
