/*
 * Derives a one-pole section's pole and gain from its corner and rate, records whether it is low-
 * or high-pass, and clears its state.
 */
#include "engine/OnePoleSection.h"

#include <numbers>

namespace zemdo::velkor
{

void OnePoleSection::prepare (double cornerHz, double sampleRate, bool isHighPass) noexcept
{
    const double w = std::numbers::pi * cornerHz / sampleRate;
    pole = (1.0 - w) / (1.0 + w);
    gain = w / (1.0 + w);
    highPass = isHighPass ? 1 : 0;
    reset();
}

} // namespace zemdo::velkor
