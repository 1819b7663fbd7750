#pragma once

#include "engine/NumericHelpers.h"
#include "engine/SampleLanes.h"

#include <concepts>
#include <cstddef>

namespace zemdo::velkor
{

/** Samples the engine hands its stages at once: long enough for the dependent arithmetic of many samples to
    overlap, short enough that the scratch space lives on the stack. */
inline constexpr std::size_t engineRunLength = 32;

/** A stage curve at one point (or at each lane's point), as two fractions with positive denominators:
    g(t) = valueNumerator / valueDenominator and its exact slope g'(t) = slopeNumerator / slopeDenominator.
    Kept as fractions so that a Newton step needs one division, not one per term of the curve. */
template <typename T>
struct CurveFractions
{
    T valueNumerator;
    T valueDenominator;
    T slopeNumerator;
    T slopeDenominator;
};

/** A curve's Taylor series at zero, g(t) = a2 t^2 + a3 t^3 + ... + a7 t^7 + ..., as far as the solver's starting
    point needs it (terms[0] is a2). */
struct NearZeroSeries
{
    double terms[6];
};

} // namespace zemdo::velkor

namespace zemdo::velkor::detail
{

/** The bounds and constants of one solve, for a single value (T = double) or a register of lanes. */
template <typename T>
struct SolverFrame
{
    double h;
    double inverseH; // one division per solve instead of one per step
    T lo;
    T hi;
};

template <typename T>
SolverFrame<T> solverFrame (double headroom) noexcept
{
    const double h = headroom < 1.0 ? 1.0 : headroom;
    return { h, 1.0 / h, filledWith<T> (-1.5 * h), filledWith<T> (1.5 * h) };
}

/** Where the Newton iteration starts: from v clamped to the bounds, except for small |v / H|, where a prediction
    from the curve's series lands within about 1e-8 H of the solution and the first step then lands on it (Newton
    squares the error), so a value takes two steps (one that lands, one that confirms) instead of three or four.
    The prediction: y + H g(y / H) = v gives y = v - H g(v / H) / (1 + g'(v / H)) to first order, taken as
    v - H g (1 - g') with g and g' from the series. Below |t| = 0.1 the series' first term left out (t^8) and the
    second-order error H g g'^2 both stay below 1e-8 H for every curve here. */
template <typename T>
class StartingPoint
{
public:
    static constexpr double predictedBelow = 0.1;

    explicit StartingPoint (const NearZeroSeries& series) noexcept
    {
        for (int k = 0; k < 6; ++k)
        {
            value[k] = series.terms[k];
            slope[k] = static_cast<double> (k + 2) * series.terms[k];
        }
    }

    T operator() (T v, const SolverFrame<T>& frame) const noexcept
    {
        const T t = v * frame.inverseH;
        const T clamped = clampTo (v, frame.lo, frame.hi);
        if constexpr (std::same_as<T, double>)
            return (t > -predictedBelow && t < predictedBelow) ? predicted (v, t, frame) : clamped;
        else
        {
            const auto small = (-predictedBelow < t) & (t < predictedBelow);
            return anyLane (small) ? select<T> (small, predicted (v, t, frame), clamped) : clamped;
        }
    }

private:
    T predicted (T v, T t, const SolverFrame<T>& frame) const noexcept
    {
        const T g =
            t * t * (value[0] + t * (value[1] + t * (value[2] + t * (value[3] + t * (value[4] + t * value[5])))));
        const T s = t * (slope[0] + t * (slope[1] + t * (slope[2] + t * (slope[3] + t * (slope[4] + t * slope[5])))));
        return v - frame.h * g * (1.0 - s);
    }

