#pragma once

#include "engine/ImplicitStageSolver.h"

#include <cstddef>

namespace zemdo::velkor::detail
{

// The current driver and the current receiver share one shape: a band-limiting low-pass, an implicit stage with
// the model's own curve and headroom, and a coupling high-pass. These do that shape's work for either model.

template <typename Model>
void resetBandLimitedStage (Model& model) noexcept
{
    model.bandLimit.reset();
    model.coupling.reset();
}

template <typename Model>
void copyBandLimitedStageState (Model& model, const Model& other) noexcept
{
    model.bandLimit.copyStateFrom (other.bandLimit);
    model.coupling.copyStateFrom (other.coupling);
}

template <typename Model>
double processBandLimitedStage (Model& model, double input) noexcept
{
    const double limited = model.bandLimit.process (input);
    return model.coupling.process (solveImplicitFeedbackStage (limited, model.headroom, model.curve()));
}

} // namespace zemdo::velkor::detail
