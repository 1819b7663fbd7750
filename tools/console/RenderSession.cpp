/*
 * Renders a set of tracks, or the built-in demo, through a console graph into one audio output,
 * then prints a summary. runRender resolves where the output goes, opens the tracks, and works out
 * the length and channel count. It then either writes a session file and stops, or builds the
 * graph, opens the output and hands both to renderWith. renderWith fills each track's block on the
 * worker pool, advances the graph and writes what comes out of the main bus, skipping the graph's
 * latency. The console registry is read before the graph is released, and the output is committed
 * after that.
 */
#include "tools/console/RenderSession.h"

#include "engine/OversamplingRule.h"
#include "registry/ConsoleRegistry.h"
#include "tools/console/ConsoleGraph.h"
#include "tools/console/ProgressBar.h"
#include "tools/files/AudioOutput.h"
#include "tools/files/TrackSources.h"
#include "tools/session/DemoSession.h"
#include "tools/session/SessionFile.h"
#include "tools/system/Interruption.h"
#include "tools/system/Platform.h"

#include <cmath>
#include <cstdio>

namespace zemdo::velkor
{

namespace
{
    // Converts linear gain to dBFS, so 0.5 gives -6.02 dBFS; zero or negative gain is reported as
    // "silent" rather than taking the log of zero.
    juce::String peakText (double gain)
    {
        return gain > 0.0 ? juce::String::formatted ("%+.2f dBFS", 20.0 * std::log10 (gain)) : juce::String ("silent");
    }

    // Returns the code as an int so that callers can write "return fail (...)" directly from
    // runRender.
    int fail (ExitCode code, const juce::String& message)
    {
        std::fprintf (stderr, "velkor-render: %s\n", message.toRawUTF8());
        return code;
    }

    // The exit code adds the signal number to exitInterrupted. The message tells whether the audio
    // already sent to standard output is incomplete.
    int interrupted (bool toStandardOut)
    {
        const int signal = interruptingSignal();
        std::fprintf (stderr, "velkor-render: interrupted (%s); %s\n", signalName (signal),
                      toStandardOut ? "what went to standard output is incomplete" : "no output was written");
        return exitInterrupted + signal;
    }

    /** Items joined with ", ", cut short with "and N more" so that the line stays about one terminal line. */
    juce::String listOnOneLine (const juce::StringArray& items)
    {
        // The first item is always kept, even if it is longer than room, and the "and N more"
        // suffix may push the line past it. If the line holds 60 characters and the next item is
        // ", xyz" (5), then 65 > 64, and with 3 items left it ends ", and 3 more".
        constexpr int room = 64;
        juce::String line;
        for (int i = 0; i < items.size(); ++i)
        {
            // The separator is part of next, so it counts toward the room check.
            const auto next = (i == 0 ? "" : ", ") + items[i];
            if (i > 0 && line.length() + next.length() > room)
                return line + ", and " + juce::String (items.size() - i) + " more";
            line += next;
        }
        return line;
    }

    // What renderWith reports back to runRender; failure and interrupted each stop the run before
    // the summary.
    struct RenderResult
    {
        juce::String failure; // empty when every block was written
        bool interrupted = false;
        // peakIn is the loudest track before the console; peakOut is measured on the float samples
        // handed to the output.
        double peakIn = 0.0, peakOut = 0.0;
        // Counts channel samples, not frames, and only when the bit depth is an integer one.
        juce::int64 clippedSamples = 0;
        double seconds = 0.0; // wall-clock time of the render loop
    };

