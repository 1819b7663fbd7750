/*
 * Derives normalised Butterworth coefficients for the section's high-pass and low-pass setups from
 * one shared set of terms, then clears the section's state.
 */
#include "engine/BiquadSection.h"

#include "engine/PortableMath.h"

#include <numbers>

namespace zemdo::velkor
{

namespace
{
    // c is cos w0, alpha is sin w0 / (2Q) with Q = 1/sqrt 2, and a0 = 1 + alpha is the divisor of
    // every coefficient.
    struct Shared
    {
        double c, alpha, a0;
    };

    Shared butterworth (double cornerHz, double sampleRate) noexcept
    {
        // The corner as an angle per sample: 1 kHz at 48 kHz gives about 0.131 rad.
        const double w0 = 2.0 * std::numbers::pi * cornerHz / sampleRate;
        const auto [sine, cosine] = portable::sineAndCosine (w0);
        const double alpha = sine / std::numbers::sqrt2;
        return { cosine, alpha, 1.0 + alpha };
    }
} // namespace

void BiquadSection::prepareHighPass (double cornerHz, double sampleRate) noexcept
{
    const auto s = butterworth (cornerHz, sampleRate);
    // These numerators give exactly unity gain at fs / 2.
    b0 = (1.0 + s.c) / 2.0 / s.a0;
    b1 = -(1.0 + s.c) / s.a0;
    b2 = b0;
    a1 = -2.0 * s.c / s.a0;
    a2 = (1.0 - s.alpha) / s.a0;
    // Preparing clears z1 and z2, so re-preparing a running section restarts it from silence.
    reset();
}

void BiquadSection::prepareLowPass (double cornerHz, double sampleRate) noexcept
{
    const auto s = butterworth (cornerHz, sampleRate);
    // These numerators sum to the same value as 1 + a1 + a2, which gives unity gain at DC.
    b0 = (1.0 - s.c) / 2.0 / s.a0;
    b1 = (1.0 - s.c) / s.a0;
    b2 = b0;
    a1 = -2.0 * s.c / s.a0;
    a2 = (1.0 - s.alpha) / s.a0;
    reset();
}

} // namespace zemdo::velkor
