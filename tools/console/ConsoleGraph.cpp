/*
 * Builds and runs a console of hosted plug-ins: one channel instance per unmuted track, one group
 * bus per group number, and a main bus. build loads the instances, sets their parameters from
 * text, prepares them, runs silence through them, reads their latencies and sizes the scratch
 * buffers; it must succeed before advance, automate or release are used. advance pipelines three
 * blocks deep across a worker pool. Each track is summed into its group's sum or into a direct mix
 * that waits in a delay line, so both paths reach the main bus together. Float and double runs
 * keep separate scratch state.
 */
#include "tools/console/ConsoleGraph.h"

namespace zemdo::velkor
{

namespace
{
    // At 48 kHz this is 4800 samples; runSilence runs whole blocks, so with a 512-sample block it
    // runs 10 blocks (5120 samples).
    constexpr double prerollSeconds = 0.1;

    /** Automation moves a parameter over its whole range, as a host's automation lane does. */
    void setNormalised (juce::AudioPluginInstance& instance, const ParameterDefinition& row, float value)
    {
        // A parameter the instance lacks is skipped without an error, and the value is clamped to
        // the normalised range 0..1.
        if (auto* parameter = findParameterById (instance, row.id))
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    }

    // The layout is mono only for a 1-channel count; any other count asks for stereo. On a refused
    // layout the instance is destroyed and the error text names the plug-in.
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

    // The buffer is cleared before each block because processBlock works in place and would
    // otherwise feed its last output back in.
    template <typename Sample>
    void runSilence (juce::AudioPluginInstance& instance, int channels, int samples, int blockSize)
    {
        juce::AudioBuffer<Sample> silence (channels, blockSize);
        juce::MidiBuffer midi;
        for (int done = 0; done < samples; done += blockSize)
        {
            silence.clear();
            instance.processBlock (silence, midi);
        }
    }

    // Running maximum of the absolute sample over all channels; the peak only ever grows.
    template <typename Sample>
    void keepPeak (double& peak, const juce::AudioBuffer<Sample>& block)
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
            peak = juce::jmax (peak, static_cast<double> (block.getMagnitude (c, 0, block.getNumSamples())));
    }
} // namespace

std::array<double, 2> faderGainsFor (const TrackSettings& track, int trackChannels, int outputChannels)
{
    if (track.mute)
        return { 0.0, 0.0 };
    const double fader = juce::Decibels::decibelsToGain (static_cast<double> (track.gainDb), -1000.0);
    if (outputChannels == 1 || track.pan == 0.0f)
        return { fader, fader };
    const double pan = juce::jlimit (-1.0, 1.0, static_cast<double> (track.pan));
    const double halfPi = juce::MathConstants<double>::halfPi;
    if (trackChannels == 1)
    {
        // Constant power, scaled so that the centre is 0 dB: hard to one side is +3 dB there, silence on the other.
        const double angle = (pan + 1.0) * halfPi / 2.0;
        return { fader * std::sqrt (2.0) * std::cos (angle), fader * std::sqrt (2.0) * std::sin (angle) };
    }
    // Balance: the side panned towards stays, the other falls along a quarter cosine to silence.
    return { fader * (pan > 0.0 ? std::cos (pan * halfPi) : 1.0),
             fader * (pan < 0.0 ? std::cos (-pan * halfPi) : 1.0) };
}

juce::String operatingLevelText (int operatingLevelDb)
{
    return juce::String (operatingLevelDb) + " dBFS";
}

juce::String roleText (bool group)
{
    // Index 0 of the choices is taken as the group role and index 1 as the main role, so this
    // depends on the choice order in the parameter table.
    return parameters::busRole.choices[group ? 0 : 1];
}

