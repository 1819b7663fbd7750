/*
 * Makes the bus processor from fixed traits handed to the shared console processor, and gives it
 * the bus editor.
 */
#include "plugin/BusProcessor.h"

#include "plugin/BusEditor.h"
#include "plugin/CommonParameters.h"

namespace zemdo::velkor
{

namespace
{
    // Process-wide, separate from the channel plug-in's counter.
    std::atomic<std::uint32_t> nextBusSeed { 0x0057B001u };

    // In order: the name "VelkorBusState", the bus parameter table, logical ids up to 32, a seed
    // drawn from the bus's own atomic counter, the bus engine path, and the fixed tolerance
    // amount.
    const ConsoleProcessorTraits busTraits { "VelkorBusState",
                                             parameters::bus,
                                             BusProcessor::highestLogicalId,
                                             [] { return drawSeed (nextBusSeed, seedHashBus); },
                                             ConsoleProcessorTraits::EnginePath::bus,
                                             BusProcessor::dnaAmount };
} // namespace

BusProcessor::BusProcessor() : ConsoleProcessor (busTraits) {}

juce::AudioProcessorEditor* BusProcessor::createEditor()
{
    return new BusEditor (*this);
}

} // namespace zemdo::velkor
