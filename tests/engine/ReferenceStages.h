// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The straightforward implementation of the stage curves and the implicit-stage solver, exactly as their
// formulas read: every curve value and slope computed separately, with sinh and cosh. The engine's faster
// forms must agree with these to within 1e-9 in the models' units.

#include "engine/AmplifierBModel.h"
#include "engine/AmplifierCModel.h"
#include "engine/AmplifierKStage.h"
#include "engine/GroupElectronicsModel.h"
#include "engine/MainOutputModel.h"
#include "engine/NumericHelpers.h"

#include <algorithm>
#include <cmath>

namespace zemdo::velkor::reference
{

struct DriverCurve
{
    double h, e;
    static constexpr double k = 100.0 / 7.0;
    double value (double t) const
    {
        return h * (std::sinh (k * t) - k * t) / std::sinh (k) - e * t * t / (1.0 + t * t);
    }
    double slope (double t) const
    {
        return h * k * (std::cosh (k * t) - 1.0) / std::sinh (k) - 2.0 * e * t / ((1.0 + t * t) * (1.0 + t * t));
    }
};

struct ReceiverCurve
{
    double c, e;
    double value (double t) const
    {
        return c * t * t * t / (1.0 + t * t / 2.0) - e * t * t / std::sqrt (1.0 + t * t * t * t);
    }
    double slope (double t) const
    {
        return c * t * t * (3.0 + t * t / 2.0) / std::pow (1.0 + t * t / 2.0, 2.0)
            - 2.0 * e * t / std::pow (1.0 + t * t * t * t, 1.5);
    }
};

struct AmplifierKCurve
{
    double a, b;
    double value (double t) const
    {
        return 2.0 * a * t * t * t / (1.0 + t * t) - 1.5 * b * t * t / (1.0 + t * t / 2.0);
    }
    double slope (double t) const
    {
        return 2.0 * a * t * t * (t * t + 3.0) / std::pow (1.0 + t * t, 2.0)
            - 3.0 * b * t / std::pow (1.0 + t * t / 2.0, 2.0);
    }
};

struct OutputCurve
{
    double c1 = 0.029899999999999996, c2 = 0.018384776310850236;
    double value (double t) const
    {
        return c1 * t * (std::sqrt (1.0 + 3.0 * t * t) - 1.0) + c2 * t * t / std::sqrt (1.0 + t * t);
    }
    double slope (double t) const
    {
        return c1 * (std::sqrt (1.0 + 3.0 * t * t) - 1.0 + 3.0 * t * t / std::sqrt (1.0 + 3.0 * t * t))
            + c2 * t * (t * t + 2.0) / std::pow (1.0 + t * t, 1.5);
    }
};

/** The solver step by step as written: H = max(headroom, 1), clean, clamp, at most six damped Newton steps that
    stop when a step leaves y unchanged, non-finite result 0. */
template <typename Curve>
double solve (double input, double headroom, const Curve& curve, int* steps = nullptr)
{
    const double h = std::max (headroom, 1.0);
    const double v = std::isfinite (input) ? std::clamp (input, -64.0, 64.0) : 0.0;
    const double lo = -1.5 * h, hi = 1.5 * h;
    double y = std::clamp (v, lo, hi);
    int taken = 0;
    for (int step = 0; step < 6; ++step)
    {
        ++taken;
        const double t = y / h;
        const double r = curve.value (t) * h + y - v;
        const double s = std::max (1.0 + curve.slope (t), 0.25);
        double next = y - r / s;
        next = next < lo ? lo : (next > hi ? hi : next);
        if (next == y)
            break;
        y = next;
    }
    if (steps != nullptr)
        *steps = taken;
    return std::isfinite (y) ? y : 0.0;
}

inline DriverCurve driverCurveOf (const AmplifierBModel& m)
{
    return { 1.15 * std::max (m.oddCoefficient, 0.0), m.evenCoefficient };
}
inline ReceiverCurve receiverCurveOf (const AmplifierCModel& m)
{
    return { 1.15 * std::max (m.oddCoefficient, 0.0) * 1.5, m.evenCoefficient };
}
inline AmplifierKCurve amplifierKCurve()
{
    return { 0.020699999999999996, 0.011 };
}

/** Whole models processed the straightforward way, from the filter sections of a prepared model. */
inline double process (AmplifierBModel& m, double x)
{
    return m.coupling.process (solve (m.bandLimit.process (x), m.headroom, driverCurveOf (m)));
}
inline double process (AmplifierCModel& m, double x)
{
    return m.coupling.process (solve (m.bandLimit.process (x), m.headroom, receiverCurveOf (m)));
}
inline double process (GroupElectronicsModel& m, double x)
{
    const double s = solve (x, m.feedbackHeadroom, amplifierKCurve());
    return m.coupling.process (m.highCut.process (m.lowCut.process (s)));
}
inline double process (MainOutputModel& m, double x)
{
    const double s = solve (x, 15.5, amplifierKCurve());
    const double b = m.highCut.process (m.lowCut.process (s));
    return m.outputBandLimit.process (m.outputCoupling.process (solve (b, m.outputHeadroom, OutputCurve {})));
}

} // namespace zemdo::velkor::reference
