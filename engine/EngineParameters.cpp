/*
 * Gives back a copy of the raw parameters in which every double is finite and within its range,
 * and the seed is never zero.
 */
#include "engine/EngineParameters.h"

#include "engine/NumericHelpers.h"

namespace zemdo::velkor
{

EngineParameters sanitiseParameters (const EngineParameters& raw) noexcept
{
    const EngineParameters defaults;
    EngineParameters clean;
    // A NaN or infinite level takes the default of -18 dB, while a finite -30 dB is clamped to
    // -24.
    clean.referenceLevelDb = finiteOr (raw.referenceLevelDb, defaults.referenceLevelDb, -24.0, -12.0);
    clean.driveDb = finiteOr (raw.driveDb, defaults.driveDb, -18.0, 18.0);
    clean.outputTrimDb = finiteOr (raw.outputTrimDb, defaults.outputTrimDb, -24.0, 24.0);
    clean.dnaAmount = finiteOr (raw.dnaAmount, defaults.dnaAmount, 0.0, 1.0);
    clean.dnaSeed = raw.dnaSeed == 0 ? 1u : raw.dnaSeed;
    clean.busRole = raw.busRole;
    return clean;
}

} // namespace zemdo::velkor