bool ConsoleGraph::build (BundleHost& host, const RenderOptions& options, const std::vector<int>& trackChannels,
                          int outputs, double sampleRate, juce::String& error)
{
    outputChannels = outputs;
    blockSize = options.blockSize;
    const auto precision =
        options.doublePrecision ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision;

    // Instances are created in a fixed order (channels by track, then group buses in groupBuses'
    // order, then main) and collected here so they can all be prepared together.
    std::vector<juce::AudioPluginInstance*> all;
    for (std::size_t t = 0; t < trackChannels.size(); ++t)
    {
        // A muted track gets no instance: nothing of it would be heard, and the others then draw the same
        // tolerance seeds as in a session without it, so they sound exactly as they would there.
        if (options.tracks[t].mute)
        {
            channels.push_back (nullptr);
            continue;
        }
        auto channel = loadInstance (host, options.channelBundle, "Velkor Channel", trackChannels[t], sampleRate,
                                     blockSize, error);
        if (channel == nullptr)
            return false;
        const auto& track = options.tracks[t];
        // Each value goes in as text so the plug-in must read it back as asked; the && chain stops
        // at the first refusal, leaving that refusal's error text.
        if (! (setParameterFromText (*channel, parameters::drive.id, juce::String (track.driveDb), error)
               && setParameterFromText (*channel, parameters::referenceLevel.id,
                                        operatingLevelText (options.operatingLevelDb), error)
               && setParameterFromText (*channel, parameters::dnaAmount.id, juce::String (track.dnaPercent), error)))
            return false;
        all.push_back (channel.get());
        channels.push_back (std::move (channel));
    }

    // Buses use the output channel count, not a track's, since they process the summed mix.
    const auto makeBus = [&] (bool group, const BusSettings& settings) -> std::unique_ptr<juce::AudioPluginInstance> {
        auto bus = loadInstance (host, options.busBundle, "Velkor Bus", outputs, sampleRate, blockSize, error);
        if (bus == nullptr)
            return nullptr;
        if (! (setParameterFromText (*bus, parameters::busRole.id, roleText (group), error)
               && setParameterFromText (*bus, parameters::drive.id, juce::String (settings.driveDb), error)
               && setParameterFromText (*bus, parameters::referenceLevel.id,
                                        operatingLevelText (options.operatingLevelDb), error)
               && setParameterFromText (*bus, parameters::outputTrim.id, juce::String (settings.trimDb), error)))
            return nullptr;
        all.push_back (bus.get());
        return bus;
    };

    for (const auto& [group, settings] : options.groupBuses)
    {
        auto bus = makeBus (true, settings);
        if (bus == nullptr)
            return false;
        // groups is a map keyed by group number, so it iterates in ascending number order whatever
        // order the options list them in.
        groups[group] = std::move (bus);
    }
    // The main bus may itself run in the group role when mainBusIsGroup is set.
    main = makeBus (options.mainBusIsGroup, options.mainBus);
    if (main == nullptr)
        return false;

    for (auto* instance : all)
    {
        // JUCE requires the precision to be chosen before prepareToPlay, which prepareHosted calls
        // next.
        instance->setProcessingPrecision (precision);
        prepareHosted (*instance, sampleRate, blockSize);
        const int preroll = juce::roundToInt (prerollSeconds * sampleRate);
        if (options.doublePrecision)
            runSilence<double> (*instance, instance->getTotalNumInputChannels(), preroll, blockSize);
        else
            runSilence<float> (*instance, instance->getTotalNumInputChannels(), preroll, blockSize);
    }

    // Every channel is the same plug-in, so the last unmuted one's latency stands for all; it
    // stays 0 when every track is muted.
    for (const auto& channel : channels)
        if (channel != nullptr)
            channelLatency = channel->getLatencySamples();
    // The lowest-numbered group stands for all groups; with no groups this is 0, which also
    // switches the delay line off in advance.
    groupLatency = groups.empty() ? 0 : groups.begin()->second->getLatencySamples();
    mainLatency = main->getLatencySamples();

    // groupBuses and groupSums follow the map's ascending order, so index g is the same group in
    // both and in sumOfTrack.
    for (const auto& [group, bus] : groups)
    {
        groupBuses.push_back (bus.get());
        floatScratch.groupSums.emplace_back (outputs, blockSize);
        doubleScratch.groupSums.emplace_back (outputs, blockSize);
    }
    for (int m = 0; m < 2; ++m)
    {
        floatScratch.mixes[static_cast<std::size_t> (m)].setSize (outputs, blockSize);
        doubleScratch.mixes[static_cast<std::size_t> (m)].setSize (outputs, blockSize);
    }
    for (const auto& track : options.tracks)
    {
        // Group 0 means straight to the main bus (-1). sumOfTrack has just grown, so its size
        // minus one is this track's index for trackChannels.
        sumOfTrack.push_back (
            track.group == 0 ? -1 : static_cast<int> (std::distance (groups.begin(), groups.find (track.group))));
        faderGains.push_back (faderGainsFor (track, trackChannels[sumOfTrack.size() - 1], outputs));
    }
    peaks.tracks.assign (channels.size(), 0.0);
    peaks.groups.assign (groupBuses.size(), 0.0);
    // At least one sample so the buffer is never empty; the positions used wrap at groupLatency.
    floatScratch.delayLine.setSize (outputs, juce::jmax (1, groupLatency));
    floatScratch.delayLine.clear();
    doubleScratch.delayLine.setSize (outputs, juce::jmax (1, groupLatency));
    doubleScratch.delayLine.clear();
    return true;
}

