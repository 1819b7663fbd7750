#pragma once

#include "engine/NumericHelpers.h"

#include <cstddef>

namespace zemdo::velkor
{

/** A stage curve at one point: its value g(t) and its exact slope g'(t). */
struct CurvePoint
{
    double value;
    double slope;
};

} // namespace zemdo::velkor

namespace zemdo::velkor::detail
{

/** Solves y + H g(y / H) = v for an amplifier whose nonlinearity g sits in its feedback path.

    Curve is any small value with evaluate(t) -> CurvePoint. The iteration is a damped, bounded Newton method: at
    most six steps, stopping early only when a step leaves y exactly unchanged, with the slope floored at 0.25 and
    y held within +-1.5 H, which is the stage's hard limit. */
template <typename Curve>
double solveImplicitFeedbackStage (double input, double headroom, const Curve& curve) noexcept
{
    constexpr int maximumSteps = 6;

    const double h = headroom < 1.0 ? 1.0 : headroom;
    const double inverseH = 1.0 / h; // one division per sample instead of one per step
    const double v = cleanSample (input);
    const double lo = -1.5 * h;
    const double hi = 1.5 * h;

    double y = clampTo (v, lo, hi);

    for (int step = 0; step < maximumSteps; ++step)
    {
        const double t = y * inverseH;
        const auto g = curve.evaluate (t);
        const double residual = g.value * h + y - v;
        const double rawSlope = 1.0 + g.slope;
        const double slope = rawSlope < 0.25 ? 0.25 : rawSlope;
        const double next = clampTo (y - residual / slope, lo, hi);

        if (next == y)
            break;
        y = next;
    }

    return isFinite (y) ? y : 0.0;
}

/** The same solve for a run of independent inputs, in place: groups of four are stepped together (eight measured no faster) so their long
    chains of dependent arithmetic overlap. Every value follows exactly the steps it would take alone. */
template <typename Curve>
void solveImplicitFeedbackStageRun (double* values, std::size_t count, double headroom, const Curve& curve) noexcept
{
    constexpr int maximumSteps = 6;
    constexpr std::size_t lanes = 4;

    const double h = headroom < 1.0 ? 1.0 : headroom;
    const double inverseH = 1.0 / h;
    const double lo = -1.5 * h;
    const double hi = 1.5 * h;

    std::size_t start = 0;
    for (; start + lanes <= count; start += lanes)
    {
        double v[lanes], y[lanes];
        bool stopped[lanes] = {};
        for (std::size_t l = 0; l < lanes; ++l)
        {
            v[l] = cleanSample (values[start + l]);
            y[l] = clampTo (v[l], lo, hi);
        }
        for (int step = 0; step < maximumSteps; ++step)
        {
            double next[lanes];
            for (std::size_t l = 0; l < lanes; ++l)
            {
                const auto g = curve.evaluate (y[l] * inverseH);
                const double residual = g.value * h + y[l] - v[l];
                const double rawSlope = 1.0 + g.slope;
                const double slope = rawSlope < 0.25 ? 0.25 : rawSlope;
                next[l] = clampTo (y[l] - residual / slope, lo, hi);
            }
            bool allStopped = true;
            for (std::size_t l = 0; l < lanes; ++l)
            {
                if (! stopped[l])
                {
                    if (next[l] == y[l])
                        stopped[l] = true;
                    else
                        y[l] = next[l];
                }
                allStopped = allStopped && stopped[l];
            }
            if (allStopped)
                break;
        }
        for (std::size_t l = 0; l < lanes; ++l)
            values[start + l] = isFinite (y[l]) ? y[l] : 0.0;
    }
    for (; start < count; ++start)
        values[start] = solveImplicitFeedbackStage (values[start], headroom, curve);
}

} // namespace zemdo::velkor::detail
