#pragma once

#include "plugin/ParameterTable.h"
#include "tools/BundleHost.h"
#include "tools/RenderOptions.h"
#include "tools/WorkerPool.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zemdo::velkor
{

/** The plug-ins' settings as the texts their parameters read: "-18 dBFS", "Group Bus". */
juce::String operatingLevelText (int operatingLevelDb);
juce::String roleText (bool group);

/** The console a render builds from the loaded bundles: one channel instance per track; group bus instances
    (role "Group Bus") summing their tracks; and the main bus instance summing the rest. Tracks that skip the
    groups are delayed by the groups' latency so that everything meets the main bus in line. */
class ConsoleGraph
{
public:
    /** Loads and prepares every instance with the run's settings, then lets silence through them so the
        parameter ramps are over before the audio starts. */
    bool build (BundleHost& host, const RenderOptions& options, const std::vector<int>& trackChannels,
                int outputChannels, double sampleRate, juce::String& error);

    /** Processes one block: fillTrack (t) fills tracks[t], which its channel then processes in place, the tracks
        in parallel on the pool; then the sums, the group buses in parallel, and the main bus into output. Every
        sum adds its tracks in track order, so the result does not depend on the number of threads. */
    template <typename Sample>
    void process (WorkerPool& pool, std::vector<juce::AudioBuffer<Sample>>& tracks, juce::AudioBuffer<Sample>& output,
                  int numSamples, const std::function<void (int)>& fillTrack);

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
        std::vector<juce::AudioBuffer<Sample>> groupSums; // in the order of groupBuses
        juce::AudioBuffer<Sample> delayLine;              // direct tracks, waiting for the groups' latency
        int delayPosition = 0;
    };

    template <typename Sample>
    Scratch<Sample>& scratch();

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> channels;
    std::map<int, std::unique_ptr<juce::AudioPluginInstance>> groups;
    std::vector<juce::AudioPluginInstance*> groupBuses; // the groups in number order
    std::unique_ptr<juce::AudioPluginInstance> main;
    std::vector<int> sumOfTrack; // per track: its group's index in groupBuses, or -1
    int outputChannels = 2;
    int blockSize = 512;
    int channelLatency = 0, groupLatency = 0, mainLatency = 0;
    Scratch<float> floatScratch;
    Scratch<double> doubleScratch;
};

} // namespace zemdo::velkor
