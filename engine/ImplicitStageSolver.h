#pragma once

#include "engine/NumericHelpers.h"
#include "engine/SampleLanes.h"

#include <cstddef>

namespace zemdo::velkor
{

/** A stage curve at one point (or at each lane's point): its value g(t) and its exact slope g'(t). */
template <typename T>
struct CurveValueAndSlope
{
    T value;
    T slope;
};

using CurvePoint = CurveValueAndSlope<double>;
using CurvePointLanes = CurveValueAndSlope<SampleLanes>;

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

/** The same solve for a run of independent inputs, in place, for curves that also evaluate two lanes at once.

    Values are taken two to a register, and each Newton step is taken for the whole chunk before the next, so the
    long chains of dependent arithmetic (two divisions per step) of many samples overlap instead of waiting on
    each other. A pair whose step left both values unchanged takes no further steps; a pair where only one lane
    settled keeps stepping, which leaves the settled lane exactly as it is (a step from a fixed point returns it).
    So every value follows exactly the steps it would take alone. */
template <typename Curve>
void solveImplicitFeedbackStageRun (double* values, std::size_t count, double headroom, const Curve& curve) noexcept
{
    constexpr int maximumSteps = 6;
    constexpr std::size_t chunkPairs = 16; // 32 values: one engine run

    const double h = headroom < 1.0 ? 1.0 : headroom;
    const double inverseH = 1.0 / h;
    const SampleLanes lo = broadcast (-1.5 * h);
    const SampleLanes hi = broadcast (1.5 * h);
    const SampleLanes slopeFloor = broadcast (0.25);
    const SampleLanes cleanLo = broadcast (-64.0);
    const SampleLanes cleanHi = broadcast (64.0);
    const SampleLanes zero = broadcast (0.0);

    std::size_t start = 0;
    while (count - start >= sampleLaneCount)
    {
        const std::size_t available = (count - start) / sampleLaneCount;
        const std::size_t pairs = available < chunkPairs ? available : chunkPairs;
        double* const chunk = values + start;

        SampleLanes v[chunkPairs], y[chunkPairs];
        bool settled[chunkPairs];
        for (std::size_t p = 0; p < pairs; ++p)
        {
            const SampleLanes input = loadLanes (chunk + p * sampleLaneCount);
            v[p] = select (nonFiniteLanes (input), zero, clampLanes (input, cleanLo, cleanHi));
            y[p] = clampLanes (v[p], lo, hi);
            settled[p] = false;
        }

        for (int step = 0; step < maximumSteps; ++step)
        {
            bool moving = false;
            for (std::size_t p = 0; p < pairs; ++p)
            {
                if (settled[p])
                    continue;
                const auto g = curve.evaluate (y[p] * inverseH);
                const SampleLanes residual = g.value * h + y[p] - v[p];
                const SampleLanes rawSlope = 1.0 + g.slope;
                const SampleLanes slope = select (rawSlope < slopeFloor, slopeFloor, rawSlope);
                const SampleLanes next = clampLanes (y[p] - residual / slope, lo, hi);
                settled[p] = ! anyLane (next != y[p]);
                y[p] = next;
                moving = moving || ! settled[p];
            }
            if (! moving)
                break;
        }

        for (std::size_t p = 0; p < pairs; ++p)
            storeLanes (chunk + p * sampleLaneCount, select (nonFiniteLanes (y[p]), zero, y[p]));
        start += pairs * sampleLaneCount;
    }

    if (start < count)
        values[start] = solveImplicitFeedbackStage (values[start], headroom, curve);
}

} // namespace zemdo::velkor::detail
