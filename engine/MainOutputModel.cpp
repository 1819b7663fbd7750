#include "engine/MainOutputModel.h"

#include "engine/AmplifierKStage.h"
#include "engine/NumericHelpers.h"

#include <cmath>

namespace zemdo::velkor
{

CurvePoint OutputCurve::evaluate (double t) const noexcept
{
    const double t2 = t * t;
    const double root3 = std::sqrt (1.0 + 3.0 * t2);
    const double onePlus = 1.0 + t2;
    const double inverseRoot1 = 1.0 / std::sqrt (onePlus);
    return { oddCoefficient * t * (root3 - 1.0) + evenCoefficient * t2 * inverseRoot1,
             oddCoefficient * (root3 - 1.0 + 3.0 * t2 / root3)
                 + evenCoefficient * t * (t2 + 2.0) * inverseRoot1 * inverseRoot1 * inverseRoot1 };
}

void MainOutputModel::prepare (double sampleRate) noexcept
{
    const double fs = sanitisedSampleRate (sampleRate);
    lowCut.prepareHighPass (limitBiquadCorner (lowCutHz, fs), fs);
    highCut.prepareLowPass (limitBiquadCorner (highCutHz, fs), fs);
    outputCoupling.prepare (limitFirstOrderCorner (outputCouplingHz, fs), fs, true);
    outputBandLimit.prepare (limitFirstOrderCorner (outputBandLimitHz, fs), fs, false);
    outputHeadroom = nominalOutputHeadroom;
}

void MainOutputModel::reset() noexcept
{
    lowCut.reset();
    highCut.reset();
    outputCoupling.reset();
    outputBandLimit.reset();
}

void MainOutputModel::copyStateFrom (const MainOutputModel& other) noexcept
{
    lowCut.copyStateFrom (other.lowCut);
    highCut.copyStateFrom (other.highCut);
    outputCoupling.copyStateFrom (other.outputCoupling);
    outputBandLimit.copyStateFrom (other.outputBandLimit);
}

double MainOutputModel::process (double input) noexcept
{
    const double s = detail::amplifierKFeedbackStage (input, amplifierKHeadroom, amplifierKOddCoefficient,
                                                      amplifierKEvenCoefficient);
    const double b = highCut.process (lowCut.process (s));
    const double y = detail::solveImplicitFeedbackStage (b, outputHeadroom, OutputCurve {});
    return outputBandLimit.process (outputCoupling.process (y));
}

void MainOutputModel::processRun (double* samples, std::size_t count) noexcept
{
    detail::solveImplicitFeedbackStageRun (samples, count, amplifierKHeadroom,
                                           AmplifierKCurve { amplifierKOddCoefficient, amplifierKEvenCoefficient });
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = highCut.process (lowCut.process (samples[i]));
    detail::solveImplicitFeedbackStageRun (samples, count, outputHeadroom, OutputCurve {});
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = outputBandLimit.process (outputCoupling.process (samples[i]));
}

} // namespace zemdo::velkor
