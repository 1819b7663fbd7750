#pragma once

namespace zemdo::velkor
{

/** Exit codes of velkor-render, one per kind of failure. */
enum ExitCode
{
    exitOk = 0,
    exitUsage = 2,  // unknown option, missing or out-of-range value, a bad session file, an output it may not replace
    exitInput = 3,  // input file missing, unreadable, unsupported, empty, truncated, or rates that do not match
    exitBundle = 4, // a plug-in bundle not found or refusing to load
    exitOutput = 5, // the output cannot be written (no folder, not a regular file, a refused link, disk full,
                    // closed pipe)
    exitInterrupted = 128 // plus the signal's number: 130 for SIGINT, 143 for SIGTERM
};

} // namespace zemdo::velkor
