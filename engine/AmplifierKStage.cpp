#include "engine/AmplifierKStage.h"

#include "engine/ImplicitStageSolver.h"

namespace zemdo::velkor
{

double AmplifierKCurve::value (double t) const noexcept
{
    const double t2 = t * t;
    return 2.0 * oddCoefficient * t2 * t / (1.0 + t2) - 1.5 * evenCoefficient * t2 / (1.0 + t2 / 2.0);
}

double AmplifierKCurve::slope (double t) const noexcept
{
    const double t2 = t * t;
    const double onePlus = 1.0 + t2;
    const double half = 1.0 + t2 / 2.0;
    return 2.0 * oddCoefficient * t2 * (t2 + 3.0) / (onePlus * onePlus) - 3.0 * evenCoefficient * t / (half * half);
}

double detail::amplifierKFeedbackStage (double input, double headroom, double oddCoefficient, double evenCoefficient) noexcept
{
    return solveImplicitFeedbackStage (input, headroom, AmplifierKCurve { oddCoefficient, evenCoefficient });
}

} // namespace zemdo::velkor
