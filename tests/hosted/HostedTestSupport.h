#pragma once

#include "tools/console/BundleHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace zemdo::velkor::testing
{

struct HostedPlugin
{
    const char* bundle;
    const char* name;
};

inline const HostedPlugin hostedChannel { VELKOR_CHANNEL_BUNDLE, "Velkor Channel" };
inline const HostedPlugin hostedBus { VELKOR_BUS_BUNDLE, "Velkor Bus" };
inline const HostedPlugin hostedChannelLv2 { VELKOR_CHANNEL_BUNDLE_LV2, "Velkor Channel" };
inline const HostedPlugin hostedBusLv2 { VELKOR_BUS_BUNDLE_LV2, "Velkor Bus" };

/** Both plug-ins in every format this system builds (Windows builds have no LV2 bundles). */
inline std::vector<HostedPlugin> hostedInEveryFormat()
{
    std::vector<HostedPlugin> plugins { hostedChannel, hostedBus };
    if (*hostedChannelLv2.bundle != '\0')
        plugins.insert (plugins.end(), { hostedChannelLv2, hostedBusLv2 });
    return plugins;
}

inline std::string hostedPluginName (const ::testing::TestParamInfo<HostedPlugin>& info)
{
    const auto lv2 = BundleHost::isLv2Bundle (juce::File (info.param.bundle));
    return std::string (juce::String (info.param.name).fromFirstOccurrenceOf (" ", false, false).toRawUTF8())
        + (lv2 ? "Lv2" : "");
}

/** An instance of one of the built bundles, through JUCE's VST3 hosting. */
inline std::unique_ptr<juce::AudioPluginInstance> loadHosted (const HostedPlugin& plugin, double sampleRate = 48000.0,
                                                              int blockSize = 512)
{
    BundleHost host;
    juce::String error;
    auto instance = host.load (juce::File (plugin.bundle), plugin.name, VELKOR_VENDOR, sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** Sets layout and precision and prepares; the latency is the one the plug-in announced within the preparation. */
template <typename Sample>
void prepareHostedAs (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& layout, double sampleRate,
                      int blockSize)
{
    ASSERT_TRUE (setMainLayout (instance, layout));
    instance.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                    : juce::AudioProcessor::singlePrecision);
    prepareHosted (instance, sampleRate, blockSize);
}

/** One host block of a longer buffer, processed in place. */
template <typename Sample>
void processHostedBlock (juce::AudioPluginInstance& instance, juce::AudioBuffer<Sample>& buffer, int start, int length)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<Sample> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
    instance.processBlock (block, midi);
}

/** Deletes a hosted editor once what the windowing system had to say about its window has been dispatched. JUCE's
    XEmbed hosting answers a window's configure events with messages that point at its embedding component;
    deleting the editor with one of them still queued leaves it pointing at freed memory. The window stays until the
    editor is gone, as in a host: the plug-in may still be drawing into its part of it. The wait is bounded: under
    Wine without a display the marker message never came. */
inline void closeHostedEditor (juce::AudioPluginInstance& instance, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    dispatchMessages (50);
    auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; }); // queued behind everything before it
    for (int round = 0; round < 200 && ! *reached; ++round)
        dispatchMessages (10);
    instance.editorBeingDeleted (editor.get());
    editor.reset();
    dispatchMessages (100);
}

} // namespace zemdo::velkor::testing
