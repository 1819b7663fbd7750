#pragma once

#include "tools/BundleHost.h"
#include "tools/RenderOptions.h"

#include <map>
#include <memory>
#include <vector>

namespace zemdo::velkor
{

/** The console a render builds from the loaded bundles: one channel instance per track; group bus instances
    (role "Group Bus") summing their tracks; and the main bus instance summing the rest. Tracks that skip the
    groups are delayed by the groups' latency so that everything meets the main bus in line. */
class ConsoleGraph
{
public:
    /** Loads and prepares every instance with the run's settings, then lets silence through them so the
        parameter ramps are over before the audio starts. */
    bool build (BundleHost& host, const RenderOptions& options, const std::vector<int>& trackChannels, int outputChannels,
                double sampleRate, juce::String& error);

    /** Processes one block: track buffers in (processed in place by their channels), the main bus output out. */
    template <typename Sample>
    void process (std::vector<juce::AudioBuffer<Sample>>& tracks, juce::AudioBuffer<Sample>& output, int numSamples);

    /** Moves every instance's parameters along slow, fixed curves of the render time (the soak's automation). */
    void automate (double seconds);

    /** Samples from a track's input to the main bus output. */
    int getLatency() const noexcept { return channelLatency + groupLatency + mainLatency; }
    int getChannelCount() const noexcept { return static_cast<int> (channels.size()); }
    int getGroupCount() const noexcept { return static_cast<int> (groups.size()); }

    void release();

private:
    template <typename Sample>
    struct Scratch
    {
        std::map<int, juce::AudioBuffer<Sample>> groupSums;
        juce::AudioBuffer<Sample> delayLine; // direct tracks, waiting for the groups' latency
        int delayPosition = 0;
    };

    template <typename Sample>
    Scratch<Sample>& scratch();

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> channels;
    std::map<int, std::unique_ptr<juce::AudioPluginInstance>> groups;
    std::unique_ptr<juce::AudioPluginInstance> main;
    std::vector<int> groupOfTrack;
    int outputChannels = 2;
    int blockSize = 512;
    int channelLatency = 0, groupLatency = 0, mainLatency = 0;
    Scratch<float> floatScratch;
    Scratch<double> doubleScratch;
};

} // namespace zemdo::velkor
