/*
 * Builds and runs a small mixing console out of hosted plug-in instances: a channel per track, one
 * group bus per distinct nonzero group number, and a main bus. build must come first. It loads and
 * configures every instance by parameter text, prepares it, pre-rolls silence through it, reads
 * latencies, and sizes the float and double scratch state. process then runs each block: channels
 * in parallel, summing into group sums or straight into output, delaying the direct part by the
 * group latency, group buses in parallel, and finally the main bus. automate drives parameters
 * from the render time, and release frees every instance.
 */
#include "tools/ConsoleGraph.h"

namespace zemdo::velkor
{

namespace
{
    // At 48 kHz this is 4800 samples. runSilence runs whole blocks, so with 512-sample blocks 10
    // blocks (5120 samples) pass.
    constexpr double prerollSeconds = 0.1;

    /** Automation moves a parameter over its whole range, as a host's automation lane does. */
    void setNormalised (juce::AudioPluginInstance& instance, const ParameterDefinition& row, float value)
    {
        if (auto* parameter = findParameterById (instance, row.id))
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    }

    // One channel gets a mono layout and any other count gets stereo. If the layout is refused,
    // error is set and null is returned.
    std::unique_ptr<juce::AudioPluginInstance> loadInstance (BundleHost& host, const juce::File& bundle,
                                                             const char* name, int channels, double rate, int blockSize,
                                                             juce::String& error)
    {
        auto instance = host.load (bundle, name, VELKOR_VENDOR, rate, blockSize, error);
        if (instance == nullptr)
            return nullptr;
        if (! setMainLayout (*instance,
                             channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo()))
        {
            error = juce::String (name) + " refused a " + (channels == 1 ? "mono" : "stereo") + " layout";
            return nullptr;
        }
        return instance;
    }

