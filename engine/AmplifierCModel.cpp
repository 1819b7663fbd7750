#include "engine/AmplifierCModel.h"

#include "engine/BiquadSection.h"
#include "engine/ImplicitStageSolver.h"
#include "engine/NumericHelpers.h"

#include <cmath>

namespace zemdo::velkor
{

double ReceiverCurve::value (double t) const noexcept
{
    const double t2 = t * t;
    return oddGain * t2 * t / (1.0 + t2 / 2.0) - evenCoefficient * t2 / std::sqrt (1.0 + t2 * t2);
}

double ReceiverCurve::slope (double t) const noexcept
{
    const double t2 = t * t;
    const double half = 1.0 + t2 / 2.0;
    const double quartic = 1.0 + t2 * t2;
    return oddGain * t2 * (3.0 + t2 / 2.0) / (half * half) - 2.0 * evenCoefficient * t / (quartic * std::sqrt (quartic));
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
    bandLimit.reset();
    coupling.reset();
}

void AmplifierCModel::copyStateFrom (const AmplifierCModel& other) noexcept
{
    bandLimit.copyStateFrom (other.bandLimit);
    coupling.copyStateFrom (other.coupling);
}

double AmplifierCModel::process (double input) noexcept
{
    const double limited = bandLimit.process (input);
    const double stage = detail::solveImplicitFeedbackStage (limited, headroom, curve());
    return coupling.process (stage);
}

} // namespace zemdo::velkor
