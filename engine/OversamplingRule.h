#pragma once

namespace zemdo::velkor
{

/** How far the console oversamples its models at a host rate: two half-band stages (four times) below 88.2 kHz,
    one (twice) below 176.4 kHz, none from there up. The processors, the render tool and the benchmarks all ask
    here, so the rule can only ever be stated once. */
constexpr int oversamplingOrderForRate (double hostRate) noexcept
{
    return hostRate < 88200.0 ? 2 : (hostRate < 176400.0 ? 1 : 0);
}

/** The factor those stages give: 4, 2 or 1. */
constexpr int oversamplingFactorForRate (double hostRate) noexcept
{
    return 1 << oversamplingOrderForRate (hostRate);
}

} // namespace zemdo::velkor
