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

double limitCorner (double cornerHz, double sampleRate) noexcept
{
    if (cornerHz < 0.01)
        return 0.01;
    const double ceiling = 0.45 * sampleRate;
    return ceiling < cornerHz ? ceiling : cornerHz;
}

} // namespace zemdo::velkor
