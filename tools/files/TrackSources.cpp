/*
 * Opens the input audio files of a render and turns each into an audio source at one common rate.
 * Each path is checked in turn (it exists, is a regular file, opens, decodes, has one or two
 * channels, an allowed rate, some frames and all the frames its header promises), and the first
 * failure stops everything with a message. Only once every reader is kept is the render rate
 * settled; then each reader is wrapped, through a resampler where its rate differs, into a
 * TrackSource.
 */
#include "tools/files/TrackSources.h"

#include "tools/files/OutputFileSystem.h"
#include "tools/session/RenderSettings.h"

#include <FLAC/stream_decoder.h>

#include <cmath>

namespace zemdo::velkor
{

namespace
{
    /** Frames libFLAC can decode from a FLAC file. Checking that the last frame can be sought is enough for a
        whole file; only a file cut short is decoded to the end, to say how much of it is there. */
    juce::int64 decodableFlacFrames (const juce::File& file, juce::int64 promised)
    {
        // Client data for the write callback, which adds up the frames of every block decoded.
        struct Decoding
        {
            juce::int64 frames = 0;
        } decoding;
        auto* decoder = FLAC__stream_decoder_new();
        // Without a decoder the header's count is taken on trust.
        if (decoder == nullptr)
            return promised;
        const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                                 void* data) {
            static_cast<Decoding*> (data)->frames += frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
        // Stays at the promised count when the file cannot be opened or its last frame can be
        // sought.
        juce::int64 frames = promised;
        if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), onFrame, nullptr, onError,
                                            &decoding)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            // promised is at least 1 here, as openTrackFiles refuses files without frames before
            // asking, so the seek targets the last frame.
            const bool endReachable = FLAC__stream_decoder_process_until_end_of_metadata (decoder)
                && FLAC__stream_decoder_seek_absolute (decoder, static_cast<FLAC__uint64> (promised - 1));
            if (! endReachable)
            {
                // The reset rewinds to the start of the stream, and the count is zeroed because
                // decoding before it may already have counted blocks.
                FLAC__stream_decoder_reset (decoder);
                decoding.frames = 0;
                FLAC__stream_decoder_process_until_end_of_stream (decoder);
                frames = decoding.frames;
            }
            FLAC__stream_decoder_finish (decoder);
        }
        FLAC__stream_decoder_delete (decoder);
        return frames;
    }

    /** Frames the file really holds, which is fewer than the header promises when the file was cut short. */
    juce::int64 framesInFile (const juce::File& file, const juce::AudioFormatReader& reader,
                              juce::AudioFormatManager& formats)
    {
        // Finds the format that made the reader by its name; with no such format the header's
        // count stands.
        for (auto* format : formats)
        {
            if (format->getFormatName() != reader.getFormatName())
                continue;
            if (reader.getFormatName().containsIgnoreCase ("FLAC"))
                return decodableFlacFrames (file, reader.lengthInSamples);
            // The mapped reader maps what of the data the file holds and no more.
            std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));
            if (mapped == nullptr)
                return reader.lengthInSamples;
            // A file that cannot be mapped whole counts as holding nothing, so it is refused as
            // truncated.
            return mapped->mapEntireFile() ? mapped->getMappedSection().getEnd() : 0;
        }
        return reader.lengthInSamples;
    }

    juce::String duration (juce::int64 frames, double rate)
    {
        return juce::String (static_cast<double> (frames) / rate, 3) + " s (" + juce::String (frames) + " frames)";
    }
} // namespace

