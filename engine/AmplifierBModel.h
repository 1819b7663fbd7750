#pragma once

#include "engine/ImplicitStageSolver.h"
#include "engine/OnePoleSection.h"

#include <cstddef>

namespace zemdo::velkor
{

/** Component tolerances of one current driver. A nominal part is {1, 1, 1, 0}. */
struct ChannelDNA
{
    double highPassScale = 1.0;
    double lowPassScale = 1.0;
    double headroomScale = 1.0;
    double biasOffset = 0.0;
};

/** The current driver's limiting law: an exponential (sinh) odd part that takes over near |t| = 1,
    and a small even-order term whose sign decides which half-wave is lifted. */
struct DriverCurve
{
    static constexpr double k = 100.0 / 7.0;

    double oddGain;        // 1.15 x max(odd coefficient, 0)
    double evenCoefficient;

    /** g(t) = h (sinh(kt) - kt) / sinh(k) - e t^2 / (1 + t^2) and its slope, in one pass: near zero, where the
        odd part is a small difference of large terms, from its power series; further out from one exponential. */
    CurvePoint evaluate (double t) const noexcept;
    CurvePointLanes evaluate (SampleLanes t) const noexcept;

private:
    template <typename T>
    CurveValueAndSlope<T> combine (T t, T sinhMinusX, T coshMinusOne) const noexcept;
};

/** Current driver at the end of a channel strip (and the group re-drive): band limit, implicit sinh stage,
    coupling high-pass. The only stage model that carries component tolerances. */
struct AmplifierBModel
{
    static constexpr double nominalBandLimitHz = 105000.0;
    static constexpr double nominalCouplingHz = 2.679376146328204;
    static constexpr double nominalHeadroom = 19.242494990106778;
    static constexpr double nominalEvenCoefficient = 0.01;
    static constexpr double nominalOddCoefficient = 0.02;

    OnePoleSection bandLimit;
    OnePoleSection coupling;
    double headroom = nominalHeadroom;
    double evenCoefficient = nominalEvenCoefficient;
    double oddCoefficient = nominalOddCoefficient;

    void prepare (double sampleRate, const ChannelDNA& dna, bool invertEvenOrder) noexcept;
    void reset() noexcept;
    void copyStateFrom (const AmplifierBModel& other) noexcept;
    double process (double input) noexcept;
    /** A run of samples in place; the same results as calling process on each in turn. */
    void processRun (double* samples, std::size_t count) noexcept;

    DriverCurve curve() const noexcept { return { 1.15 * (oddCoefficient > 0.0 ? oddCoefficient : 0.0), evenCoefficient }; }
};

} // namespace zemdo::velkor
