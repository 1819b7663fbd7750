#pragma once

#include "plugin/ConsoleProcessor.h"

#include <atomic>
#include <cstdint>

namespace zemdo::velkor
{

/** "Velkor Channel": the channel strip's current driver, run oversampled on every track that feeds the console. */
class ChannelProcessor final : public ConsoleProcessor
{
public:
    static constexpr std::uint32_t highestLogicalId = 64;

    ChannelProcessor();

    const juce::String getName() const override { return "Velkor Channel"; }
    juce::AudioProcessorEditor* createEditor() override;

    /** AUTO ASSIGN: takes the lowest channel number free on this console. */
    std::uint32_t autoAssignLogicalId();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelProcessor)
};

} // namespace zemdo::velkor
