/*
 * Produces the playable track list for a render, either synthetic demo tracks or audio files
 * opened through the given format manager. openTrackFiles first checks every path and opens every
 * reader, so one bad file stops the whole call before any source is built. It then fixes the
 * session rate and wraps each reader in a source, with a resampler when the file's rate differs.
 * Each track's length is counted in samples at the session rate.
 */
#include "tools/TrackSources.h"

#include <cmath>

namespace zemdo::velkor
{

// Every demo track is stereo and lasts seconds at sampleRate; e.g. 3 s at 48000 Hz gives 144000
// samples. A trackCount of zero or less gives an empty session.
SessionTracks demoTracks (double sampleRate, int trackCount, double seconds)
{
    SessionTracks session;
    session.sampleRate = sampleRate;
    for (int t = 0; t < trackCount; ++t)
    {
        TrackSource track;
        track.name = DemoTrackSource::nameOf (t);
        track.numChannels = 2;
        track.length = static_cast<juce::int64> (std::llround (seconds * sampleRate));
        track.source = std::make_unique<DemoTrackSource> (t, sampleRate);
        session.tracks.push_back (std::move (track));
    }
    return session;
}

std::optional<SessionTracks> openTrackFiles (const juce::StringArray& paths, std::optional<double> renderRate,
                                             juce::AudioFormatManager& formats, juce::String& error, ExitCode& code)
{
    // code stays exitInput for every failure and becomes exitOk only at the end.
    code = exitInput;
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;
    for (const auto& path : paths)
    {
        // Relative paths resolve against the working directory; absolute ones are kept as they
        // are.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (file.isDirectory())
        {
            error = "cannot read " + path + ": it is a folder, not an audio file";
            return std::nullopt;
        }
        if (! file.existsAsFile())
        {
            error = "cannot open " + path + ": no such file";
            return std::nullopt;
        }
        // A trial open tells a file that cannot be read apart from an unsupported format; the
        // second stream is created only to fetch the error text.
        if (! juce::FileInputStream (file).openedOk())
        {
            error = "cannot read " + path + ": " + juce::FileInputStream (file).getStatus().getErrorMessage();
            return std::nullopt;
        }
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
        {
            error = path + " is not a WAV, AIFF or FLAC file this tool can read";
            return std::nullopt;
        }
        if (reader->numChannels < 1 || reader->numChannels > 2)
        {
            error = path + " has " + juce::String (reader->numChannels) + " channels; only mono and stereo tracks are supported";
            return std::nullopt;
        }
        // Written as a negated range so that a NaN rate is rejected too.
        if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 384000.0))
        {
            error = path + " has an unusable sample rate (" + juce::String (reader->sampleRate) + " Hz)";
            return std::nullopt;
        }
        readers.push_back (std::move (reader));
    }

    SessionTracks session;
    if (renderRate.has_value())
    {
        session.sampleRate = *renderRate;
    }
    else
    {
        // Without --rate, every file must share the first file's rate.
        session.sampleRate = readers.front()->sampleRate;
        for (std::size_t i = 1; i < readers.size(); ++i)
        {
            if (readers[i]->sampleRate != session.sampleRate)
            {
                error = "the inputs' sample rates differ: " + paths[0] + " is " + juce::String (session.sampleRate) + " Hz, "
                        + paths[static_cast<int> (i)] + " is " + juce::String (readers[i]->sampleRate)
                        + " Hz; pass --rate to resample them all to one rate";
                return std::nullopt;
            }
        }
    }

    for (std::size_t i = 0; i < readers.size(); ++i)
    {
        auto& reader = readers[i];
        TrackSource track;
        track.name = juce::File (paths[static_cast<int> (i)]).getFileNameWithoutExtension();
        track.numChannels = static_cast<int> (reader->numChannels);
        const double fileRate = reader->sampleRate;
        // Converted to the session rate and rounded up; e.g. 44100 samples at 44100 Hz rendered at
        // 48000 Hz give 48000.
        track.length = static_cast<juce::int64> (std::ceil (static_cast<double> (reader->lengthInSamples) * session.sampleRate / fileRate));

        // The true flag makes the source delete the reader it takes over.
        auto fileSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        if (fileRate == session.sampleRate)
        {
            track.source = std::move (fileSource);
        }
        else
        {
            auto resampled = std::make_unique<juce::ResamplingAudioSource> (fileSource.release(), true, track.numChannels);
            // The ratio is input rate over output rate; e.g. 44100/48000 ≈ 0.919 reads fewer file
            // samples per output sample.
            resampled->setResamplingRatio (fileRate / session.sampleRate);
            track.source = std::move (resampled);
        }
        session.tracks.push_back (std::move (track));
    }
    code = exitOk;
    return session;
}

} // namespace zemdo::velkor