    template <typename Sample>
    void runSilence (juce::AudioPluginInstance& instance, int channels, int samples, int blockSize)
    {
        juce::AudioBuffer<Sample> silence (channels, blockSize);
        juce::MidiBuffer midi;
        // Always runs whole blocks, so it may pass slightly more than samples. A zero or negative
        // count runs none.
        for (int done = 0; done < samples; done += blockSize)
        {
            silence.clear();
            instance.processBlock (silence, midi);
        }
    }
} // namespace

juce::String operatingLevelText (int operatingLevelDb)
{
    return juce::String (operatingLevelDb) + " dBFS";
}

juce::String roleText (bool group)
{
    // A group bus takes the first Role choice and the main bus the second.
    return parameters::busRole.choices[group ? 0 : 1];
}

// On any failure it returns false with error set. Instances created before the failure stay in the
// members until release.
bool ConsoleGraph::build (BundleHost& host, const RenderOptions& options, const std::vector<int>& trackChannels,
                          int outputs, double sampleRate, juce::String& error)
{
    const auto& groupOfTrack = options.groupOfTrack;
    outputChannels = outputs;
    blockSize = options.blockSize;
    const auto precision =
        options.doublePrecision ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision;

    std::vector<juce::AudioPluginInstance*> all;
    for (std::size_t t = 0; t < trackChannels.size(); ++t)
    {
        auto channel = loadInstance (host, options.channelBundle, "Velkor Channel", trackChannels[t], sampleRate,
                                     blockSize, error);
        if (channel == nullptr)
            return false;
        // The && chain stops at the first setting that fails; each failure has already written
        // error.
        if (! (setParameterFromText (*channel, parameters::drive.id, juce::String (options.channelDriveDb), error)
               && setParameterFromText (*channel, parameters::referenceLevel.id,
                                        operatingLevelText (options.operatingLevelDb), error)
               && setParameterFromText (*channel, parameters::dnaAmount.id, juce::String (options.dnaPercent), error)))
            return false;
        // all keeps raw pointers for the shared prepare loop below, while ownership moves into
        // channels.
        all.push_back (channel.get());
        channels.push_back (std::move (channel));
    }

    // Pushes the bus into all before handing ownership to the caller, so every bus also passes
    // through the prepare loop.
    const auto makeBus = [&] (bool group, float trimDb) -> std::unique_ptr<juce::AudioPluginInstance> {
        auto bus = loadInstance (host, options.busBundle, "Velkor Bus", outputs, sampleRate, blockSize, error);
        if (bus == nullptr)
            return nullptr;
        if (! (setParameterFromText (*bus, parameters::busRole.id, roleText (group), error)
               && setParameterFromText (*bus, parameters::drive.id, juce::String (options.busDriveDb), error)
               && setParameterFromText (*bus, parameters::referenceLevel.id,
                                        operatingLevelText (options.operatingLevelDb), error)
               && setParameterFromText (*bus, parameters::outputTrim.id, juce::String (trimDb), error)))
            return nullptr;
        all.push_back (bus.get());
        return bus;
    };

    // Group 0 means a track goes straight to the main bus. Each other number gets one group bus
    // the first time it appears, and the map keeps them ordered by number.
    for (int group : groupOfTrack)
    {
        if (group != 0 && groups.count (group) == 0)
        {
            auto bus = makeBus (true, 0.0f);
            if (bus == nullptr)
                return false;
            groups[group] = std::move (bus);
        }
    }
    // Only the main bus receives trimDb; the group buses are built with a trim of 0.
    main = makeBus (options.mainBusIsGroup, options.trimDb);
    if (main == nullptr)
        return false;

    // Precision is set before prepareHosted, and the pre-roll uses the same sample type so the
    // instance is prepared for the precision it will run.
    for (auto* instance : all)
    {
        instance->setProcessingPrecision (precision);
        prepareHosted (*instance, sampleRate, blockSize);
        const int preroll = juce::roundToInt (prerollSeconds * sampleRate);
        if (options.doublePrecision)
            runSilence<double> (*instance, instance->getTotalNumInputChannels(), preroll, blockSize);
        else
            runSilence<float> (*instance, instance->getTotalNumInputChannels(), preroll, blockSize);
    }

    // Latency is read from the first channel and from the lowest-numbered group only.
    channelLatency = channels.empty() ? 0 : channels.front()->getLatencySamples();
    groupLatency = groups.empty() ? 0 : groups.begin()->second->getLatencySamples();
    mainLatency = main->getLatencySamples();

    for (const auto& [group, bus] : groups)
    {
        groupBuses.push_back (bus.get());
        floatScratch.groupSums.emplace_back (outputs, blockSize);
        doubleScratch.groupSums.emplace_back (outputs, blockSize);
    }
    for (int group : groupOfTrack)
        sumOfTrack.push_back (group == 0 ? -1 : static_cast<int> (std::distance (groups.begin(), groups.find (group))));
    // Sized to at least one sample so the buffer is never empty; process uses it only when
    // groupLatency > 0.
    floatScratch.delayLine.setSize (outputs, juce::jmax (1, groupLatency));
    floatScratch.delayLine.clear();
    doubleScratch.delayLine.setSize (outputs, juce::jmax (1, groupLatency));
    doubleScratch.delayLine.clear();
    return true;
}

// Float and double processing each get their own sums, delay line and delay position.
template <>
ConsoleGraph::Scratch<float>& ConsoleGraph::scratch<float>()
{
    return floatScratch;
}
template <>
ConsoleGraph::Scratch<double>& ConsoleGraph::scratch<double>()
{
    return doubleScratch;
}

template <typename Sample>
void ConsoleGraph::process (WorkerPool& pool, std::vector<juce::AudioBuffer<Sample>>& tracks,
                            juce::AudioBuffer<Sample>& output, int numSamples,
                            const std::function<void (int)>& fillTrack)
{
    auto& s = scratch<Sample>();
    // Each task fills and processes only tracks[t] and its own channel, so parallel tasks touch
    // separate buffers. block wraps the track's memory for numSamples without copying.
    pool.forEach (static_cast<int> (tracks.size()), [&] (int t) {
        fillTrack (t);
        auto& track = tracks[static_cast<std::size_t> (t)];
        juce::AudioBuffer<Sample> block (track.getArrayOfWritePointers(), track.getNumChannels(), 0, numSamples);
        juce::MidiBuffer midi;
        channels[static_cast<std::size_t> (t)]->processBlock (block, midi);
    });

    output.clear (0, numSamples);
    for (auto& sum : s.groupSums)
        sum.clear (0, numSamples);
    for (std::size_t t = 0; t < tracks.size(); ++t)
    {
        auto& destination = sumOfTrack[t] < 0 ? output : s.groupSums[static_cast<std::size_t> (sumOfTrack[t])];
        for (int c = 0; c < outputChannels; ++c)
            destination.addFrom (c, 0, tracks[t], juce::jmin (c, tracks[t].getNumChannels() - 1), 0, numSamples);
    }

    // Tracks that go straight to the main bus wait for the ones that pass a group bus.
    if (! groups.empty() && groupLatency > 0)
    {
        // Ring buffer of groupLatency samples: each output sample is swapped with the one stored
        // groupLatency samples earlier. delayPosition carries across blocks, so with a latency of
        // 64 a direct sample leaves 64 samples later.
        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < outputChannels; ++c)
            {
                const Sample waiting = s.delayLine.getSample (c, s.delayPosition);
                s.delayLine.setSample (c, s.delayPosition, output.getSample (c, i));
                output.setSample (c, i, waiting);
            }
            s.delayPosition = (s.delayPosition + 1) % groupLatency;
        }
    }

    // Each task processes its own sum buffer with its own bus.
    pool.forEach (static_cast<int> (groupBuses.size()), [&] (int g) {
        auto& sum = s.groupSums[static_cast<std::size_t> (g)];
        juce::AudioBuffer<Sample> block (sum.getArrayOfWritePointers(), outputChannels, 0, numSamples);
        juce::MidiBuffer midi;
        groupBuses[static_cast<std::size_t> (g)]->processBlock (block, midi);
    });
    // Group outputs are added after the direct tracks have been delayed, in groupBuses order.
    for (auto& sum : s.groupSums)
        for (int c = 0; c < outputChannels; ++c)
            output.addFrom (c, 0, sum, c, 0, numSamples);

    // The main bus processes output in place over the first outputChannels channels.
    juce::AudioBuffer<Sample> mainBlock (output.getArrayOfWritePointers(), outputChannels, 0, numSamples);
    juce::MidiBuffer midi;
    main->processBlock (mainBlock, midi);
}

