/*
 * Models a group bus's electronics one sample at a time: amplifier K's feedback stage, then a
 * high-pass and a low-pass biquad, then a high-pass one-pole coupling. prepare must run first to
 * set the coefficients and the headroom; reset clears the three filters, and copyStateFrom hands
 * over their state.
 */
#include "engine/GroupElectronicsModel.h"

#include "engine/AmplifierKStage.h"
#include "engine/NumericHelpers.h"

namespace zemdo::velkor
{

void GroupElectronicsModel::prepare (double sampleRate) noexcept
{
    // A NaN, infinite or sub-1 Hz rate counts as 1 Hz before the corners are limited to it.
    const double fs = sanitisedSampleRate (sampleRate);
    lowCut.prepareHighPass (limitBiquadCorner (lowCutHz, fs), fs);
    highCut.prepareLowPass (limitBiquadCorner (highCutHz, fs), fs);
    coupling.prepare (limitFirstOrderCorner (couplingHz, fs), fs, true);
    feedbackHeadroom = amplifierKHeadroom;
}

void GroupElectronicsModel::reset() noexcept
{
    lowCut.reset();
    highCut.reset();
    coupling.reset();
}

void GroupElectronicsModel::copyStateFrom (const GroupElectronicsModel& other) noexcept
{
    lowCut.copyStateFrom (other.lowCut);
    highCut.copyStateFrom (other.highCut);
    coupling.copyStateFrom (other.coupling);
}

double GroupElectronicsModel::process (double input) noexcept
{
    const double s =
        detail::amplifierKFeedbackStage (input, feedbackHeadroom, amplifierKOddCoefficient, amplifierKEvenCoefficient);
    return coupling.process (highCut.process (lowCut.process (s)));
}

} // namespace zemdo::velkor
