/*
 * Runs one offline render: it opens the input files or builds demo tracks, sizes the mix from
 * them, builds a ConsoleGraph and pushes every track through it block by block. The result goes
 * into a temporary WAV that is moved onto the target only after the render and the graph release
 * have finished. runRender keeps a fixed order: session, graph build, output open, render loop,
 * registry snapshot, graph release, commit. Any failing step returns its exit code through fail,
 * and OutputFile's destructor then deletes the partial file. renderWith is templated so the graph
 * can run in float or double, while the file always receives float samples.
 */
#include "tools/RenderSession.h"

#include "registry/ConsoleRegistry.h"
#include "tools/ConsoleGraph.h"
#include "tools/ProgressBar.h"
#include "tools/TrackSources.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace zemdo::velkor
{

namespace
{
    // Zero or negative gain maps to a -200 dB floor instead of log10's minus infinity; e.g. 0.5
    // gives about -6.02 dB.
    double decibels (double gain) { return gain > 0.0 ? 20.0 * std::log10 (gain) : -200.0; }

    /** Resident memory of this process in megabytes. */
    double residentMegabytes()
    {
        // Both stay 0 when the file cannot be opened or parsed, so the function then reports 0 MB
        // instead of failing.
        long pages = 0, resident = 0;
        if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
        {
            // /proc/self/statm gives sizes in pages, and its second field is the resident set.
            if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (statm);
        }
        // Pages times the page size gives bytes; e.g. 25600 resident pages of 4096 bytes give 100
        // MB.
        return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }

    // Used only for the summary: 4x below 88.2 kHz, 2x below 176.4 kHz, otherwise 1x; e.g. 48000
    // Hz gives 4 and a model rate of 192000 Hz.
    int oversamplingFactorFor (double rate) { return rate < 88200.0 ? 4 : (rate < 176400.0 ? 2 : 1); }

    // Prints the message on stderr with the tool's prefix and returns code unchanged, so callers
    // can write return fail (...).
    int fail (ExitCode code, const juce::String& message)
    {
        std::fprintf (stderr, "velkor-render: %s\n", message.toRawUTF8());
        return code;
    }

    /** Writes to a temporary file beside the target and moves it into place only when everything worked. */
    class OutputFile
    {
    public:
        // The temporary is a hidden sibling in the same folder; e.g. out/mix.wav is written as
        // out/.mix.wav.partial.
        explicit OutputFile (const juce::File& target)
            : destination (target), temporary (target.getSiblingFile ("." + target.getFileName() + ".partial")) {}
        // Runs on every exit path. After a successful commit the temporary no longer exists, so
        // the delete only removes what a failed render left. The writer is reset first so the file
        // is closed before it is deleted.
        ~OutputFile()
        {
            writer.reset();
            temporary.deleteFile();
        }

        // A missing destination folder is checked up front, so the message names the destination
        // and not the hidden temporary.
        bool open (double rate, int channels, int bits, juce::String& error)
        {
            if (! destination.getParentDirectory().isDirectory())
            {
                error = "cannot write " + destination.getFullPathName() + ": no such folder";
                return false;
            }
            // Removes any leftover partial file, because FileOutputStream appends to an existing
            // file instead of truncating it.
            temporary.deleteFile();
            auto stream = std::make_unique<juce::FileOutputStream> (temporary);
            if (! stream->openedOk())
            {
                error = "cannot write " + destination.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
                return false;
            }
            juce::WavAudioFormat wav;
            // The stream stays in the unique_ptr until the writer exists, so a failed creation
            // still deletes it here.
            writer.reset (wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), bits, {}, 0));
            if (writer == nullptr)
            {
                error = "cannot write a " + juce::String (bits) + "-bit WAV file at " + juce::String (rate) + " Hz";
                return false;
            }
            // Ownership has passed to the writer, so the unique_ptr must let go to avoid a double
            // delete.
            stream.release();
            return true;
        }

        // A count of zero or less writes nothing and reports success, as happens for blocks that
        // lie entirely inside the skipped latency. Call it only after a successful open.
        bool write (const juce::AudioBuffer<float>& block, int start, int count)
        {
            return count <= 0 || writer->writeFromAudioSampleBuffer (block, start, count);
        }

        // Call it only after the last write. Returns false when the move fails, and the destructor
        // then removes the temporary.
        bool commit()
        {
            writer.reset(); // flushes and closes
            return temporary.moveFileTo (destination);
        }

    private:
        juce::File destination, temporary;
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };

    // Renders the whole session through graph with Sample as the processing type and writes float
    // audio to output. peakIn and peakOut are only raised, to the largest absolute sample seen, so
    // callers start them at zero. Returns exitOk or the exit code of a failed write.
    template <typename Sample>
    int renderWith (const RenderOptions& options, SessionTracks& session, ConsoleGraph& graph, OutputFile& output,
                    juce::int64 length, int outputChannels, double& peakIn, double& peakOut)
    {
        const int block = options.blockSize;
        std::vector<juce::AudioBuffer<Sample>> trackBlocks;
        for (auto& track : session.tracks)
        {
            // One Sample buffer per track, sized to its channel count and kept in the same order
            // as session.tracks.
            trackBlocks.emplace_back (track.numChannels, block);
            track.source->prepareToPlay (block, session.sampleRate);
        }
        // Sources deliver float, so every read goes through this one float buffer before
        // conversion to Sample; two channels covers the mono and stereo tracks the sources
        // provide.
        juce::AudioBuffer<float> readBlock (2, block);
        juce::AudioBuffer<Sample> mixed (outputChannels, block);
        juce::AudioBuffer<float> toWrite (outputChannels, block);

        // Render the latency on top and drop it from the front: the output lines up with the input.
        const juce::int64 latency = graph.getLatency();
        // Example: 48000 samples with 64 samples of latency renders 48064 samples, and the first
        // 64 output samples are dropped.
        const juce::int64 total = length + latency;
        ProgressBar progress (options.progress);
        int quartersReported = 0;

        for (juce::int64 done = 0; done < total; done += block)
        {
            // The last block may be shorter; e.g. a total of 1000 with blocks of 256 ends with n =
            // 232.
            const int n = static_cast<int> (juce::jmin<juce::int64> (block, total - done));
            // Automation time is taken at the block start in seconds, so it changes at most once
            // per block.
            if (options.automate)
                graph.automate (static_cast<double> (done) / session.sampleRate);
            for (std::size_t t = 0; t < session.tracks.size(); ++t)
            {
                auto& track = session.tracks[t];
                // Cleared every time so that a track which has ended, or a source that fills less
                // than n samples, contributes silence.
                readBlock.clear();
                if (done < track.length)
                {
                    juce::AudioSourceChannelInfo info (&readBlock, 0, n);
                    track.source->getNextAudioBlock (info);
                }
                for (int c = 0; c < track.numChannels; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        // Samples past the track's end or past the render length (which --length
                        // may shorten) are zeroed, so the latency tail feeds silence into the
                        // graph. peakIn counts only samples inside that range.
                        const bool inside = done + i < juce::jmin (track.length, length);
                        const float x = inside ? readBlock.getSample (c, i) : 0.0f;
                        peakIn = juce::jmax (peakIn, static_cast<double> (std::abs (x)));
                        trackBlocks[t].setSample (c, i, static_cast<Sample> (x));
                    }
            }

            graph.process (trackBlocks, mixed, n);

            // Leading samples of this block that still fall in the latency; e.g. a latency of 100
            // with blocks of 64 gives 64, then 36, then 0 from then on.
            const juce::int64 skip = juce::jlimit<juce::int64> (0, n, latency - done);
            for (int c = 0; c < outputChannels; ++c)
                for (int i = 0; i < n; ++i)
                    toWrite.setSample (c, i, static_cast<float> (mixed.getSample (c, i)));
            // The peak is measured only on the samples that are written, after conversion to
            // float.
            for (int c = 0; c < outputChannels; ++c)
                peakOut = juce::jmax (peakOut, static_cast<double> (toWrite.getMagnitude (c, static_cast<int> (skip), n - static_cast<int> (skip))));
            if (! output.write (toWrite, static_cast<int> (skip), n - static_cast<int> (skip)))
                return fail (exitOutput, "writing the output failed (disk full?)");
            // Progress includes the latency tail, so it reaches 1 exactly at the last block.
            const double fraction = static_cast<double> (done + n) / static_cast<double> (total);
            progress.update (fraction);
            // A loop so that one large block crossing several quarter marks reports each of them.
            // The bar is finished first so the memory line is not printed into it.
            while (options.reportMemory && quartersReported < 4 && fraction >= 0.25 * (quartersReported + 1))
            {
                ++quartersReported;
                progress.finish();
                std::printf ("  memory       %3d%% rendered: %.1f MB resident\n", 25 * quartersReported, residentMegabytes());
            }
        }
        for (auto& track : session.tracks)
            track.source->releaseResources();
        return exitOk;
    }
} // namespace

