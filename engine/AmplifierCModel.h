#pragma once

#include "engine/EngineParameters.h"
#include "engine/ImplicitStageSolver.h"
#include "engine/OnePoleSection.h"

#include <cstddef>

namespace zemdo::velkor
{

/** The receiver's law: a rational odd part (cubic when small, linear when large, so it compresses gently
    and leaves hard limiting to the solver's bound) and a negative even-order term. */
struct ReceiverCurve
{
    double oddGain; // 1.15 x max(odd coefficient, 0) x 1.5
    double evenCoefficient;

    /** g(t) = c t^3 / (1 + t^2/2) - e t^2 / sqrt(1 + t^4) and its slope, sharing one square root. */
    template <typename T> // a double, or SampleLanes
    CurveFractions<T> evaluate (T t) const noexcept
    {
        // value = c t^3 / D - e t^2 / R and slope = c t^2 (3 + t^2/2) / D^2 - 2 e t / R^3,
        // with D = 1 + t^2/2 and R = sqrt(1 + t^4).
        const T t2 = t * t;
        const T d = 1.0 + 0.5 * t2;
        const T r = squareRootOf (1.0 + t2 * t2);
        const T r3 = r * r * r;
        return { oddGain * t2 * t * r - evenCoefficient * t2 * d, d * r,
                 oddGain * t2 * (3.0 + 0.5 * t2) * r3 - 2.0 * evenCoefficient * t * (d * d), d * d * r3 };
    }

    /** c t^3 (1 - t^2 / 2 + t^4 / 4) - e t^2 (1 - t^4 / 2). */
    NearZeroSeries nearZero() const noexcept
    {
        return { { -evenCoefficient, oddGain, 0.0, -0.5 * oddGain, 0.5 * evenCoefficient, 0.25 * oddGain } };
    }

    bool operator== (const ReceiverCurve&) const = default;
};

/** Current receiver at the head of a summing bus: band limit, implicit stage, coupling high-pass.
    The group and main variants differ only in their even-order term; no component tolerances. */
struct AmplifierCModel
{
    static constexpr double bandLimitHz = 110000.0;
    static constexpr double couplingHz = 2.2;
    static constexpr double nominalHeadroom = 16.978672050094215;
    static constexpr double groupEvenCoefficient = -0.008;
    static constexpr double mainEvenCoefficient = -0.0068;
    static constexpr double nominalOddCoefficient = 0.016;

    OnePoleSection bandLimit;
    OnePoleSection coupling;
    double headroom = nominalHeadroom;
    double evenCoefficient = mainEvenCoefficient;
    double oddCoefficient = nominalOddCoefficient;

    void prepare (double sampleRate, BusRole role) noexcept;
    void reset() noexcept;
    void copyStateFrom (const AmplifierCModel& other) noexcept;
    double process (double input) noexcept;
    ReceiverCurve curve() const noexcept
    {
        return { 1.15 * (oddCoefficient > 0.0 ? oddCoefficient : 0.0) * 1.5, evenCoefficient };
    }
};

} // namespace zemdo::velkor
