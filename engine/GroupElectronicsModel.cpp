#include "engine/GroupElectronicsModel.h"

#include "engine/AmplifierKStage.h"
#include "engine/NumericHelpers.h"

namespace zemdo::velkor
{

void GroupElectronicsModel::prepare (double sampleRate) noexcept
{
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
    const double s = detail::amplifierKFeedbackStage (input, feedbackHeadroom, amplifierKOddCoefficient,
                                                      amplifierKEvenCoefficient);
    return coupling.process (highCut.process (lowCut.process (s)));
}

void GroupElectronicsModel::processPair (std::array<GroupElectronicsModel, 2>& models, const double (&input)[2],
                                         double (&output)[2]) noexcept
{
    const double headrooms[2] = { models[0].feedbackHeadroom, models[1].feedbackHeadroom };
    const AmplifierKCurve curve { amplifierKOddCoefficient, amplifierKEvenCoefficient };
    const AmplifierKCurve curves[2] = { curve, curve };
    double stage[2];
    detail::solveImplicitFeedbackStagePair (input, headrooms, curves, stage);
    for (int c = 0; c < 2; ++c)
        output[c] = models[c].coupling.process (models[c].highCut.process (models[c].lowCut.process (stage[c])));
}

} // namespace zemdo::velkor
