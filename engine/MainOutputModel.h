#pragma once

#include "engine/BiquadSection.h"
#include "engine/ImplicitStageSolver.h"
#include "engine/OnePoleSection.h"

#include <cstddef>

namespace zemdo::velkor
{

/** The output stage's law: its odd part grows like t^2 for large t, so it limits harder than amplifier K;
    a positive even term makes positive half-waves come out smaller. */
struct OutputCurve
{
    static constexpr double oddCoefficient = 0.029899999999999996;  // the double 0.026 x 1.15 yields
    static constexpr double evenCoefficient = 0.018384776310850236; // 0.013 x sqrt 2

    /** g(t) = c1 t (sqrt(1 + 3t^2) - 1) + c2 t^2 / sqrt(1 + t^2) and its slope, sharing both square roots. */
    template <typename T> // a double, or SampleLanes
    CurveFractions<T> evaluate (T t) const noexcept
    {
        // value = c1 t (S - 1) + c2 t^2 / R and slope = c1 (S - 1 + 3 t^2 / S) + c2 t (t^2 + 2) / R^3,
        // with S = sqrt(1 + 3 t^2) and R = sqrt(1 + t^2).
        const T t2 = t * t;
        const T s = squareRootOf (1.0 + 3.0 * t2);
        const T r = squareRootOf (1.0 + t2);
        const T r3 = r * r * r;
        return { oddCoefficient * t * (s - 1.0) * r + evenCoefficient * t2, r,
                 oddCoefficient * ((s - 1.0) * s + 3.0 * t2) * r3 + evenCoefficient * t * (t2 + 2.0) * s, s * r3 };
    }

    /** c1 t^3 (3/2 - 9 t^2 / 8 + 27 t^4 / 16) + c2 t^2 (1 - t^2 / 2 + 3 t^4 / 8). */
    NearZeroSeries nearZero() const noexcept
    {
        return { { evenCoefficient, 1.5 * oddCoefficient, -0.5 * evenCoefficient, -1.125 * oddCoefficient,
                   0.375 * evenCoefficient, 1.6875 * oddCoefficient } };
    }

    bool operator== (const OutputCurve&) const = default;
};

/** The main bus's output electronics after the receiver: amplifier K, 25 Hz and 25 kHz Butterworth sections,
    the output stage, a 4.5 Hz coupling and an 82 kHz band limit. */
struct MainOutputModel
{
    static constexpr double lowCutHz = 25.0;
    static constexpr double highCutHz = 25000.0;
    static constexpr double outputCouplingHz = 4.5;
    static constexpr double outputBandLimitHz = 82000.0;
    static constexpr double nominalOutputHeadroom = 10.7419504995007;

    BiquadSection lowCut;
    BiquadSection highCut;
    OnePoleSection outputCoupling;
    OnePoleSection outputBandLimit;
    double outputHeadroom = nominalOutputHeadroom;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void copyStateFrom (const MainOutputModel& other) noexcept;
    double process (double input) noexcept;
};

} // namespace zemdo::velkor