// Returns the process exit code. Without inputs it uses demo tracks at the given rate (48 kHz by
// default) and length (3 s by default).
int runRender (const RenderOptions& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    juce::String error;
    ExitCode code = exitOk;
    std::optional<SessionTracks> session;
    if (options.inputs.isEmpty())
        session = demoTracks (options.sampleRate.value_or (48000.0), options.demoTracks, options.lengthSeconds.value_or (3.0));
    else
        session = openTrackFiles (options.inputs, options.sampleRate, formats, error, code);
    if (! session.has_value())
        return fail (code, error);

    // The render length is the longest track unless --length sets it, and the output has as many
    // channels as the widest track, with mono as the minimum.
    juce::int64 length = 0;
    std::vector<int> trackChannels;
    int outputChannels = 1;
    for (const auto& track : session->tracks)
    {
        length = juce::jmax (length, track.length);
        trackChannels.push_back (track.numChannels);
        outputChannels = juce::jmax (outputChannels, track.numChannels);
    }
    // E.g. 2.5 s at 44100 Hz gives 110250 samples, which may be shorter or longer than the tracks;
    // renderWith pads with silence.
    if (options.lengthSeconds.has_value())
        length = static_cast<juce::int64> (std::llround (*options.lengthSeconds * session->sampleRate));

    BundleHost host;
    ConsoleGraph graph;
    if (! graph.build (host, options, trackChannels, outputChannels, session->sampleRate, error))
        return fail (exitBundle, error);

    // Opened only after the graph has built, so a failed build never creates the temporary file.
    OutputFile output (options.output);
    if (! output.open (session->sampleRate, outputChannels, options.bitDepth, error))
        return fail (exitOutput, error);

    double peakIn = 0.0, peakOut = 0.0;
    const int rendered = options.doublePrecision
                             ? renderWith<double> (options, *session, graph, output, length, outputChannels, peakIn, peakOut)
                             : renderWith<float> (options, *session, graph, output, length, outputChannels, peakIn, peakOut);
    // The output is not committed, and its destructor deletes the partial file.
    if (rendered != exitOk)
        return rendered;

    // The console as the shared table sees it, while every instance is still on it.
    const auto console = ConsoleRegistry::snapshot (ConsoleRegistry::hashConsoleId ("A"));
    const int latency = graph.getLatency();
    const int groupCount = graph.getGroupCount();
    graph.release();

    if (! output.commit())
        return fail (exitOutput, "cannot move the output into place at " + options.output.getFullPathName());

    const double rate = session->sampleRate;
    std::printf ("velkor-render: %s\n", options.inputs.isEmpty() ? "built-in demo session" : "rendered your tracks");
    // The lambda's joined string lives until the end of the printf statement, so its raw pointer
    // stays valid during the call.
    std::printf ("  tracks       %d (%s)\n", static_cast<int> (session->tracks.size()), [&] {
        juce::StringArray names;
        for (const auto& t : session->tracks)
            names.add (t.name);
        return names.joinIntoString (", ");
    }().toRawUTF8());
    std::printf ("  buses        %d group%s, 1 %s bus\n", groupCount, groupCount == 1 ? "" : "s", options.mainBusIsGroup ? "group-role" : "main");
    std::printf ("  rate         %.0f Hz, %s precision, blocks of %d\n", rate, options.doublePrecision ? "double" : "single", options.blockSize);
    // E.g. 44100 Hz prints 4x with models at 176400 Hz.
    std::printf ("  oversampling %dx (models at %.0f Hz)\n", oversamplingFactorFor (rate), rate * oversamplingFactorFor (rate));
    std::printf ("  latency      %d samples, compensated\n", latency);
    std::printf ("  length       %.3f s\n", static_cast<double> (length) / rate);
    // A silent render prints the -200 dB floor.
    std::printf ("  peak in      %.2f dBFS (loudest track)\n", decibels (peakIn));
    std::printf ("  peak out     %.2f dBFS\n", decibels (peakOut));
    std::printf ("  console      A: %u channel(s), %u group(s), %u main(s); registry %s\n", console.channels, console.groups,
                 console.mains, console.shared ? "shared" : "local");
    std::printf ("  wrote        %s (%d-bit%s WAV, %d channel%s)\n", options.output.getFullPathName().toRawUTF8(), options.bitDepth,
                 options.bitDepth == 32 ? " float" : "", outputChannels, outputChannels == 1 ? "" : "s");
    return exitOk;
}

} // namespace zemdo::velkor
