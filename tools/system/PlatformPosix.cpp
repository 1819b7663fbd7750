/*
 * Gives the POSIX answers to Platform.h: arguments read as UTF-8, the processor count from the
 * affinity mask, resident memory from /proc/self/statm, waiting through std::atomic's own wait and
 * notify, and bundle places rooted at the executable's real folder.
 */
#include "tools/system/Platform.h"

#include <cstdio>
#include <sched.h>
#include <unistd.h>

namespace zemdo::velkor::platform
{

juce::StringArray commandLineArguments (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    return arguments;
}

void prepareConsole() {}

int availableProcessors()
{
    cpu_set_t allowed;
    // The affinity mask counts only the processors this process may run on, e.g. 4 under taskset
    // -c 0-3 on an 8-core machine; the system's count is the fallback when the call fails.
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        return juce::jmax (1, CPU_COUNT (&allowed));
    return juce::jmax (1, juce::SystemStats::getNumCpus());
}

double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        // The second field is resident pages: 25600 pages of 4096 bytes give 100 megabytes. A
        // missing file or bad read leaves 0.
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (statm);
    }
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void waitWhile (const std::atomic<std::uint32_t>& value, std::uint32_t old)
{
    value.wait (old, std::memory_order_acquire);
}

void wakeAll (std::atomic<std::uint32_t>& value)
{
    value.notify_all();
}

std::vector<juce::File> bundlePlaces (const juce::String& bundleName, const juce::String& builtRelativeToExecutable,
                                      const juce::String& formatFolder)
{
    // /proc/self/exe names the executable itself even when it was started through a link or from PATH.
    const auto folder = juce::File ("/proc/self/exe").getLinkedTarget().getParentDirectory();
    // Listed in search order, from beside the executable to the system folders.
    return {
        folder.getChildFile (bundleName),
        folder.getChildFile ("../lib/" + formatFolder).getChildFile (bundleName),
        folder.getChildFile (builtRelativeToExecutable),
        juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile ("." + formatFolder)
            .getChildFile (bundleName),
        juce::File ("/usr/local/lib/" + formatFolder).getChildFile (bundleName),
        juce::File ("/usr/lib/" + formatFolder).getChildFile (bundleName),
    };
}

juce::String describeBundlePlaces (const juce::String& formatFolder)
{
    return "beside this program, in ../lib/" + formatFolder + ", in the build tree, ~/." + formatFolder
        + ", /usr/local/lib/" + formatFolder + " or /usr/lib/" + formatFolder;
}

} // namespace zemdo::velkor::platform
