/*
 * Makes the channel processor from fixed traits handed to the shared console processor, gives it
 * the channel editor, and forwards AUTO ASSIGN to the console membership.
 */
#include "plugin/ChannelProcessor.h"

#include "plugin/ChannelEditor.h"
#include "plugin/CommonParameters.h"

namespace zemdo::velkor
{

namespace
{
    // Process-wide: instances created one after another, on any thread, draw different seeds.
    std::atomic<std::uint32_t> nextDnaSeed { 0x00570001u };

    // In the same order as the bus's traits: logical ids up to 64, the channel's own seed counter
    // and engine path, and 0.0 in the place where the bus gives its fixed tolerance amount.
    const ConsoleProcessorTraits channelTraits { "VelkorChannelState",
                                                 parameters::channel,
                                                 ChannelProcessor::highestLogicalId,
                                                 [] { return drawSeed (nextDnaSeed, seedHashChannel); },
                                                 ConsoleProcessorTraits::EnginePath::channel,
                                                 0.0 };
} // namespace

ChannelProcessor::ChannelProcessor() : ConsoleProcessor (channelTraits) {}

juce::AudioProcessorEditor* ChannelProcessor::createEditor()
{
    return new ChannelEditor (*this);
}

std::uint32_t ChannelProcessor::autoAssignLogicalId()
{
    // Returns whatever number the membership took for the channel role.
    return getMembership().autoAssign (InstanceRole::channel);
}

} // namespace zemdo::velkor
