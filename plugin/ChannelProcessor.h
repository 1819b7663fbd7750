#pragma once

#include "plugin/ConsoleProcessor.h"

#include <atomic>
#include <cstdint>

namespace zemdo::velkor
{

/** Seed mix of the channel plug-in (32-bit, wrapping). */
std::uint32_t seedHashChannel (std::uint32_t x) noexcept;

/** Takes the next seed from a channel seed counter: 0 gives 1, everything else goes through seedHashChannel. */
std::uint32_t drawChannelSeed (std::atomic<std::uint32_t>& counter) noexcept;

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
