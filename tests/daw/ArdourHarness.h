// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Running Debian's Ardour 7 headless (ardour7-lua on the Dummy backend) and reading what it leaves behind: exported
// mixes, saved plug-in state and the console table of its process.

#include "registry/RegistryTable.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zemdo::velkor::daw
{

/** A plug-in format the test runs the session in: Ardour's name for it and the built plug-ins. */
struct PluginFormat
{
    std::string ardourType;    // a key of ARDOUR.PluginType: "VST3", "LV2"
    std::string channelPlugin; // what Ardour's plug-in lookup is given: a name or a unique id
    std::string busPlugin;
    std::vector<juce::File> bundles;
};

/** How one ardour7-lua process ended, and what it printed. */
struct ArdourExit
{
    pid_t pid = -1;
    int exitCode = -1;
    int signal = 0;
    bool timedOut = false;
    juce::String log;

    bool clean() const { return ! timedOut && signal == 0 && exitCode == 0; }
    bool printed (const juce::String& line) const;
    /** "exit code 1", "signal 11" or "timed out", then the end of the log. */
    juce::String describe() const;
};

/** Ardour with a home, configuration and plug-in cache of its own under one folder, so the user's are never read
    or touched and every run starts clean. */
class Ardour
{
public:
    /** ardour7-lua on PATH, or nothing when Ardour is not installed. */
    static std::optional<juce::File> findLua();

    Ardour (const juce::File& folder, const PluginFormat& format);

    /** Writes the private configuration (export format, test signal) and makes the plug-ins known to Ardour.
        Returns an error message, empty on success. */
    juce::String prepare();

    /** Called when the script stops at a checkpoint; the script goes on when this returns. */
    using CheckpointHandler = std::function<void (const juce::String& name, pid_t pid)>;

    /** Runs tests/daw/velkor_session.lua with the command and key=value arguments (plus the session's folders and
        the plug-ins' names), answering its checkpoints. */
    ArdourExit run (const juce::String& command, const juce::StringArray& arguments,
                    const CheckpointHandler& onCheckpoint = {}, int timeoutSeconds = 90);

    juce::File exports() const { return folder.getChildFile ("exports"); }

private:
    ArdourExit spawn (const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                      const juce::File& log, const juce::File& sync, const CheckpointHandler& onCheckpoint,
                      int timeoutSeconds);

    juce::File folder;
    PluginFormat format;
    std::vector<std::string> environment;
    juce::StringArray pluginArguments;
    int runs = 0;
};

/** The console table of a process, found by its pid (the object's key part is not assumed). */
std::optional<RegistryTable> readConsoleTable (pid_t pid);

/** Removes console tables a dead process left behind. */
void removeConsoleTables (pid_t pid);

struct ConsoleCount
{
    std::uint32_t channels = 0, groups = 0, mains = 0;
    bool operator== (const ConsoleCount&) const = default;
};

/** Live, active members of one console by role. */
ConsoleCount countMembers (const RegistryTable& table, const std::string& consoleId);

/** A plug-in instance's own saved document: its console, number, seed and parameter values. */
struct InstanceState
{
    juce::String consoleId, logicalId, dnaSeed;
    std::map<juce::String, juce::String> parameters;
    bool operator== (const InstanceState&) const = default;
};

/** The saved state of the first plug-in insert of each route in a session file, by route name: from the session file
    itself (VST3) or the state folders Ardour keeps beside it (LV2). */
std::map<juce::String, InstanceState> readInstanceStates (const juce::File& sessionFile, const PluginFormat& format,
                                                          juce::String& error);

/** Sets attributes of one instance's document inside a saved session ("consoleId", "logicalId", "dnaSeed"), as its
    editor would have before saving. A VST3 insert's values must keep their length. Returns an error message, empty
    on success. */
juce::String editInstanceState (const juce::File& sessionFile, const PluginFormat& format, const juce::String& route,
                                const std::map<juce::String, juce::String>& attributes);

std::optional<juce::AudioBuffer<float>> readWav (const juce::File& file, double& sampleRate);

/** Where a candidate mix lines up best with a reference, searched over +-maxShift samples: a positive shift means
    the candidate comes late. The residual is the energy of the difference at that shift against the reference's,
    in dB, over the part of the mix that every shift covers. */
struct Alignment
{
    int shift = 0;
    double residualDb = 0.0;
};

Alignment align (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& candidate, int maxShift);

/** Amplitude of one sine component of a channel, measured over [start, start + length). */
double toneAmplitude (const juce::AudioBuffer<float>& audio, int channel, double frequency, double sampleRate,
                      int start, int length);

} // namespace zemdo::velkor::daw
