#pragma once

#include "engine/ImplicitStageSolver.h"
#include "engine/SectionChainRun.h"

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

template <typename Model>
void processBandLimitedStageRun (Model& model, double* samples, std::size_t count) noexcept
{
    processSectionChains (count, sectionChain (samples, model.bandLimit));
    solveImplicitFeedbackStageRun (samples, count, model.headroom, model.curve());
    processSectionChains (count, sectionChain (samples, model.coupling));
}

/** Left and right models over their runs at once: the same results as processBandLimitedStageRun on each. */
template <typename Model>
void processBandLimitedStageRunPair (Model& left, double* leftSamples, Model& right, double* rightSamples,
                                     std::size_t count) noexcept
{
    processSectionChains (count, sectionChain (leftSamples, left.bandLimit),
                          sectionChain (rightSamples, right.bandLimit));
    solveImplicitFeedbackStageRun (leftSamples, count, left.headroom, left.curve());
    solveImplicitFeedbackStageRun (rightSamples, count, right.headroom, right.curve());
    processSectionChains (count, sectionChain (leftSamples, left.coupling),
                          sectionChain (rightSamples, right.coupling));
}

} // namespace zemdo::velkor::detail