std::optional<SessionTracks> openTrackFiles (const juce::StringArray& paths, std::optional<double> renderRate,
                                             juce::AudioFormatManager& formats, juce::String& error, ExitCode& code)
{
    // Every early return leaves the input-error code; exitOk is set only after all tracks are
    // built.
    code = exitInput;
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;
    for (const auto& path : paths)
    {
        // Relative paths are taken from the working folder; the path as typed is kept for messages
        // and track names.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        bool missing = false;
        juce::String problem;
        // Links are followed, so a link to an audio file is checked as the file it leads to.
        const auto info = filesystem::inspectPath (file, true, missing, problem);
        if (! info.has_value())
        {
            error = "cannot open " + path + ": " + (missing ? juce::String ("no such file") : problem);
            return std::nullopt;
        }
        if (info->kind == filesystem::PathKind::folder)
        {
            error = "cannot read " + path + ": it is a folder, not an audio file";
            return std::nullopt;
        }
        // A FIFO or a device would be read forever, or block the render before it starts.
        if (info->kind != filesystem::PathKind::regular)
        {
            error = "cannot read " + path + ": it is not a regular file";
            return std::nullopt;
        }
        const auto readable = filesystem::anyLengthFile (file);
        // Opening a stream first lets the message carry the system's reason, rather than the
        // generic one given when no reader can be made.
        if (juce::FileInputStream stream (readable); ! stream.openedOk())
        {
            error = "cannot read " + path + ": " + stream.getStatus().getErrorMessage();
            return std::nullopt;
        }
        // By content: a WAV named .aiff is still a WAV.
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (readable.createInputStream()));
        if (reader == nullptr)
        {
            error = path + " is not a WAV, AIFF or FLAC file this tool can read";
            return std::nullopt;
        }
        if (reader->numChannels < 1 || reader->numChannels > 2)
        {
            error = path + " has " + juce::String (reader->numChannels)
                + " channels; only mono and stereo tracks are supported";
            return std::nullopt;
        }
        // Written as a negation so a NaN rate, which fails both comparisons, is refused too.
        if (! (reader->sampleRate >= settings::rate.minimum && reader->sampleRate <= settings::rate.maximum))
        {
            error = path + " has a sample rate of " + juce::String (reader->sampleRate) + " Hz; tracks at "
                + juce::String (settings::rate.minimum) + " to " + juce::String (settings::rate.maximum)
                + " Hz can be rendered";
            return std::nullopt;
        }
        if (reader->lengthInSamples <= 0)
        {
            error = path + " holds no audio (0 frames)";
            return std::nullopt;
        }
        // Comes after the zero-frame check, which decodableFlacFrames relies on; a file holding
        // more than promised passes.
        if (const auto held = framesInFile (readable, *reader, formats); held < reader->lengthInSamples)
        {
            error = path + " is truncated: its header promises "
                + duration (reader->lengthInSamples, reader->sampleRate) + " but the file holds "
                + duration (held, reader->sampleRate);
            return std::nullopt;
        }
        readers.push_back (std::move (reader));
    }

    SessionTracks session;
    // A given rate wins and each differing file is resampled below; otherwise every file must
    // match the first file's rate exactly.
    if (renderRate.has_value())
    {
        session.sampleRate = *renderRate;
    }
    else
    {
        session.sampleRate = readers.front()->sampleRate;
        for (std::size_t i = 1; i < readers.size(); ++i)
        {
            if (readers[i]->sampleRate != session.sampleRate)
            {
                error = "the inputs' sample rates differ: " + paths[0] + " is " + juce::String (session.sampleRate)
                    + " Hz, " + paths[static_cast<int> (i)] + " is " + juce::String (readers[i]->sampleRate)
                    + " Hz; pass --rate to resample them all to one rate";
                return std::nullopt;
            }
        }
    }

    for (std::size_t i = 0; i < readers.size(); ++i)
    {
        auto& reader = readers[i];
        TrackSource track;
        // Named by the path as given, without folders or extension: "mix/drums.wav" becomes
        // "drums".
        track.name = juce::File (paths[static_cast<int> (i)]).getFileNameWithoutExtension();
        track.numChannels = static_cast<int> (reader->numChannels);
        const double fileRate = reader->sampleRate;
        track.fileRate = fileRate;
        // Length at the render rate, rounded up: 1000 frames at 44100 Hz rendered at 48000 Hz give
        // 1000 × 48000 / 44100 ≈ 1088.4, so 1089.
        track.length = static_cast<juce::int64> (
            std::ceil (static_cast<double> (reader->lengthInSamples) * session.sampleRate / fileRate));

        // The source owns the reader and deletes it; the resampler below likewise owns the file
        // source.
        auto fileSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        if (fileRate == session.sampleRate)
        {
            track.source = std::move (fileSource);
        }
        else
        {
            auto resampled =
                std::make_unique<juce::ResamplingAudioSource> (fileSource.release(), true, track.numChannels);
            // File samples read per rendered sample: 44100 / 48000 = 0.91875 for the example
            // above.
            resampled->setResamplingRatio (fileRate / session.sampleRate);
            track.source = std::move (resampled);
        }
        session.tracks.push_back (std::move (track));
    }
    code = exitOk;
    return session;
}

} // namespace zemdo::velkor