    template <typename Sample>
    RenderResult renderWith (const RenderOptions& options, SessionTracks& session, ConsoleGraph& graph,
                             AudioOutput& output, WorkerPool& pool, juce::int64 length, int outputChannels,
                             FILE* report)
    {
        RenderResult result;
        const int block = options.blockSize;
        const auto trackCount = session.tracks.size();
        std::vector<juce::AudioBuffer<Sample>> trackBlocks;
        // The read buffers are float with two channels whatever the track's channel count; only
        // the first numChannels channels are copied into trackBlocks, in the render's Sample type.
        std::vector<juce::AudioBuffer<float>> readBlocks;
        std::vector<double> trackPeaks (trackCount, 0.0);
        for (auto& track : session.tracks)
        {
            trackBlocks.emplace_back (track.numChannels, block);
            readBlocks.emplace_back (2, block);
            // Each source is prepared with the block size before any block is pulled, and released
            // at the end whether or not the render finished.
            track.source->prepareToPlay (block, session.sampleRate);
        }
        juce::AudioBuffer<Sample> mixed (outputChannels, block);
        juce::AudioBuffer<float> toWrite (outputChannels, block);
        // Integer samples stop at full scale; floating point keeps what lies beyond it.
        const bool clipsAtFullScale = options.bitDepth != 32;

        // Render the latency on top and drop it from the front: the output lines up with the input.
        const juce::int64 latency = graph.getLatency();
        // For example, a length of 48000 samples and a latency of 64 renders 48064 samples, and
        // emit drops the first 64 of them.
        const juce::int64 total = length + latency;
        ProgressBar progress (options.progress);
        int quartersReported = 0;
        juce::int64 done = 0;
        // n is shared with fillTrack by reference and set before each advance, so every track
        // fills exactly the current block's length.
        int n = 0;

        // Runs on a worker: touches only its own track's buffers and peak.
        const std::function<void (int)> fillTrack = [&] (int t) {
            auto& track = session.tracks[static_cast<std::size_t> (t)];
            auto& readBlock = readBlocks[static_cast<std::size_t> (t)];
            auto& trackBlock = trackBlocks[static_cast<std::size_t> (t)];
            readBlock.clear();
            // A track that has already ended reads nothing; its cleared buffer supplies silence.
            if (done < track.length)
            {
                juce::AudioSourceChannelInfo info (&readBlock, 0, n);
                track.source->getNextAudioBlock (info);
            }
            // Samples past the requested length are zeroed, as are those past the track's end.
            // This covers a --length shorter than the file and the latency tail rendered on top.
            const auto end = juce::jmin (track.length, length);
            float peak = 0.0f; // a local: the tracks' peaks share cache lines, and other threads write theirs
            for (int c = 0; c < track.numChannels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    // For example, with done 47990, i 20 and end 48000, the index 48010 lies past
                    // end, so the sample is 0.
                    const float x = done + i < end ? readBlock.getSample (c, i) : 0.0f;
                    peak = juce::jmax (peak, std::abs (x));
                    trackBlock.setSample (c, i, static_cast<Sample> (x));
                }
            auto& trackPeak = trackPeaks[static_cast<std::size_t> (t)];
            // Each track's peak is the maximum across all blocks; only this track's worker writes
            // this slot.
            trackPeak = juce::jmax (trackPeak, static_cast<double> (peak));
        };

        // Writes a block that came out of the main bus, less what falls within the latency.
        juce::int64 written = 0;
        // finished is how many samples the main bus completed on this advance, and zero means none
        // yet. Returning false stops both render loops after a write failure.
        const auto emit = [&] (int finished) {
            if (finished == 0)
                return true;
            // skip is latency - written clamped to [0, finished]. With a latency of 64 and blocks
            // of 512, the first call skips 64 and writes 448. Later calls skip 0 because written
            // already exceeds the latency.
            const int skip = static_cast<int> (juce::jlimit<juce::int64> (0, finished, latency - written));
            for (int c = 0; c < outputChannels; ++c)
            {
                for (int i = skip; i < finished; ++i)
                {
                    const auto x = static_cast<float> (mixed.getSample (c, i));
                    toWrite.setSample (c, i, x);
                    result.clippedSamples += clipsAtFullScale && std::abs (x) > 1.0f ? 1 : 0;
                }
                // The peak is measured over the written range after the float conversion, so
                // latency samples never count.
                result.peakOut =
                    juce::jmax (result.peakOut, static_cast<double> (toWrite.getMagnitude (c, skip, finished - skip)));
            }
            if (! output.write (toWrite, skip, finished - skip))
            {
                result.failure = output.writeError();
                return false;
            }
            // written includes the skipped latency samples, which keeps fraction relative to total
            // and lets it reach 1.
            written += finished;
            const double fraction = static_cast<double> (written) / static_cast<double> (total);
            progress.update (fraction);
            // A while rather than an if, so a block that crosses two quarter marks reports both.
            // The progress bar is cleared first so the line is not printed over it.
            while (options.reportMemory && quartersReported < 4 && fraction >= 0.25 * (quartersReported + 1))
            {
                ++quartersReported;
                progress.finish();
                std::fprintf (report, "  memory       %3d%% rendered: %.1f MB resident\n", 25 * quartersReported,
                              platform::residentMegabytes());
            }
            return true;
        };

        const auto started = juce::Time::getMillisecondCounterHiRes();
        bool writing = true;
        // The loop stops when a write fails (writing false) or on a signal checked at the start of
        // each block.
        for (; done < total && writing; done += block)
        {
            if (interruptingSignal() != 0)
            {
                result.interrupted = true;
                break;
            }
            // The last block is shorter: with total 48064 and blocks of 512, the block at done
            // 47616 has n 448.
            n = static_cast<int> (juce::jmin<juce::int64> (block, total - done));
            // Automation is given the block's start time in seconds, counted from the start of the
            // render including the latency.
            if (options.automate)
                graph.automate (static_cast<double> (done) / session.sampleRate);
            writing = emit (graph.advance (pool, trackBlocks, mixed, n, fillTrack));
        }
        // Drains the graph by advancing with no new samples until no blocks remain in flight. This
        // stops early on a write failure, or if the main loop was interrupted.
        while (writing && ! result.interrupted && graph.hasBlocksInFlight())
            writing = emit (graph.advance (pool, trackBlocks, mixed, 0, fillTrack));
        // The time covers only the render loops, not the graph build or the output commit.
        result.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        progress.finish();
        for (auto& track : session.tracks)
            track.source->releaseResources();
        // The reported peak in is the loudest single track, not a sum.
        for (double peak : trackPeaks)
            result.peakIn = juce::jmax (result.peakIn, peak);
        return result;
    }

