#pragma once

#include "engine/CornerLimits.h"

#include <cstdint>

namespace zemdo::velkor
{

/** First-order low-pass or high-pass: the bilinear one-pole with the pre-warp tan(pi fc / fs) taken as its argument.
    Only lowPassState and lastInput are state; copyStateFrom never touches the coefficients. */
struct OnePoleSection
{
    std::int32_t highPass = 0;
    double pole = 0.0;
    double gain = 0.0;
    double lowPassState = 0.0;
    double lastInput = 0.0;

    void prepare (double cornerHz, double sampleRate, bool isHighPass) noexcept;
    void reset() noexcept
    {
        lowPassState = 0.0;
        lastInput = 0.0;
    }
    void copyStateFrom (const OnePoleSection& other) noexcept
    {
        lowPassState = other.lowPassState;
        lastInput = other.lastInput;
    }

    double process (double x) noexcept
    {
        const double lp = lowPassStep (x, pole, gain, lowPassState, lastInput);
        return highPass != 0 ? x - lp : lp;
    }

    /** The low-pass recurrence, for one section (T = double) or for lanes of sections, so that both do the same
        arithmetic; a high-pass returns x minus this. */
    template <typename T>
    static T lowPassStep (T x, T pole, T gain, T& lowPassState, T& lastInput) noexcept
    {
        const T lp = pole * lowPassState + gain * (x + lastInput);
        lowPassState = lp;
        lastInput = x;
        return lp;
    }
};

} // namespace zemdo::velkor
