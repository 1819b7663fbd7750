#pragma once

#include "tools/RenderOptions.h"

namespace zemdo::velkor
{

/** Reads the session file options.session names (JSON) into options: the tracks with their strips, the group
    buses, the main bus and the render's settings. What the file leaves out keeps the command line's value, and
    an option given on the command line overrides the file. Paths in the file are relative to its folder.
    Refuses unknown keys, values of the wrong type or out of range, groups that are not listed and track files
    that are missing or unreadable, naming the file and the key path; sets the message and the exit code. */
bool readSessionFile (RenderOptions& options, juce::String& error, ExitCode& code);

/** The session the options describe, with every value explicit, as the text of a session file that lies at
    sessionFile (its paths are written relative to that file's folder). rate and seconds are the render's. */
juce::String sessionFileText (const RenderOptions& options, const juce::File& sessionFile, double rate, double seconds);

} // namespace zemdo::velkor
