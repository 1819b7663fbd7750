#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

namespace zemdo::velkor
{

/** Exit codes of velkor-render, one per kind of failure. */
enum ExitCode
{
    exitOk = 0,
    exitUsage = 2,        // unknown option, missing or out-of-range value, an output that is one of the inputs
    exitInput = 3,        // input file missing, unreadable, unsupported, empty, truncated, or rates that do not match
    exitBundle = 4,       // a plug-in bundle not found or refusing to load
    exitOutput = 5,       // the output cannot be written (no folder, not a regular file, disk full, closed pipe)
    exitInterrupted = 128 // plus the signal's number: 130 for SIGINT, 143 for SIGTERM
};

/** Tracks in the built-in demo session. */
constexpr int demoTrackCount = 5;

/** The audio file formats velkor-render writes. */
enum class OutputFormat
{
    wav,
    aiff,
    flac
};

/** The plug-in format of the bundles velkor-render hosts. */
enum class PluginFormat
{
    vst3,
    lv2
};

/** The highest group bus number. */
constexpr int maximumGroupNumber = 32;

/** One track's strip: its channel insert, then its fader and pan into the sum. */
struct TrackSettings
{
    juce::String file;        // empty for a demo track
    float driveDb = 0.0f;     // -12 .. 12
    float dnaPercent = 35.0f; // 0 .. 100
    float gainDb = 0.0f;      // the fader, -144 .. 24
    float pan = 0.0f;         // -1 (left) .. 1 (right)
    bool mute = false;        // left out of the console: no channel instance, nothing in the sum
    int group = 0;            // 0: straight to the main bus
    int channel = 0;          // the number the console shows; 0: the track's position
};

/** A bus's own settings. */
struct BusSettings
{
    float driveDb = 0.0f; // -12 .. 12
    float trimDb = 0.0f;  // -18 .. 18
};

/** Everything one run of velkor-render is told on its command line, checked. */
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
    OutputFormat format = OutputFormat::wav; // from the output's extension, or --format
    std::optional<double> sampleRate;        // none: the inputs' rate (48 kHz for the demo)
    std::optional<double> lengthSeconds;     // none: the longest input
    int bitDepth = 24;                       // 16, 24 or 32 (float, WAV only)
    int blockSize = 512;
    int threads = 0; // 0: one per core
    bool doublePrecision = false;
    float channelDriveDb = 0.0f;           // -12 .. 12
    float dnaPercent = 35.0f;              // 0 .. 100
    int operatingLevelDb = -18;            // -20, -18 or -16
    float busDriveDb = 0.0f;               // -12 .. 12
    float trimDb = 0.0f;                   // -18 .. 18
    bool mainBusIsGroup = false;           // --role group: the last bus runs its group continuation
    std::vector<TrackSettings> tracks;     // one per input file or demo track
    std::map<int, BusSettings> groupBuses; // by group number: one for every group a track feeds
    BusSettings mainBus;
    std::optional<OutputFormat> requestedFormat; // --format
    juce::File session;                          // --session: the tracks and their settings come from it
    juce::File writeSession;                     // --write-session: write the session instead of rendering
    juce::StringArray given;                     // the long names of the options on the command line
    PluginFormat pluginFormat = PluginFormat::vst3;
    juce::File channelBundle, busBundle; // none: searched for (see findBundle)
    bool progress = true;
    int demoTracks = demoTrackCount; // --tracks: how many demo tracks (the five parts, repeated)
    bool automate = false;           // --automate: move every parameter while rendering
    bool reportMemory = false;       // --report-memory: resident memory through the render

    /** Gives every group a track feeds a bus (with the command line's bus drive) where it has none yet. */
    void addMissingGroupBuses();
};

/** Parses the arguments (without the program name). On failure returns nothing and sets the message. */
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& arguments, juce::String& error);

/** Sets the output file (relative to the working folder; "-" for standard output) and the format it implies,
    and checks that the format, the bit depth and standard output go together. */
bool setOutput (RenderOptions& options, const juce::String& output, juce::String& error);

juce::String renderUsage();

/** "WAV", "AIFF" or "FLAC". */
juce::String formatName (OutputFormat format);

} // namespace zemdo::velkor