    double value[6];
    double slope[6];
};

template <typename T> // a double, or SampleLanes
T selectLess (T a, T b, T ifLess, T otherwise) noexcept
{
    return a < b ? ifLess : otherwise;
}

/** One damped Newton step from y towards y + H g(y / H) = v: residual r = g H + y - v, slope s = max(1 + g', 0.25),
    y - r / s held within +-1.5 H. With g and g' as fractions, r / s is one division:
    r / s = (gn H + (y - v) gd) sd / (gd max(sn + sd, 0.25 sd)). */
template <typename T, typename Curve>
T newtonStep (T y, T v, const SolverFrame<T>& frame, const Curve& curve) noexcept
{
    const auto g = curve.evaluate (y * frame.inverseH);
    const T residualTimesGd = g.valueNumerator * frame.h + (y - v) * g.valueDenominator;
    const T rawSlopeTimesSd = g.slopeNumerator + g.slopeDenominator;
    const T floorTimesSd = 0.25 * g.slopeDenominator;
    const T slopeTimesSd = selectLess (rawSlopeTimesSd, floorTimesSd, floorTimesSd, rawSlopeTimesSd);
    return clampTo (y - residualTimesGd * g.slopeDenominator / (g.valueDenominator * slopeTimesSd), frame.lo, frame.hi);
}

/** Solves y + H g(y / H) = v for an amplifier whose nonlinearity g sits in its feedback path.

    Curve is any small value whose evaluate(t) gives CurveFractions and whose nearZero() gives its series at zero.
    The iteration is a damped, bounded Newton method from StartingPoint: at most six steps, stopping early only when
    a step leaves y exactly unchanged, with the slope floored at 0.25 and y held within +-1.5 H, which is the
    stage's hard limit. */
template <typename Curve>
double solveImplicitFeedbackStage (double input, double headroom, const Curve& curve) noexcept
{
    constexpr int maximumSteps = 6;

    const auto frame = solverFrame<double> (headroom);
    const double v = cleanSample (input);
    double y = StartingPoint<double> (curve.nearZero()) (v, frame);

    for (int step = 0; step < maximumSteps; ++step)
    {
        const double next = newtonStep (y, v, frame, curve);
        if (next == y)
            break;
        y = next;
    }

    return isFinite (y) ? y : 0.0;
}

/** The same solve for runs of independent inputs, in place, in registers of lanes L; the curve must evaluate L.
    There are runCount runs (at most MaximumRuns) of count values each, all solved with the same curve and headroom.

    Each Newton step is taken for a whole chunk of registers (an engine run of every run) before the next, so the
    long chains of dependent arithmetic of many samples overlap instead of waiting on each other. A step from a
    value that solves the equation returns it unchanged, and so does every later step: a register whose step left
    all its values unchanged takes no further steps, one where only some lanes settled keeps stepping, which leaves
    the settled lanes exactly as they are. Every value thus follows exactly the steps it would take alone, with the
    same arithmetic. Every value takes at least two steps (one that lands, one that confirms), so the first is taken
    without looking, and whether anything still moves is asked of the whole chunk after the second. */
template <SampleLanes L, std::size_t MaximumRuns, typename Curve>
void solveImplicitFeedbackStageRunsIn (double* const* runs, std::size_t runCount, std::size_t count, double headroom,
                                       const Curve& curve) noexcept
{
    constexpr int maximumSteps = 6;
    constexpr std::size_t lanes = laneCount<L>;
    constexpr std::size_t runRegisters = engineRunLength / lanes;
    constexpr std::size_t chunkRegisters = MaximumRuns * runRegisters;

    const auto frame = solverFrame<L> (headroom);
    const StartingPoint<L> startingPoint (curve.nearZero());
    const L zero = filledWith<L> (0.0);
    const std::size_t usedRuns = runCount < MaximumRuns ? runCount : MaximumRuns;

    std::size_t start = 0;
    while (count - start >= lanes)
    {
        const std::size_t available = (count - start) / lanes;
        const std::size_t perRun = available < runRegisters ? available : runRegisters;
        const std::size_t registers = perRun * usedRuns;

        double* where[chunkRegisters];
        L v[chunkRegisters], y[chunkRegisters];
        for (std::size_t r = 0; r < registers; ++r)
        {
            where[r] = runs[r / perRun] + start + (r % perRun) * lanes;
            v[r] = cleanSample (loadLanes<L> (where[r]));
            y[r] = startingPoint (v[r], frame);
        }

        for (std::size_t r = 0; r < registers; ++r)
            y[r] = newtonStep (y[r], v[r], frame, curve);

        LaneMask<L> moved[chunkRegisters];
        LaneMask<L> anyMoved {};
        for (std::size_t r = 0; r < registers; ++r)
        {
            const L next = newtonStep (y[r], v[r], frame, curve);
            moved[r] = next != y[r];
            anyMoved |= moved[r];
            y[r] = next;
        }

        if (anyLane (anyMoved))
        {
            bool settled[chunkRegisters];
            for (std::size_t r = 0; r < registers; ++r)
                settled[r] = ! anyLane (moved[r]);
            for (int step = 2; step < maximumSteps; ++step)
            {
                bool moving = false;
                for (std::size_t r = 0; r < registers; ++r)
                {
                    if (settled[r])
                        continue;
                    const L next = newtonStep (y[r], v[r], frame, curve);
                    settled[r] = ! anyLane (next != y[r]);
                    y[r] = next;
                    moving = moving || ! settled[r];
                }
                if (! moving)
                    break;
            }
        }

        for (std::size_t r = 0; r < registers; ++r)
            storeLanes (where[r], select<L> (nonFiniteLanes (y[r]), zero, y[r]));
        start += perRun * lanes;
    }

    for (std::size_t k = 0; k < usedRuns; ++k)
        for (std::size_t i = start; i < count; ++i)
            runs[k][i] = solveImplicitFeedbackStage (runs[k][i], headroom, curve);
}

/** One run of independent inputs, in place. */
template <SampleLanes L, typename Curve>
void solveImplicitFeedbackStageRunIn (double* values, std::size_t count, double headroom, const Curve& curve) noexcept
{
    solveImplicitFeedbackStageRunsIn<L, 1> (&values, 1, count, headroom, curve);
}

// On every x86 system. Windows keeps its stack aligned to 16 bytes only, and GCC for Windows does not realign it
// for the 32-byte registers it spills there: its aligned moves could fault. Windows builds therefore have the
// assembler write every aligned vector move as an unaligned one (engine/CMakeLists.txt), which is exactly as fast
// on aligned data and cannot fault, and the build checks the shipped binaries for any instruction left that needs
// more than 16-byte alignment (cmake/CheckVectorMoveAlignment.cmake).
#if defined(__x86_64__) || defined(__i386__)
#define VELKOR_HAS_WIDE_LANES 1

/** Whether this processor (and its operating system) runs AVX2; the answer is the CPU's, read without a call
    (libgcc reads it when the module loads, on Windows too). */
inline bool wideLanesAvailable() noexcept
{
    return __builtin_cpu_supports ("avx2");
}

/** The run solvers in four-double registers, compiled for AVX2 with everything they call built in (flatten), so
    no baseline code with wide registers runs. Only AVX2 itself is enabled, no fused multiply-add: every lane
    rounds exactly as the baseline code does. */
template <std::size_t MaximumRuns, typename Curve>
__attribute__ ((target ("avx2"), flatten)) void solveImplicitFeedbackStageRunsWide (double* const* runs,
                                                                                    std::size_t runCount,
                                                                                    std::size_t count, double headroom,
                                                                                    const Curve& curve) noexcept
{
    solveImplicitFeedbackStageRunsIn<WideLanes, MaximumRuns> (runs, runCount, count, headroom, curve);
}

template <typename Curve>
void solveImplicitFeedbackStageRunWide (double* values, std::size_t count, double headroom, const Curve& curve) noexcept
{
    solveImplicitFeedbackStageRunsWide<1> (&values, 1, count, headroom, curve);
}
#else
#define VELKOR_HAS_WIDE_LANES 0
inline bool wideLanesAvailable() noexcept
{
    return false;
}
#endif

/** The runs solver for whatever this processor offers: four doubles to a register with AVX2, two otherwise.
    Both give bit-identical results. Runs that share a curve and headroom go in one call, so that their steps
    overlap too and the solver is set up once. */
template <std::size_t MaximumRuns, typename Curve>
void solveImplicitFeedbackStageRuns (double* const* runs, std::size_t runCount, std::size_t count, double headroom,
                                     const Curve& curve) noexcept
{
#if VELKOR_HAS_WIDE_LANES
    if (wideLanesAvailable())
    {
        solveImplicitFeedbackStageRunsWide<MaximumRuns> (runs, runCount, count, headroom, curve);
        return;
    }
#endif
    solveImplicitFeedbackStageRunsIn<NarrowLanes, MaximumRuns> (runs, runCount, count, headroom, curve);
}

/** One run, for whatever this processor offers. */
template <typename Curve>
void solveImplicitFeedbackStageRun (double* values, std::size_t count, double headroom, const Curve& curve) noexcept
{
    solveImplicitFeedbackStageRuns<1> (&values, 1, count, headroom, curve);
}

} // namespace zemdo::velkor::detail
