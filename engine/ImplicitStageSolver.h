#pragma once

#include "engine/NumericHelpers.h"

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

/** The same solve for the left and right channel at once. Each side follows exactly the steps it would take alone
    (a side that has stopped keeps its value while the other goes on), so the results are those of two separate
    solves; working on both together lets the processor overlap their long chains of dependent arithmetic. */
template <typename Curve>
void solveImplicitFeedbackStagePair (const double (&input)[2], const double (&headroom)[2], const Curve (&curve)[2],
                                     double (&output)[2]) noexcept
{
    constexpr int maximumSteps = 6;

    double h[2], inverseH[2], v[2], lo[2], hi[2], y[2];
    bool stopped[2] = { false, false };
    for (int c = 0; c < 2; ++c)
    {
        h[c] = headroom[c] < 1.0 ? 1.0 : headroom[c];
        inverseH[c] = 1.0 / h[c];
        v[c] = cleanSample (input[c]);
        lo[c] = -1.5 * h[c];
        hi[c] = 1.5 * h[c];
        y[c] = clampTo (v[c], lo[c], hi[c]);
    }

    for (int step = 0; step < maximumSteps && ! (stopped[0] && stopped[1]); ++step)
    {
        double next[2];
        for (int c = 0; c < 2; ++c)
        {
            const double t = y[c] * inverseH[c];
            const auto g = curve[c].evaluate (t);
            const double residual = g.value * h[c] + y[c] - v[c];
            const double rawSlope = 1.0 + g.slope;
            const double slope = rawSlope < 0.25 ? 0.25 : rawSlope;
            next[c] = clampTo (y[c] - residual / slope, lo[c], hi[c]);
        }
        for (int c = 0; c < 2; ++c)
        {
            if (stopped[c])
                continue;
            if (next[c] == y[c])
                stopped[c] = true;
            else
                y[c] = next[c];
        }
    }

    for (int c = 0; c < 2; ++c)
        output[c] = isFinite (y[c]) ? y[c] : 0.0;
}

} // namespace zemdo::velkor::detail
