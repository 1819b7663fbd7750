#pragma once

namespace zemdo::velkor
{

/** Where the models' filter corners are held, so that no section is ever set up at or beyond half the rate.
    First-order sections stop at 0.45 fs, biquads at 0.475 fs; the current drivers' corners (scaled by their
    tolerances) also never drop below 0.01 Hz. */
inline double limitFirstOrderCorner (double cornerHz, double sampleRate) noexcept
{
    const double ceiling = 0.45 * sampleRate;
    return ceiling < cornerHz ? ceiling : cornerHz;
}

inline double limitBiquadCorner (double cornerHz, double sampleRate) noexcept
{
    const double ceiling = 0.475 * sampleRate;
    return ceiling < cornerHz ? ceiling : cornerHz;
}

inline double limitDriverCorner (double cornerHz, double sampleRate) noexcept
{
    return cornerHz < 0.01 ? 0.01 : limitFirstOrderCorner (cornerHz, sampleRate);
}

} // namespace zemdo::velkor
