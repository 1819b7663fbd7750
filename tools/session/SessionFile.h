#pragma once

#include "tools/session/RenderOptions.h"

#include <optional>
#include <string>

namespace zemdo::velkor
{

/** The largest session file read: a session of the most tracks a render holds takes a few hundred kilobytes. */
constexpr std::size_t largestSessionFile = 4 << 20;

/** Reads the session file options.session names (JSON) into options: the tracks with their strips, the group
    buses, the main bus and the render's settings. What the file leaves out keeps the command line's value, and
    an option given on the command line overrides the file. Paths in the file are relative to its folder, with / or \
    between folders. Refuses text that is not strict JSON, unknown keys, values of the wrong type or out of range,
    groups that are not listed (exitUsage) and track files that are missing or unreadable (exitInput), naming the
    file and the key path; sets the message and the exit code. */
bool readSessionFile (RenderOptions& options, juce::String& error, ExitCode& code);

/** The part of readSessionFile that needs no disk: the text of sessionFile into options. On failure sets problem
    to the key path and what was expected there ("tracks[1].pan: expected ..."). */
bool parseSession (const void* text, std::size_t size, const juce::File& sessionFile, RenderOptions& options,
                   juce::String& problem);

/** The session the options describe, with every value explicit, as the text of a session file that lies at
    sessionFile (its paths are written relative to that file's folder, with /; an output nobody named is put in that
    folder). rate and seconds are the render's.
    Nothing, with the reason in error, when a value lies beyond what a session file holds (the reader would refuse
    it) or the output lies outside the session's folder (where a session may not write). */
std::optional<std::string> sessionFileText (const RenderOptions& options, const juce::File& sessionFile, double rate,
                                            double seconds, juce::String& error);

/** Why an existing file may not be replaced by a session file: empty when it is a session file itself. */
juce::String whyNotASessionFile (const juce::File& existing);

} // namespace zemdo::velkor
