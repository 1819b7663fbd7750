/*
 * Models the main bus's output electronics one sample at a time: amplifier K's feedback stage, a
 * 25 Hz high-pass and a 25 kHz low-pass biquad, the output stage solved implicitly on OutputCurve,
 * then a high-pass coupling and a low-pass band limit. prepare must run first; reset and
 * copyStateFrom act on the four filters.
 */
#include "engine/MainOutputModel.h"

#include "engine/AmplifierKStage.h"
#include "engine/NumericHelpers.h"

#include <cmath>

namespace zemdo::velkor
{

void MainOutputModel::prepare (double sampleRate) noexcept
{
    const double fs = sanitisedSampleRate (sampleRate);
    lowCut.prepareHighPass (limitBiquadCorner (lowCutHz, fs), fs);
    highCut.prepareLowPass (limitBiquadCorner (highCutHz, fs), fs);
    outputCoupling.prepare (limitFirstOrderCorner (outputCouplingHz, fs), fs, true);
    outputBandLimit.prepare (limitFirstOrderCorner (outputBandLimitHz, fs), fs, false);
    // Each prepare puts the headroom back to its nominal value, replacing whatever value it held
    // before.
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
    // The solver maps a NaN or infinite b to 0 and caps its magnitude at 64, and it keeps y within
    // 1.5 times the headroom, about ±16.1 at nominal.
    const double y = detail::solveImplicitFeedbackStage (b, outputHeadroom, OutputCurve {});
    return outputBandLimit.process (outputCoupling.process (y));
}

} // namespace zemdo::velkor
