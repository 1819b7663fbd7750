#pragma once

#include "engine/BiquadSection.h"
#include "engine/OnePoleSection.h"

#include <cstddef>

namespace zemdo::velkor
{

/** A group bus's electronics after the receiver: amplifier K, 25 Hz and 25 kHz Butterworth sections and a
    2.2 Hz coupling. The re-drive onto the next bus is a separate current driver in the engine's group path. */
struct GroupElectronicsModel
{
    static constexpr double lowCutHz = 25.0;
    static constexpr double highCutHz = 25000.0;
    static constexpr double couplingHz = 2.2;

    BiquadSection lowCut;
    BiquadSection highCut;
    OnePoleSection coupling;
    double feedbackHeadroom = 15.5;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void copyStateFrom (const GroupElectronicsModel& other) noexcept;
    double process (double input) noexcept;
};

} // namespace zemdo::velkor
