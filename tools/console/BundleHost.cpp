#include "tools/console/BundleHost.h"

#include <cmath>

namespace zemdo::velkor
{

bool BundleHost::findPlugin (const juce::File& bundle, const juce::String& pluginName, const juce::String& vendor,
                             juce::PluginDescription& description, juce::String& error)
{
    // Describing an LV2 bundle reads every LV2 bundle on the system, so it is done once per host. A VST3 bundle is
    // described on every load, as it always was: JUCE describes it through a short-lived instance, which draws a
    // tolerance seed, and the seeds of a render's instances must stay what they were.
    if (! isLv2Bundle (bundle))
        return describe (bundle, pluginName, vendor, description, error);
    const auto key = bundle.getFullPathName() + "\n" + pluginName + "\n" + vendor;
    if (const auto known = described.find (key); known != described.end())
    {
        description = known->second;
        return true;
    }
    if (! describe (bundle, pluginName, vendor, description, error))
        return false;
    described.emplace (key, description);
    return true;
}

bool BundleHost::describe (const juce::File& bundle, const juce::String& pluginName, const juce::String& vendor,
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
        for (const auto& uri : lv2->searchPathsForPlugins (
                 juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false))
            lv2->findAllTypesForFile (found, uri);
    }
    else
    {
        vst3.findAllTypesForFile (found, vst3ModulePath (bundle));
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

void dispatchMessages (int milliseconds)
{
    if (auto* messageManager = juce::MessageManager::getInstance())
        messageManager->runDispatchLoopUntil (milliseconds);
}

void prepareHosted (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    instance.prepareToPlay (sampleRate, blockSize);

    // An LV2 plug-in reports its latency through an output port that JUCE's host reads after each run: an empty
    // block delivers it without playing any audio. A VST3 plug-in has announced it by now.
    if (instance.getPluginDescription().pluginFormatName == "LV2")
    {
        juce::MidiBuffer midi;
        const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        if (instance.isUsingDoublePrecision())
        {
            juce::AudioBuffer<double> empty (channels, 0);
            instance.processBlock (empty, midi);
        }
        else
        {
            juce::AudioBuffer<float> empty (channels, 0);
            instance.processBlock (empty, midi);
        }
    }
}

bool setMainLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return instance.setBusesLayout (layout);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (128) == name)
            return parameter;
    return nullptr;
}

juce::AudioProcessorParameter* findParameterById (juce::AudioPluginInstance& instance, const juce::String& id)
{
    // JUCE's VST3 wrapper numbers a parameter by its ID's hash, with the top bit cleared (some hosts take the
    // number as signed); LV2 names it by the plug-in's URI, a colon and the ID.
    const auto vst3Number = juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
        {
            const auto hostId = hosted->getParameterID();
            if (hostId == vst3Number || hostId.endsWith (":" + id))
                return parameter;
        }
    return nullptr;
}

bool setParameterFromText (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& text,
                           juce::String& error)
{
    auto* parameter = findParameterById (instance, id);
    if (parameter == nullptr)
    {
        error = instance.getName() + " has no parameter \"" + id + "\"";
        return false;
    }
    const auto value = parameter->getValueForText (text);
    // A text the parameter cannot read comes back as some value too: it must read back as what was asked for (a
    // choice to the letter, a number to its displayed precision).
    const auto readBack = std::isfinite (value) ? parameter->getText (value, 64).trim() : juce::String();
    const auto number = text.trim().upToFirstOccurrenceOf (" ", false, false); // "6" or "6 dB"
    const auto asked = number.getDoubleValue();
    const bool understood = parameter->isDiscrete()
        ? readBack == text.trim()
        : number.isNotEmpty() && number.containsOnly ("0123456789.-+eE") && readBack.isNotEmpty()
            && std::abs (readBack.getDoubleValue() - asked) <= 0.01 * juce::jmax (1.0, std::abs (asked));
    if (! understood)
    {
        error = instance.getName() + "'s \"" + id + "\" does not take \"" + text + "\"";
        return false;
    }
    parameter->setValueNotifyingHost (value);
    return true;
}

} // namespace zemdo::velkor
