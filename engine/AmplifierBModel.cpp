#include "engine/AmplifierBModel.h"

#include "engine/BandLimitedStage.h"
#include "engine/NumericHelpers.h"

#include <cmath>

namespace zemdo::velkor
{

namespace
{
    const double inverseSinhOfK = 1.0 / std::sinh (DriverCurve::k);
}

namespace
{
    /** sinh x - x and cosh x - 1 near zero (|x| < 1) from their power series. The odd part is scaled by
        h / sinh(k), about 3e-8, so the first terms are plenty: what is left out moves the stage output by less
        than 1e-13. */
    template <typename T>
    void hyperbolicSeries (T x, T& sinhMinusX, T& coshMinusOne) noexcept
    {
        const T x2 = x * x;
        sinhMinusX = x * x2 * (1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (1.0 / 5040.0 + x2 * (1.0 / 362880.0))));
        coshMinusOne = x2 * (0.5 + x2 * (1.0 / 24.0 + x2 * (1.0 / 720.0 + x2 * (1.0 / 40320.0))));
    }
} // namespace

template <typename T>
CurveValueAndSlope<T> DriverCurve::combine (T t, T sinhMinusX, T coshMinusOne) const noexcept
{
    const T t2 = t * t;
    const T inverse = 1.0 / (1.0 + t2);
    const double odd = oddGain * inverseSinhOfK;
    return { odd * sinhMinusX - evenCoefficient * t2 * inverse,
             odd * k * coshMinusOne - 2.0 * evenCoefficient * t * inverse * inverse };
}

CurvePoint DriverCurve::evaluate (double t) const noexcept
{
    const double x = k * t;
    double sinhMinusX, coshMinusOne;
    if (x > -1.0 && x < 1.0)
    {
        hyperbolicSeries (x, sinhMinusX, coshMinusOne);
    }
    else
    {
        const double e = std::exp (x);
        const double inverse = 1.0 / e;
        sinhMinusX = 0.5 * (e - inverse) - x;
        coshMinusOne = 0.5 * (e + inverse) - 1.0;
    }
    return combine (t, sinhMinusX, coshMinusOne);
}

CurvePointLanes DriverCurve::evaluate (SampleLanes t) const noexcept
{
    const SampleLanes x = k * t;
    if (anyLane (~((-1.0 < x) & (x < 1.0))))
    {
        // A lane beyond the series' range takes the exponential form, one lane at a time.
        const auto a = evaluate (t[0]);
        const auto b = evaluate (t[1]);
        return { SampleLanes { a.value, b.value }, SampleLanes { a.slope, b.slope } };
    }
    SampleLanes sinhMinusX, coshMinusOne;
    hyperbolicSeries (x, sinhMinusX, coshMinusOne);
    return combine (t, sinhMinusX, coshMinusOne);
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
    detail::resetBandLimitedStage (*this);
}

void AmplifierBModel::copyStateFrom (const AmplifierBModel& other) noexcept
{
    detail::copyBandLimitedStageState (*this, other);
}

double AmplifierBModel::process (double input) noexcept
{
    return detail::processBandLimitedStage (*this, input);
}

void AmplifierBModel::processRun (double* samples, std::size_t count) noexcept
{
    detail::processBandLimitedStageRun (*this, samples, count);
}

} // namespace zemdo::velkor
