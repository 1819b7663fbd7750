// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in framework's entry: the one function its VST3 wrapper calls to make an instance. Kept apart from
// the processor so that tools and tests can build the processor without a wrapper.

#include "plugin/BusProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new zemdo::velkor::BusProcessor();
}
