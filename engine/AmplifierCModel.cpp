#include "engine/AmplifierCModel.h"

#include "engine/BandLimitedStage.h"
#include "engine/BiquadSection.h"
#include "engine/NumericHelpers.h"

#include <cmath>

namespace zemdo::velkor
{

CurvePoint ReceiverCurve::evaluate (double t) const noexcept
{
    const double t2 = t * t;
    const double inverseHalf = 1.0 / (1.0 + 0.5 * t2);
    const double quartic = 1.0 + t2 * t2;
    const double inverseRoot = 1.0 / std::sqrt (quartic);
    return { oddGain * t2 * t * inverseHalf - evenCoefficient * t2 * inverseRoot,
             oddGain * t2 * (3.0 + 0.5 * t2) * inverseHalf * inverseHalf
                 - 2.0 * evenCoefficient * t * inverseRoot * inverseRoot * inverseRoot };
}

void AmplifierCModel::prepare (double sampleRate, BusRole role) noexcept
{
    const double fs = sanitisedSampleRate (sampleRate);
    bandLimit.prepare (limitFirstOrderCorner (bandLimitHz, fs), fs, false);
    coupling.prepare (limitFirstOrderCorner (couplingHz, fs), fs, true);
    headroom = nominalHeadroom;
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

void AmplifierCModel::processRun (double* samples, std::size_t count) noexcept
{
    detail::processBandLimitedStageRun (*this, samples, count);
}

} // namespace zemdo::velkor
