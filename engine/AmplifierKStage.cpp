/*
 * Binds the amplifier K curve to the implicit feedback solver, building the curve from the two
 * coefficients on every call.
 */
#include "engine/AmplifierKStage.h"

namespace zemdo::velkor
{

double detail::amplifierKFeedbackStage (double input, double headroom, double oddCoefficient,
                                        double evenCoefficient) noexcept
{
    return solveImplicitFeedbackStage (input, headroom, AmplifierKCurve { oddCoefficient, evenCoefficient });
}

} // namespace zemdo::velkor
