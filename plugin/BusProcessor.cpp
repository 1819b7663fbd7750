#include "plugin/BusProcessor.h"

#include "plugin/BusEditor.h"
#include "plugin/CommonParameters.h"

namespace zemdo::velkor
{

namespace
{
    // Process-wide, separate from the channel plug-in's counter.
    std::atomic<std::uint32_t> nextBusSeed { 0x0057B001u };

    const ConsoleProcessorTraits busTraits { "VelkorBusState", parameters::bus.data(), parameters::bus.size(),
                                             BusProcessor::highestLogicalId,
                                             [] { return drawBusSeed (nextBusSeed); },
                                             ConsoleProcessorTraits::EnginePath::bus, BusProcessor::dnaAmount };
} // namespace

std::uint32_t seedHashBus (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    return x;
}

std::uint32_t drawBusSeed (std::atomic<std::uint32_t>& counter) noexcept
{
    const std::uint32_t x = counter.fetch_add (0x9E3779B9u);
    return x == 0 ? 1u : seedHashBus (x);
}

BusProcessor::BusProcessor() : ConsoleProcessor (busTraits) {}

juce::AudioProcessorEditor* BusProcessor::createEditor()
{
    return new BusEditor (*this);
}

} // namespace zemdo::velkor