    /** Instances that are missing from console A's table, described; empty when all of them are on it. */
    juce::String missingFromConsole (const ConsoleSnapshot& console, const ConsoleGraph& graph, bool mainBusIsGroup)
    {
        // Clamped at zero, so a table holding more instances than this graph expects counts as
        // nothing missing.
        const auto missing = [] (int expected, std::uint32_t seen) {
            return juce::jmax (0, expected - static_cast<int> (seen));
        };
        const int channels = missing (graph.getChannelCount(), console.channels);
        // When the main bus plays the group role, it is expected among the groups and no main is
        // expected.
        const int buses = missing (graph.getGroupCount() + (mainBusIsGroup ? 1 : 0), console.groups)
            + missing (mainBusIsGroup ? 0 : 1, console.mains);
        // Reports nothing when the registry is not shared, even if counts fall short.
        if (channels + buses == 0 || ! console.shared)
            return {};
        juce::StringArray parts;
        if (channels > 0)
            parts.add (juce::String (channels) + " channel" + (channels == 1 ? "" : "s"));
        if (buses > 0)
            parts.add (juce::String (buses) + " bus" + (buses == 1 ? "" : "es"));
        // full is true when channels plus groups plus one main exceed registrySlotCount, which
        // explains the shortfall as the table's limit.
        const bool full = graph.getChannelCount() + graph.getGroupCount() + 1 > static_cast<int> (registrySlotCount);
        return parts.joinIntoString (" and ") + " could not join console A"
            + (full ? ": the console table holds " + juce::String (registrySlotCount) + " instances per process"
                    : juce::String())
            + " (the sound is not affected)";
    }

    juce::String panText (float pan)
    {
        // Rounds to whole percent: -0.25 gives "L25", while 0.004 rounds to 0 and shows "C".
        const int percent = juce::roundToInt (std::abs (pan) * 100.0f);
        return percent == 0 ? juce::String ("C") : (pan < 0.0f ? "L" : "R") + juce::String (percent);
    }

    /** A strip's peak out in dBFS and relative to the operating level, as the editors' meter bridge shows it. */
    juce::String stripPeakText (double peak, int operatingLevelDb)
    {
        // The silent row is padded to the same 11 and 9 column widths as a measured one, so the
        // table stays aligned.
        if (peak <= 0.0)
            return juce::String::formatted ("%11s %9s", "silent", "-");
        const double db = 20.0 * std::log10 (peak);
        // For example, a peak of 0.5 at an operating level of -18 gives "-6.02 dBFS" and "+12.0
        // dB".
        return juce::String::formatted ("%6.2f dBFS %+6.1f dB", db, db - operatingLevelDb);
    }