// Each precision gets its own scratch, so the pipeline state of a float run and a double run never
// mix.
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

// Trace: call 1 with block A runs only A's channels and leaves A's sums in mixes[0], returning 0.
// Call 2 with B runs A's group buses and B's channels, adds A's group output into mixes[0], puts
// B's sums in mixes[1], and returns 0. Call 3 runs the main bus on mixes[0] and returns A's
// length. Calls with numSamples 0 add nothing new and drain the rest.
template <typename Sample>
int ConsoleGraph::advance (WorkerPool& pool, std::vector<juce::AudioBuffer<Sample>>& tracks,
                           juce::AudioBuffer<Sample>& output, int numSamples,
                           const std::function<void (int)>& fillTrack)
{
    auto& s = scratch<Sample>();
    // Block k's channels, block k-1's group buses and block k-2's main bus are independent of each other, so
    // they run as one job. The main bus comes first: it is the longest item, and the others fill in around it.
    auto& mainMix = s.mixes[static_cast<std::size_t> (s.older)]; // two blocks back, or empty
    const int mainSamples = s.samples[static_cast<std::size_t> (s.older)];
    const int groupSamples = s.samples[static_cast<std::size_t> (1 - s.older)];
    const int groupCount = groupSamples > 0 ? static_cast<int> (groupBuses.size()) : 0;
    const int first = mainSamples > 0 ? 1 : 0;
    const int trackCount = numSamples > 0 ? static_cast<int> (tracks.size()) : 0;
    // Items 0..first-1 are the main bus, then the group buses, then the tracks; each item writes
    // only its own buffer and its own peak entry, so items need no locking.
    pool.forEach (first + groupCount + trackCount, [&] (int item) {
        juce::MidiBuffer midi;
        if (item < first)
        {
            // The wrapper refers to the mix's memory without copying, at the block's own length,
            // which can be shorter than blockSize for a final block.
            juce::AudioBuffer<Sample> block (mainMix.getArrayOfWritePointers(), outputChannels, 0, mainSamples);
            main->processBlock (block, midi);
            keepPeak (peaks.main, block);
        }
        else if (item < first + groupCount)
        {
            const auto g = static_cast<std::size_t> (item - first);
            auto& sum = s.groupSums[g];
            juce::AudioBuffer<Sample> block (sum.getArrayOfWritePointers(), outputChannels, 0, groupSamples);
            groupBuses[g]->processBlock (block, midi);
            keepPeak (peaks.groups[g], block);
        }
        else
        {
            const int t = item - first - groupCount;
            auto* channel = channels[static_cast<std::size_t> (t)].get();
            // A muted track's buffer is not even filled; its zero gains keep it out of the sums
            // below.
            if (channel == nullptr)
                return;
            fillTrack (t);
            auto& track = tracks[static_cast<std::size_t> (t)];
            // The track buffer may be longer than this block, so only numSamples are processed.
            juce::AudioBuffer<Sample> block (track.getArrayOfWritePointers(), track.getNumChannels(), 0, numSamples);
            channel->processBlock (block, midi);
            keepPeak (peaks.tracks[static_cast<std::size_t> (t)], block);
        }
    });

    // Block k-2 is done.
    for (int c = 0; c < outputChannels; ++c)
        output.copyFrom (c, 0, mainMix, c, 0, mainSamples);

    // Block k-1's group buses join its direct tracks, ready for the main bus in the next job.
    auto& waiting = s.mixes[static_cast<std::size_t> (1 - s.older)];
    // The group sums still hold block k-1's processed output here; they must be added before the
    // clearing below reuses them.
    for (int g = 0; g < groupCount; ++g)
        for (int c = 0; c < outputChannels; ++c)
            waiting.addFrom (c, 0, s.groupSums[static_cast<std::size_t> (g)], c, 0, groupSamples);

    // Block k's sums take the place block k-2 left.
    auto& mix = mainMix;
    mix.clear();
    for (auto& sum : s.groupSums)
        sum.clear();
    for (std::size_t t = 0; t < static_cast<std::size_t> (trackCount); ++t)
    {
        auto& destination = sumOfTrack[t] < 0 ? mix : s.groupSums[static_cast<std::size_t> (sumOfTrack[t])];
        for (int c = 0; c < outputChannels; ++c)
        {
            // A muted track is left out rather than added as zeros, so the sum is exactly that of the others.
            const auto gain = static_cast<Sample> (faderGains[t][static_cast<std::size_t> (c)]);
            // A mono track feeds both output channels from its channel 0 through the jmin.
            if (gain != 0)
                destination.addFrom (c, 0, tracks[t], juce::jmin (c, tracks[t].getNumChannels() - 1), 0, numSamples,
                                     gain);
        }
    }

    // Tracks that go straight to the main bus wait for the ones that pass a group bus.
    if (trackCount > 0 && ! groups.empty() && groupLatency > 0)
    {
        // Read-then-write ring buffer: each sample written comes out groupLatency samples later,
        // e.g. with a 64-sample latency, input sample 0 leaves at output sample 64.
        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < outputChannels; ++c)
            {
                const Sample delayed = s.delayLine.getSample (c, s.delayPosition);
                s.delayLine.setSample (c, s.delayPosition, mix.getSample (c, i));
                mix.setSample (c, i, delayed);
            }
            s.delayPosition = (s.delayPosition + 1) % groupLatency;
        }
    }

    // The slot just refilled records this block's length and becomes the newer one; the other slot
    // is the older one for the next call.
    s.samples[static_cast<std::size_t> (s.older)] = numSamples;
    s.older = 1 - s.older;
    return mainSamples;
}

