// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a host's state blob, into both processors. Whatever arrives, nothing may crash or leak,
// and each instance must still write a document that its own checks accept, with sane membership and seed.

#include "plugin/BusProcessor.h"
#include "plugin/ChannelProcessor.h"
#include "plugin/PluginState.h"

#include <cstdlib>
#include <memory>

namespace
{
using namespace zemdo::velkor;

struct Instances
{
    juce::ScopedJuceInitialiser_GUI juce;
    ChannelProcessor channel;
    BusProcessor bus;
};

Instances* instances = nullptr;

template <typename Processor>
void check (Processor& processor, PluginState::ParameterRows rows)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto tree = PluginState::unwrapStateBlob (saved.getData(), static_cast<int> (saved.getSize()));
    if (! tree.has_value() || ! PluginState::validateStateTree (*tree, processor.getParameters(), rows).accepted)
        std::abort();

    const auto logicalId = processor.getMembership().getLogicalId();
    const auto consoleId = processor.getConsoleId();
    if (processor.getDnaSeed() == 0 || logicalId < 1 || logicalId > Processor::highestLogicalId || consoleId.isEmpty()
        || consoleId.length() > 16 || consoleId != consoleId.trim())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    instances = new Instances(); // lives for the whole run; the processors are expensive to build per input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<int> (size < 1u << 20 ? size : 1u << 20);
    instances->channel.setStateInformation (data, length);
    instances->bus.setStateInformation (data, length);
    check (instances->channel, parameters::channel);
    check (instances->bus, parameters::bus);
    return 0;
}