    /** The strips, one row per track and one per bus, each with its plug-in's peak out (the gain staging the meter
        bridge shows); a console of hundreds of tracks shows the first tracks. */
    void printTrackTable (FILE* report, const RenderOptions& options, const SessionTracks& session,
                          const ConsoleGraph::StripPeaks& peaks)
    {
        constexpr std::size_t rowsShown = 32;
        const auto relative = "re " + juce::String (options.operatingLevelDb);
        std::fprintf (report, "  %4s  %-24s %8s %6s %9s %5s %5s %7s %11s %9s\n", "#", "file", "drive", "DNA", "gain",
                      "pan", "group", "channel", "peak out", relative.toRawUTF8());
        // Only indexes present in both lists are printed, so the two may differ in size without
        // reading past either.
        const auto count = juce::jmin (options.tracks.size(), session.tracks.size());
        for (std::size_t t = 0; t < juce::jmin (count, rowsShown); ++t)
        {
            const auto& track = options.tracks[t];
            auto name = session.tracks[t].name;
            // 21 characters plus "..." is exactly the 24-wide column.
            if (name.length() > 24)
                name = name.substring (0, 21) + "...";
            const auto gain = track.mute ? juce::String ("muted") : juce::String::formatted ("%+.1f dB", track.gainDb);
            const auto peak = track.mute
                ? juce::String::formatted ("%11s %9s", "muted", "-")
                : stripPeakText (t < peaks.tracks.size() ? peaks.tracks[t] : 0.0, options.operatingLevelDb);
            // The channel column shows the track's own channel when positive, otherwise its
            // one-based position in the list.
            std::fprintf (report, "  %4d  %-24s %+5.1f dB %5.1f%% %9s %5s %5s %7d %s\n", static_cast<int> (t) + 1,
                          name.toRawUTF8(), static_cast<double> (track.driveDb), static_cast<double> (track.dnaPercent),
                          gain.toRawUTF8(), panText (track.pan).toRawUTF8(),
                          track.group == 0 ? "-" : juce::String (track.group).toRawUTF8(),
                          track.channel > 0 ? track.channel : static_cast<int> (t) + 1, peak.toRawUTF8());
        }
        if (count > rowsShown)
            std::fprintf (report, "  ...  and %d more tracks\n", static_cast<int> (count - rowsShown));

        // Bus rows leave the DNA, gain, pan, group and channel columns blank, with the same widths
        // as track rows.
        const auto busRow = [&] (const juce::String& label, const juce::String& name, const BusSettings& bus,
                                 double peak) {
            std::fprintf (report, "  %4s  %-24s %+5.1f dB %6s %9s %5s %5s %7s %s\n", label.toRawUTF8(),
                          name.toRawUTF8(), static_cast<double> (bus.driveDb), "", "", "", "", "",
                          stripPeakText (peak, options.operatingLevelDb).toRawUTF8());
        };
        // peaks.groups is read by position in the order groupBuses is iterated; a missing entry is
        // shown as silent.
        std::size_t g = 0;
        for (const auto& [number, bus] : options.groupBuses)
        {
            busRow ("G" + juce::String (number), "group bus " + juce::String (number), bus,
                    g < peaks.groups.size() ? peaks.groups[g] : 0.0);
            ++g;
        }
        busRow ("main", options.mainBusIsGroup ? "main bus (group role)" : "main bus", options.mainBus, peaks.main);
    }

