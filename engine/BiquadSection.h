#pragma once

#include "engine/CornerLimits.h"

namespace zemdo::velkor
{

/** Second-order Butterworth section (Q = 1/sqrt 2) in transposed direct form II. Coefficients are already
    divided by a0; only z1 and z2 are state. Callers keep fc below fs / 2. */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    void prepareHighPass (double cornerHz, double sampleRate) noexcept;
    void prepareLowPass (double cornerHz, double sampleRate) noexcept;
    void reset() noexcept { z1 = z2 = 0.0; }
    void copyStateFrom (const BiquadSection& other) noexcept
    {
        z1 = other.z1;
        z2 = other.z2;
    }

    double process (double x) noexcept { return step (x, b0, b1, b2, a1, a2, z1, z2); }

    /** One sample of the recurrence, for one section (T = double) or for lanes of sections, so that both do the
        same arithmetic. */
    template <typename T>
    static T step (T x, T b0, T b1, T b2, T a1, T a2, T& z1, T& z2) noexcept
    {
        const T y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

} // namespace zemdo::velkor
