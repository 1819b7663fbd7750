/*
 * Finds a plug-in by name and vendor inside a VST3 or LV2 bundle and creates an instance of it
 * through JUCE's hosting formats. load chains findPlugin, which scans the bundle with the right
 * format, and createInstance, which uses formatFor to route the description back to that format.
 * The LV2 format object is created lazily the first time either path needs it and is then reused.
 * The free helpers prepare an instance while pumping the message loop, set a single-bus layout,
 * and look up a parameter by name.
 */
#include "tools/BundleHost.h"

namespace zemdo::velkor
{

// Returns the first scanned description whose name and manufacturer both equal the requested
// strings exactly. Otherwise it sets error and returns false.
bool BundleHost::findPlugin (const juce::File& bundle, const juce::String& pluginName, const juce::String& vendor,
                             juce::PluginDescription& description, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "bundle not found: " + bundle.getFullPathName();
        return false;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    if (isLv2Bundle (bundle))
    {
        // LV2 plug-ins are found by URI among the bundles of a search path: the bundle's folder.
        if (lv2 == nullptr)
            lv2 = std::make_unique<juce::LV2PluginFormat>();
        // Every LV2 bundle in the parent folder is listed and expanded, so plug-ins from sibling
        // bundles can appear in found; the name and vendor match picks the right one.
        for (const auto& uri : lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false))
            lv2->findAllTypesForFile (found, uri);
    }
    else
    {
        // VST3 scans the bundle path itself for every plug-in type it contains.
        vst3.findAllTypesForFile (found, bundle.getFullPathName());
    }

    for (auto* candidate : found)
    {
        if (candidate->name == pluginName && candidate->manufacturerName == vendor)
        {
            description = *candidate;
            return true;
        }
    }

    error = "no plug-in \"" + pluginName + "\" by \"" + vendor + "\" in " + bundle.getFullPathName();
    return false;
}

std::unique_ptr<juce::AudioPluginInstance> BundleHost::createInstance (const juce::PluginDescription& description,
                                                                       double sampleRate, int blockSize,
                                                                       juce::String& error)
{
    auto instance = formatFor (description).createInstanceFromDescription (description, sampleRate, blockSize, error);
    // Covers a failure where the format left error empty, so the caller always gets a message with
    // a null result.
    if (instance == nullptr && error.isEmpty())
        error = "the bundle refused to create \"" + description.name + "\"";
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> BundleHost::load (const juce::File& bundle, const juce::String& pluginName,
                                                             const juce::String& vendor, double sampleRate,
                                                             int blockSize, juce::String& error)
{
    juce::PluginDescription description;
    if (! findPlugin (bundle, pluginName, vendor, description, error))
        return nullptr;
    return createInstance (description, sampleRate, blockSize, error);
}

// A description whose format name is "LV2" goes to the LV2 format; any other name goes to VST3.
juce::AudioPluginFormat& BundleHost::formatFor (const juce::PluginDescription& description)
{
    if (description.pluginFormatName == "LV2")
    {
        if (lv2 == nullptr)
            lv2 = std::make_unique<juce::LV2PluginFormat>();
        return *lv2;
    }
    return vst3;
}

// Runs the message loop for the given time if a MessageManager exists; otherwise it does nothing.
void dispatchMessages (int milliseconds)
{
    if (auto* messageManager = juce::MessageManager::getInstance())
        messageManager->runDispatchLoopUntil (milliseconds);
}

void prepareHosted (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    instance.prepareToPlay (sampleRate, blockSize);

    // The plug-in's latency change reaches the host asynchronously; wait a little for it, but not forever
    // (at the highest rates the latency stays 0 and nothing arrives).
    const int before = instance.getLatencySamples();
    // Polls in 10 ms steps for at most 200 ms, stopping as soon as the reported latency changes.
    // With the final dispatch, the total wait is between 10 and 210 ms.
    for (int waited = 0; waited < 200 && instance.getLatencySamples() == before; waited += 10)
        dispatchMessages (10);
    dispatchMessages (10);
}

// Requests exactly one input bus and one output bus with the same channel set, and returns whether
// the instance accepted them.
bool setMainLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return instance.setBusesLayout (layout);
}

// Compares the name truncated to 128 characters and returns the first match, or nullptr if none
// matches.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (128) == name)
            return parameter;
    return nullptr;
}

} // namespace zemdo::velkor
