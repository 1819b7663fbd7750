#include "plugin/ChannelProcessor.h"

#include "plugin/ChannelEditor.h"
#include "plugin/CommonParameters.h"

namespace zemdo::velkor
{

namespace
{
    // Process-wide: instances created one after another, on any thread, draw different seeds.
    std::atomic<std::uint32_t> nextDnaSeed { 0x00570001u };

    const ConsoleProcessorTraits channelTraits { "VelkorChannelState", parameters::channel.data(), parameters::channel.size(),
                                                 ChannelProcessor::highestLogicalId,
                                                 [] { return drawChannelSeed (nextDnaSeed); },
                                                 ConsoleProcessorTraits::EnginePath::channel, 0.0 };
} // namespace

std::uint32_t seedHashChannel (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

std::uint32_t drawChannelSeed (std::atomic<std::uint32_t>& counter) noexcept
{
    const std::uint32_t x = counter.fetch_add (0x9E3779B9u);
    return x == 0 ? 1u : seedHashChannel (x);
}

ChannelProcessor::ChannelProcessor() : ConsoleProcessor (channelTraits) {}

juce::AudioProcessorEditor* ChannelProcessor::createEditor()
{
    return new ChannelEditor (*this);
}

std::uint32_t ChannelProcessor::autoAssignLogicalId()
{
    return getMembership().autoAssign (InstanceRole::channel);
}

} // namespace zemdo::velkor
