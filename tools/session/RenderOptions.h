#pragma once

#include "tools/ExitCode.h"
#include "tools/files/OutputFormat.h"
#include "tools/session/RenderSettings.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

namespace zemdo::velkor
{

/** Tracks in the built-in demo session: its five parts. */
constexpr int demoTrackCount = 5;

/** The plug-in format of the bundles velkor-render hosts. */
enum class PluginFormat
{
    vst3,
    lv2
};

/** One track's strip: its channel insert, then its fader and pan into the sum. */
struct TrackSettings
{
    juce::String file; // empty for a demo track
    float driveDb = static_cast<float> (settings::drive.defaultValue);
    float dnaPercent = static_cast<float> (settings::dna.defaultValue);
    float gainDb = static_cast<float> (settings::gain.defaultValue); // the fader
    float pan = static_cast<float> (settings::pan.defaultValue);     // -1 (left) .. 1 (right)
    bool mute = false; // left out of the console: no channel instance, nothing in the sum
    int group = 0;     // 0: straight to the main bus
    int channel = 0;   // the number the console shows; 0: the track's position
};

/** A bus's own settings. */
struct BusSettings
{
    float driveDb = static_cast<float> (settings::busDrive.defaultValue);
    float trimDb = static_cast<float> (settings::trim.defaultValue);
};

/** Everything one run of velkor-render is told on its command line and in a session file, checked. */
struct RenderOptions
{
    enum class Mode
    {
        render,
        analyze,
        help,
        version
    };

    Mode mode = Mode::render;
    juce::StringArray inputs;                // none: the built-in demo session
    juce::File output;                       // default set by the caller
    bool outputToStandardOut = false;        // -o -: the WAV goes to standard output, the report to standard error
    bool outputNamedBySession = false;       // the session file's "output", not -o: it stays in the session's folder
    OutputFormat format = OutputFormat::wav; // from the output's extension, or --format
    std::optional<double> sampleRate;        // none: the inputs' rate (48 kHz for the demo)
    std::optional<double> lengthSeconds;     // none: the longest input
    int bitDepth = static_cast<int> (settings::bits.defaultValue); // 16, 24 or 32 (float, WAV only)
    int blockSize = static_cast<int> (settings::block.defaultValue);
    int threads = 0; // 0: one per core
    bool doublePrecision = false;
    float channelDriveDb = static_cast<float> (settings::drive.defaultValue);
    float dnaPercent = static_cast<float> (settings::dna.defaultValue);
    int operatingLevelDb = static_cast<int> (settings::level.defaultValue);
    float busDriveDb = static_cast<float> (settings::busDrive.defaultValue);
    float trimDb = static_cast<float> (settings::trim.defaultValue);
    bool mainBusIsGroup = false;           // --role group: the last bus runs its group continuation
    std::vector<TrackSettings> tracks;     // one per input file or demo track
    std::map<int, BusSettings> groupBuses; // by group number: one for every group a track feeds
    BusSettings mainBus;
    std::optional<OutputFormat> requestedFormat; // --format
    juce::File session;                          // --session: the tracks and their settings come from it
    juce::File writeSession;                     // --write-session: write the session instead of rendering
    juce::StringArray given;                     // the long names of the options on the command line
    PluginFormat pluginFormat = PluginFormat::vst3;
    juce::File channelBundle, busBundle; // none: searched for
    bool progress = true;
    int demoTracks = static_cast<int> (settings::tracks.defaultValue); // --tracks: the five parts, repeated
    bool automate = false;     // --automate: move every parameter while rendering
    bool reportMemory = false; // --report-memory: resident memory through the render

    /** Gives every group a track feeds a bus (with the command line's bus drive) where it has none yet. */
    void addMissingGroupBuses();

    /** The files this run reads: the tracks and the session file. An output never replaces one of them. */
    juce::StringArray filesRead() const;
};

/** Sets the output file (relative to the working folder; "-" for standard output) and the format it implies,
    and checks that the format, the bit depth and standard output go together. */
bool setOutput (RenderOptions& options, const juce::String& output, juce::String& error);

} // namespace zemdo::velkor
