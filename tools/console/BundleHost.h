#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>

namespace zemdo::velkor
{

/** Finds the plug-in class of a VST3 or LV2 bundle by name and vendor and creates an instance of it through
    JUCE's VST3 or LV2 hosting, exactly as a DAW would. The format follows the bundle's name (".vst3" or ".lv2").
    Call on the message thread. */
class BundleHost
{
public:
    static bool isLv2Bundle (const juce::File& bundle) { return bundle.hasFileExtension ("lv2"); }

    /** The description of the class named pluginName by vendor in the bundle, or an error text. */
    bool findPlugin (const juce::File& bundle, const juce::String& pluginName, const juce::String& vendor,
                     juce::PluginDescription& description, juce::String& error);

    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description,
                                                               double sampleRate, int blockSize, juce::String& error);

    /** Both steps at once; nullptr with an error text when the bundle is missing or refuses to load. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, const juce::String& pluginName,
                                                     const juce::String& vendor, double sampleRate, int blockSize,
                                                     juce::String& error);

private:
    bool describe (const juce::File& bundle, const juce::String& pluginName, const juce::String& vendor,
                   juce::PluginDescription& description, juce::String& error);
    juce::AudioPluginFormat& formatFor (const juce::PluginDescription& description);

    std::map<juce::String, juce::PluginDescription> described; // LV2, by bundle path, name and vendor

    juce::VST3PluginFormat vst3;
    std::unique_ptr<juce::LV2PluginFormat> lv2; // made on first use: it reads every LV2 bundle on the system
};

/** What JUCE's VST3 hosting is given to load a bundle on this system (BundleHostPosix.cpp, BundleHostWindows.cpp). */
juce::String vst3ModulePath (const juce::File& bundle);

/** Prepares a hosted instance so that the latency it reports has arrived: a VST3 plug-in announces it within the
    activation; an LV2 plug-in's latency port is read after a run (an empty block is run). */
void prepareHosted (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);

/** Runs the message loop for a while, so asynchronous notifications between host and plug-in arrive. */
void dispatchMessages (int milliseconds);

/** Sets the main input and output of a hosted instance to the same mono or stereo set. */
bool setMainLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& set);

/** A parameter of a hosted instance found by its name (through VST3 the host sees numeric parameter IDs). */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);

/** A parameter of a hosted instance found by the ID the plug-in declares ("drive"), whichever format carries it:
    through VST3 the host sees the number JUCE's wrapper derives from that ID, through LV2 a URI ending in it. */
juce::AudioProcessorParameter* findParameterById (juce::AudioPluginInstance& instance, const juce::String& id);

/** Sets a parameter from a text as its own plug-in reads text ("6" dB, "-18 dBFS", "Group Bus"), so a renamed or
    rescaled parameter cannot silently get a wrong value. False, with a message, when the instance has no such
    parameter or does not understand the text. */
bool setParameterFromText (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& text,
                           juce::String& error);

} // namespace zemdo::velkor