template void ConsoleGraph::process<float> (WorkerPool&, std::vector<juce::AudioBuffer<float>>&,
                                            juce::AudioBuffer<float>&, int, const std::function<void (int)>&);
template void ConsoleGraph::process<double> (WorkerPool&, std::vector<juce::AudioBuffer<double>>&,
                                             juce::AudioBuffer<double>&, int, const std::function<void (int)>&);

void ConsoleGraph::automate (double seconds)
{
    // Sine of the render time at hz with a phase offset in radians, ranging -1..1.
    const auto wave = [seconds] (double hz, double phase) {
        return static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * seconds + phase));
    };
    // Each track uses t as its phase offset. The tolerance amount takes floor(seconds/2 + t) mod 4
    // over 3, that is 0, 1/3, 2/3 or 1; for track 1 at 5 s, floor(3.5) = 3 gives 1.0.
    for (std::size_t t = 0; t < channels.size(); ++t)
    {
        // Drive moves over 0.05..0.95 around the middle of its range.
        setNormalised (*channels[t], parameters::drive, 0.5f + 0.45f * wave (0.31, static_cast<double> (t)));
        // The tolerance amount steps every two seconds: each step is a bank crossfade.
        setNormalised (*channels[t], parameters::dnaAmount,
                       static_cast<float> (static_cast<int> (seconds / 2.0 + static_cast<double> (t)) % 4) / 3.0f);
    }
    // Each group number doubles as its phase offset in radians, so the group buses move out of
    // step with one another.
    for (auto& [group, bus] : groups)
    {
        setNormalised (*bus, parameters::drive, 0.5f + 0.4f * wave (0.17, group));
        setNormalised (*bus, parameters::outputTrim, 0.5f + 0.2f * wave (0.23, group));
    }
    setNormalised (*main, parameters::drive, 0.5f + 0.4f * wave (0.13, 0.5));
    setNormalised (*main, parameters::outputTrim, 0.5f + 0.1f * wave (0.07, 0.0));
}

// Calls releaseResources on every instance, then destroys them. groupBuses is cleared with groups
// because it holds raw pointers into that map. The null check on main covers a build that failed
// before the main bus existed.
void ConsoleGraph::release()
{
    for (auto& channel : channels)
        channel->releaseResources();
    for (auto& [group, bus] : groups)
        bus->releaseResources();
    if (main != nullptr)
        main->releaseResources();
    channels.clear();
    groupBuses.clear();
    groups.clear();
    main.reset();
}

} // namespace zemdo::velkor
