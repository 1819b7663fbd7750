#pragma once

#include "plugin/ConsoleProcessor.h"

#include <atomic>
#include <cstdint>

namespace zemdo::velkor
{

/** "Velkor Bus": the current receiver at the head of a group or main bus, followed by the group electronics
    with their re-drive or by the main output stage, run oversampled on the host's summed signal. */
class BusProcessor final : public ConsoleProcessor
{
public:
    /** The bus has no tolerance-amount control: every bus carries the same moderate spread. */
    static constexpr double dnaAmount = 0.35;

    static constexpr std::uint32_t highestLogicalId = 32;

    BusProcessor();

    const juce::String getName() const override { return "Velkor Bus"; }
    juce::AudioProcessorEditor* createEditor() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusProcessor)
};

} // namespace zemdo::velkor