    /** Says how to keep samples that the output's bit depth clipped. */
    void warnAboutClipping (const RenderOptions& options, const RenderResult& result, FILE* report)
    {
        // Called only when samples went over 1.0, so peakOut is above full scale and peakDb is
        // positive.
        const double peakDb = 20.0 * std::log10 (result.peakOut);
        // The trim is rounded down to a tenth after 0.05 dB of margin. A trim of 0 with a peak of
        // +1.23 dB gives floor(-12.8) / 10 = -1.3.
        const double fittingTrim = std::floor ((options.mainBus.trimDb - peakDb - 0.05) * 10.0) / 10.0;
        const auto trimAdvice = fittingTrim >= -18.0
            ? "--trim " + juce::String (fittingTrim, 1) + " (the most that fits)"
            : juce::String ("quieter tracks (--trim stops at -18 dB)");
        const auto floatAdvice =
            options.format == OutputFormat::wav ? juce::String ("--bits 32") : "a .wav output with --bits 32";
        // Flushes the report first so the summary appears before the warning when both go to one
        // terminal.
        std::fflush (report);
        std::fprintf (
            stderr,
            "velkor-render: warning: %lld samples clipped at full scale in the %d-bit output (peak out %+.2f dBFS).\n"
            "  To keep them, render again with %s, or with %s (floating point keeps the overs).\n",
            static_cast<long long> (result.clippedSamples), options.bitDepth, peakDb, trimAdvice.toRawUTF8(),
            floatAdvice.toRawUTF8());
    }
} // namespace

int runRender (const RenderOptions& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    juce::String error;
    ExitCode code = exitOk;
    // Asking for a session file replaces the render: no audio output is resolved, and the function
    // returns once the file is written.
    const bool writingSession = options.writeSession != juce::File();
    std::optional<OutputTarget> target;
    // Audio on standard output has no target; resolveOutput is asked only for a file.
    if (! options.outputToStandardOut && ! writingSession)
    {
        OutputRequest request { options.output, "output", options.filesRead(), std::nullopt, nullptr };
        if (options.outputNamedBySession)
        {
            request.namedBySession = options.session;
            request.mayReplace = onlyAudioOf (options.format);
        }
        target = resolveOutput (request, error, code);
        if (! target.has_value())
            return fail (code, error);
    }

    std::optional<SessionTracks> session;
    // The demo defaults to 48000 Hz and 3 seconds when neither is given.
    if (options.inputs.isEmpty())
        session = demoTracks (options.sampleRate.value_or (48000.0), options.demoTracks,
                              options.lengthSeconds.value_or (3.0));
    else
        session = openTrackFiles (options.inputs, options.sampleRate, formats, error, code);
    if (! session.has_value())
        return fail (code, error);

    juce::int64 length = 0;
    std::vector<int> trackChannels;
    // Starts at 1 so that the output has a channel even when no track sets the count higher.
    int outputChannels = 1;
    for (const auto& track : session->tracks)
    {
        length = juce::jmax (length, track.length);
        trackChannels.push_back (track.numChannels);
        outputChannels = juce::jmax (outputChannels, track.numChannels);
    }
    // A panned track needs two sides to be panned between.
    for (const auto& track : options.tracks)
        if (track.pan != 0.0f)
            outputChannels = 2;
    // An explicit length overrides the longest track and is at least one sample: 2.5 s at 44100 Hz
    // gives 110250.
    if (options.lengthSeconds.has_value())
        length = juce::jmax<juce::int64> (1, std::llround (*options.lengthSeconds * session->sampleRate));

    if (writingSession)
    {
        const auto text = sessionFileText (options, options.writeSession, session->sampleRate,
                                           static_cast<double> (length) / session->sampleRate, error);
        if (! text.has_value())
            return fail (exitUsage, error);
        const OutputRequest request { options.writeSession, "session", options.filesRead(), std::nullopt,
                                      whyNotASessionFile };
        const auto sessionTarget = resolveOutput (request, error, code);
        if (! sessionTarget.has_value())
            return fail (code, error);
        if (! writeWholeFile (*sessionTarget, juce::MemoryBlock (text->data(), text->size()), error))
            return fail (exitOutput, error);
        const auto tracks = static_cast<int> (options.tracks.size());
        std::printf ("velkor-render: wrote the session %s (%d track%s); render it with --session\n",
                     options.writeSession.getFullPathName().toRawUTF8(), tracks, tracks == 1 ? "" : "s");
        return exitOk;
    }

    BundleHost host;
    ConsoleGraph graph;
    if (! graph.build (host, options, trackChannels, outputChannels, session->sampleRate, error))
        return fail (exitBundle, error);
    // Checked after the graph is built, which may take a while, so a signal during loading stops
    // before any output is opened.
    if (interruptingSignal() != 0)
        return interrupted (options.outputToStandardOut);

    AudioOutput output;
    if (! output.open (options.format, options.bitDepth, target, session->sampleRate, outputChannels, length, error))
        return fail (exitOutput, error);

    // When the audio goes to standard output, the summary goes to standard error so that the two
    // never mix.
    FILE* const report = options.outputToStandardOut ? stderr : stdout;
    // A thread count of zero or less means one thread per available processor.
    WorkerPool pool (options.threads > 0 ? options.threads : WorkerPool::defaultThreadCount());
    // The same render code runs in double or float; only the type of the track and mix buffers
    // changes.
    const auto result = options.doublePrecision
        ? renderWith<double> (options, *session, graph, output, pool, length, outputChannels, report)
        : renderWith<float> (options, *session, graph, output, pool, length, outputChannels, report);
    // An interruption is reported before a write failure that may have come from it.
    if (result.interrupted)
        return interrupted (options.outputToStandardOut);
    if (result.failure.isNotEmpty())
        return fail (exitOutput, result.failure);

    // The console as the shared table sees it, while every instance is still on it.
    const auto console = ConsoleRegistry::snapshot (ConsoleRegistry::hashConsoleId ("A"));
    const auto notJoined = missingFromConsole (console, graph, options.mainBusIsGroup);
    const int latency = graph.getLatency();
    const int groupCount = graph.getGroupCount();
    const auto stripPeaks = graph.getStripPeaks();
    graph.release();

    // The output is committed only after a complete render and after the graph is released.
    if (! output.commit (error))
        return fail (exitOutput, error);

    const double rate = session->sampleRate;
    juce::StringArray names, resampled;
    for (const auto& t : session->tracks)
    {
        names.add (t.name);
        // Tracks whose file rate differs from the session rate are listed with their file rate.
        if (t.isResampled (rate))
            resampled.add (t.name + " (" + juce::String (t.fileRate, 0) + " Hz)");
    }
    const double seconds = static_cast<double> (length) / rate;
    std::fprintf (report, "velkor-render: %s\n",
                  options.inputs.isEmpty() ? "built-in demo session" : "rendered your tracks");
    std::fprintf (report, "  tracks       %d (%s)\n", static_cast<int> (session->tracks.size()),
                  listOnOneLine (names).toRawUTF8());
    printTrackTable (report, options, *session, stripPeaks);
    if (! resampled.isEmpty())
        std::fprintf (report, "  resampled    to %.0f Hz: %s\n", rate, listOnOneLine (resampled).toRawUTF8());
    std::fprintf (report, "  buses        %d group%s, 1 %s bus\n", groupCount, groupCount == 1 ? "" : "s",
                  options.mainBusIsGroup ? "group-role" : "main");
    std::fprintf (report, "  rate         %.0f Hz, %s precision, blocks of %d\n", rate,
                  options.doublePrecision ? "double" : "single", options.blockSize);
    std::fprintf (report, "  oversampling %dx (models at %.0f Hz)\n", oversamplingFactorForRate (rate),
                  rate * oversamplingFactorForRate (rate));
    std::fprintf (report, "  latency      %d samples, compensated\n", latency);
    std::fprintf (report, "  length       %.3f s\n", seconds);
    std::fprintf (report, "  peak in      %s (loudest track)\n", peakText (result.peakIn).toRawUTF8());
    std::fprintf (report, "  peak out     %s\n", peakText (result.peakOut).toRawUTF8());
    std::fprintf (report, "  console      A: %u channel(s), %u group(s), %u main(s); registry %s\n", console.channels,
                  console.groups, console.mains, console.shared ? "shared" : "local");
    if (notJoined.isNotEmpty())
        std::fprintf (report, "  not joined   %s\n", notJoined.toRawUTF8());
    std::fprintf (report, "  bundles      %s\n               %s\n", options.channelBundle.getFullPathName().toRawUTF8(),
                  options.busBundle.getFullPathName().toRawUTF8());
    // The time is floored at one microsecond so a very short render does not divide by zero.
    std::fprintf (report, "  speed        %.1fx real time (%.3f s of audio in %.3f s on %d thread%s)\n",
                  seconds / juce::jmax (result.seconds, 1.0e-6), seconds, result.seconds, pool.getNumThreads(),
                  pool.getNumThreads() == 1 ? "" : "s");
    std::fprintf (report, "  wrote        %s (%d-bit%s %s, %d channel%s)%s\n",
                  options.outputToStandardOut ? "standard output" : options.output.getFullPathName().toRawUTF8(),
                  options.bitDepth, options.bitDepth == 32 ? " float" : "", formatName (options.format).toRawUTF8(),
                  outputChannels, outputChannels == 1 ? "" : "s",
                  output.replacedAFile() ? ", replacing the file that was there" : "");
    // The clipping warning goes to standard error after the summary, and only when samples went
    // over full scale.
    if (result.clippedSamples > 0)
        warnAboutClipping (options, result, report);
    return exitOk;
}

} // namespace zemdo::velkor
