#include "engine/AmplifierBModel.h"

#include "engine/ImplicitStageSolver.h"
#include "engine/NumericHelpers.h"

#include <cmath>

namespace zemdo::velkor
{

namespace
{
    const double sinhOfK = std::sinh (DriverCurve::k);
}

double DriverCurve::value (double t) const noexcept
{
    const double kt = k * t;
    const double t2 = t * t;
    return oddGain * (std::sinh (kt) - kt) / sinhOfK - evenCoefficient * t2 / (1.0 + t2);
}

double DriverCurve::slope (double t) const noexcept
{
    const double onePlusT2 = 1.0 + t * t;
    return oddGain * k * (std::cosh (k * t) - 1.0) / sinhOfK - 2.0 * evenCoefficient * t / (onePlusT2 * onePlusT2);
}

void AmplifierBModel::prepare (double sampleRate, const ChannelDNA& dna, bool invertEvenOrder) noexcept
{
    const double fs = sanitisedSampleRate (sampleRate);
    bandLimit.prepare (limitCorner (nominalBandLimitHz * dna.lowPassScale, fs), fs, false);
    coupling.prepare (limitCorner (nominalCouplingHz * dna.highPassScale, fs), fs, true);
    headroom = nominalHeadroom * dna.headroomScale;
    evenCoefficient = invertEvenOrder ? dna.biasOffset - nominalEvenCoefficient : dna.biasOffset + nominalEvenCoefficient;
    oddCoefficient = nominalOddCoefficient;
}

void AmplifierBModel::reset() noexcept
{
    bandLimit.reset();
    coupling.reset();
}

void AmplifierBModel::copyStateFrom (const AmplifierBModel& other) noexcept
{
    bandLimit.copyStateFrom (other.bandLimit);
    coupling.copyStateFrom (other.coupling);
}

double AmplifierBModel::process (double input) noexcept
{
    const double limited = bandLimit.process (input);
    const double stage = detail::solveImplicitFeedbackStage (limited, headroom, curve());
    return coupling.process (stage);
}

} // namespace zemdo::velkor
