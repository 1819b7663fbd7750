#pragma once

#include "plugin/ParameterTable.h"
#include "tools/console/BundleHost.h"
#include "tools/console/WorkerPool.h"
#include "tools/session/RenderOptions.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zemdo::velkor
{

/** A track's fader and pan as the gains its channel's output adds into the left and right (or only) sum.
    Mono tracks pan at constant power with 0 dB in the centre; stereo tracks pan as a balance. */
std::array<double, 2> faderGainsFor (const TrackSettings& track, int trackChannels, int outputChannels);

/** The plug-ins' settings as the texts their parameters read: "-18 dBFS", "Group Bus". */
juce::String operatingLevelText (int operatingLevelDb);
juce::String roleText (bool group);

/** The console a render builds from the loaded bundles: one channel instance per track (but a muted one); group bus instances
    (role "Group Bus") summing their tracks; and the main bus instance summing the rest. Tracks that skip the
    groups are delayed by the groups' latency so that everything meets the main bus in line. */
class ConsoleGraph
{
public:
    /** Loads and prepares every instance with the run's settings, then lets silence through them so the
        parameter ramps are over before the audio starts. */
    bool build (BundleHost& host, const RenderOptions& options, const std::vector<int>& trackChannels,
                int outputChannels, double sampleRate, juce::String& error);

    /** Takes one block of numSamples (0: none, to drain the blocks in flight) and hands back the block that
        came out of the main bus, two blocks behind, in output; returns its length (0 while the first blocks are
        on their way). fillTrack (t) fills tracks[t], which its channel then processes in place. The channels
        of this block, the group buses of the one before and the main bus of the one before that run together
        on the pool. Every sum adds its tracks in track order and each instance sees its blocks in order, so
        the result does not depend on the number of threads. */
    template <typename Sample>
    int advance (WorkerPool& pool, std::vector<juce::AudioBuffer<Sample>>& tracks, juce::AudioBuffer<Sample>& output,
                 int numSamples, const std::function<void (int)>& fillTrack);

    /** Whether blocks taken by advance have not come out yet. */
    bool hasBlocksInFlight() const noexcept;

    /** Moves every instance's parameters along slow, fixed curves of the render time (the soak's automation). */
    void automate (double seconds);

    /** Samples from a track's input to the main bus output. */
    int getLatency() const noexcept { return channelLatency + groupLatency + mainLatency; }
    /** Channel instances: one per track that is not muted. */
    int getChannelCount() const noexcept
    {
        return static_cast<int> (
            std::count_if (channels.begin(), channels.end(), [] (const auto& c) { return c != nullptr; }));
    }
    int getGroupCount() const noexcept { return static_cast<int> (groups.size()); }

    /** The loudest sample each strip's plug-in has put out so far (linear, 1.0 = full scale): per track (0 for a
        muted one), per group bus in number order, and the main bus. What the editors' meter bridge shows, for the
        summary. */
    struct StripPeaks
    {
        std::vector<double> tracks;
        std::vector<double> groups;
        double main = 0.0;
    };
    const StripPeaks& getStripPeaks() const noexcept { return peaks; }

    void release();

private:
    template <typename Sample>
    struct Scratch
    {
        std::vector<juce::AudioBuffer<Sample>> groupSums; // in the order of groupBuses
        juce::AudioBuffer<Sample> delayLine;              // direct tracks, waiting for the groups' latency
        int delayPosition = 0;
        // The sums of the two blocks in flight: mixes[older] is the older one (its main bus runs next),
        // the other waits for its group buses. samples says how long each is (0: empty).
        std::array<juce::AudioBuffer<Sample>, 2> mixes;
        std::array<int, 2> samples {};
        int older = 0;
    };

    template <typename Sample>
    Scratch<Sample>& scratch();

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> channels; // per track; none for a muted one
    std::map<int, std::unique_ptr<juce::AudioPluginInstance>> groups;
    std::vector<juce::AudioPluginInstance*> groupBuses; // the groups in number order
    std::unique_ptr<juce::AudioPluginInstance> main;
    std::vector<int> sumOfTrack;                   // per track: its group's index in groupBuses, or -1
    std::vector<std::array<double, 2>> faderGains; // per track: its gains into the sum, left and right
    int outputChannels = 2;
    int blockSize = 512;
    int channelLatency = 0, groupLatency = 0, mainLatency = 0;
    StripPeaks peaks; // each entry written only by the worker running that strip
    Scratch<float> floatScratch;
    Scratch<double> doubleScratch;
};

} // namespace zemdo::velkor
