/*
 * Sets up and runs the current receiver, which carries no tolerances. It uses fixed corners capped
 * at 0.45 fs, the nominal headroom and an even-order term chosen by bus role. Processing and state
 * handling go through the shared band-limited-stage helpers.
 */
#include "engine/AmplifierCModel.h"

#include "engine/BandLimitedStage.h"
#include "engine/BiquadSection.h"
#include "engine/NumericHelpers.h"

#include <cmath>

namespace zemdo::velkor
{

void AmplifierCModel::prepare (double sampleRate, BusRole role) noexcept
{
    const double fs = sanitisedSampleRate (sampleRate);
    bandLimit.prepare (limitFirstOrderCorner (bandLimitHz, fs), fs, false);
    coupling.prepare (limitFirstOrderCorner (couplingHz, fs), fs, true);
    headroom = nominalHeadroom;
    // Group roles get -0.008 and the main bus -0.0068, so the two receivers differ only in this
    // term.
    evenCoefficient = isGroupRole (role) ? groupEvenCoefficient : mainEvenCoefficient;
    oddCoefficient = nominalOddCoefficient;
}

void AmplifierCModel::reset() noexcept
{
    detail::resetBandLimitedStage (*this);
}

void AmplifierCModel::copyStateFrom (const AmplifierCModel& other) noexcept
{
    detail::copyBandLimitedStageState (*this, other);
}

double AmplifierCModel::process (double input) noexcept
{
    return detail::processBandLimitedStage (*this, input);
}

} // namespace zemdo::velkor