bool ConsoleGraph::hasBlocksInFlight() const noexcept
{
    // Both scratches count, so this reports blocks left by either precision; the caller can keep
    // calling advance with 0 samples until this is false.
    return floatScratch.samples[0] + floatScratch.samples[1] + doubleScratch.samples[0] + doubleScratch.samples[1] > 0;
}

// The template body lives in this file, so both precisions are instantiated here for the callers.
template int ConsoleGraph::advance<float> (WorkerPool&, std::vector<juce::AudioBuffer<float>>&,
                                           juce::AudioBuffer<float>&, int, const std::function<void (int)>&);
template int ConsoleGraph::advance<double> (WorkerPool&, std::vector<juce::AudioBuffer<double>>&,
                                            juce::AudioBuffer<double>&, int, const std::function<void (int)>&);

// Each curve has its own rate and a phase from the track index or group number, so strips do not
// move in step. main must exist, so this needs a successful build.
void ConsoleGraph::automate (double seconds)
{
    const auto wave = [seconds] (double hz, double phase) {
        return static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * seconds + phase));
    };
    for (std::size_t t = 0; t < channels.size(); ++t)
    {
        if (channels[t] == nullptr)
            continue;
        // 0.5 ± 0.45 keeps drive between 0.05 and 0.95 of its range.
        setNormalised (*channels[t], parameters::drive, 0.5f + 0.45f * wave (0.31, static_cast<double> (t)));
        // The tolerance amount steps every two seconds: each step is a bank crossfade.
        setNormalised (*channels[t], parameters::dnaAmount,
                       static_cast<float> (static_cast<int> (seconds / 2.0 + static_cast<double> (t)) % 4) / 3.0f);
    }
    for (auto& [group, bus] : groups)
    {
        setNormalised (*bus, parameters::drive, 0.5f + 0.4f * wave (0.17, group));
        setNormalised (*bus, parameters::outputTrim, 0.5f + 0.2f * wave (0.23, group));
    }
    setNormalised (*main, parameters::drive, 0.5f + 0.4f * wave (0.13, 0.5));
    setNormalised (*main, parameters::outputTrim, 0.5f + 0.1f * wave (0.07, 0.0));
}

void ConsoleGraph::release()
{
    // Each instance releases its resources before the owning pointers are dropped.
    for (auto& channel : channels)
        if (channel != nullptr)
            channel->releaseResources();
    for (auto& [group, bus] : groups)
        bus->releaseResources();
    if (main != nullptr)
        main->releaseResources();
    channels.clear();
    // groupBuses holds raw pointers into groups, so it is cleared before the instances it points
    // to are destroyed.
    groupBuses.clear();
    groups.clear();
    main.reset();
}

} // namespace zemdo::velkor
