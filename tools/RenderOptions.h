#pragma once

#include <juce_core/juce_core.h>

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
    float channelDriveDb = 0.0f;   // -12 .. 12
    float dnaPercent = 35.0f;      // 0 .. 100
    int operatingLevelDb = -18;    // -20, -18 or -16
    float busDriveDb = 0.0f;       // -12 .. 12
    float trimDb = 0.0f;           // -18 .. 18
    bool mainBusIsGroup = false;   // --role group: the last bus runs its group continuation
    std::vector<int> groupOfTrack; // per input track: 0 = straight to the main bus, else its group
    PluginFormat pluginFormat = PluginFormat::vst3;
    juce::File channelBundle, busBundle; // none: searched for (see findBundle)
    bool progress = true;
    int demoTracks = demoTrackCount; // --tracks: how many demo tracks (the five parts, repeated)
    bool automate = false;           // --automate: move every parameter while rendering
    bool reportMemory = false;       // --report-memory: resident memory through the render

    int numberOfGroups() const;
};

/** Parses the arguments (without the program name). On failure returns nothing and sets the message. */
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& arguments, juce::String& error);

juce::String renderUsage();

/** "WAV", "AIFF" or "FLAC". */
juce::String formatName (OutputFormat format);

} // namespace zemdo::velkor
