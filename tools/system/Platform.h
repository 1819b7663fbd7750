#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

// What velkor-render needs from the operating system besides its files (OutputFileSystem.h) and Ctrl+C
// (Interruption.h): one implementation per system, PlatformPosix.cpp and PlatformWindows.cpp.
namespace zemdo::velkor::platform
{

/** The arguments after the program's name, as Unicode whatever the system's code page: Windows hands main() its
    arguments in the ANSI code page, which cannot spell most names, so there they come from the UTF-16 command
    line. */
juce::StringArray commandLineArguments (int argc, char** argv);

/** Lets a console show the UTF-8 text the tool prints (file names in every script). */
void prepareConsole();

/** How many processors this process may run on. */
int availableProcessors();

/** Returns once value no longer holds old, as std::atomic's wait; wakeAll, called after value changed, wakes those
    waiting on it, as notify_all. On Windows, GCC 12's library waits through a shared table that can lose a
    wake-up (one render in a few hung with two threads, never with one): there it is Windows' own lock and
    condition variable. */
void waitWhile (const std::atomic<std::uint32_t>& value, std::uint32_t old);
void wakeAll (std::atomic<std::uint32_t>& value);

/** Resident memory of this process in megabytes (0 when the system does not say). */
double residentMegabytes();

/** Where to look for a bundle when none is named, in order: the installed layouts and the build tree this
    executable was built in (builtRelativeToExecutable, empty when there is none). */
std::vector<juce::File> bundlePlaces (const juce::String& bundleName, const juce::String& builtRelativeToExecutable,
                                      const juce::String& formatFolder);

/** Those places for a message: "beside this program, ... or ...". */
juce::String describeBundlePlaces (const juce::String& formatFolder);

} // namespace zemdo::velkor::platform
