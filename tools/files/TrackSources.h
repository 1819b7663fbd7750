#pragma once

#include "tools/ExitCode.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

namespace zemdo::velkor
{

/** One input track as the render reads it: its audio at the render rate, block by block. */
struct TrackSource
{
    juce::String name;
    int numChannels = 0;
    juce::int64 length = 0; // samples at the render rate
    double fileRate = 0.0;  // the file's own rate; 0 for a demo track
    std::unique_ptr<juce::AudioSource> source;

    bool isResampled (double renderRate) const { return fileRate > 0.0 && fileRate != renderRate; }
};

struct SessionTracks
{
    std::vector<TrackSource> tracks;
    double sampleRate = 48000.0;
};

/** Opens WAV, AIFF or FLAC files (mono or stereo, regular files only), recognised by their content whatever their
    names say.
    Without a render rate all files must share one rate, which becomes the render rate; with one, every file is
    resampled to it. A file without frames, or shorter than its header says, is refused. On failure sets the
    message and the exit code and returns nothing. */
std::optional<SessionTracks> openTrackFiles (const juce::StringArray& paths, std::optional<double> renderRate,
                                             juce::AudioFormatManager& formats, juce::String& error, ExitCode& code);

} // namespace zemdo::velkor
