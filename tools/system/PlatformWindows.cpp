#include "tools/system/Platform.h"

#include <windows.h>

#define PSAPI_VERSION 2 // kernel32's K32GetProcessMemoryInfo, no psapi.dll
#include <psapi.h>
#include <shellapi.h>

#include <bit>

namespace zemdo::velkor::platform
{

juce::StringArray commandLineArguments (int, char**)
{
    juce::StringArray arguments;
    int count = 0;
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count); wide != nullptr)
    {
        for (int i = 1; i < count; ++i)
            arguments.add (juce::String (wide[i]));
        LocalFree (wide);
    }
    return arguments;
}

void prepareConsole()
{
    SetConsoleOutputCP (CP_UTF8);
}

int availableProcessors()
{
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask (GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount (static_cast<unsigned long long> (process));
    return juce::jmax (1, juce::SystemStats::getNumCpus());
}

namespace
{
    // One for all the values waited on: a wake-up is rare (once per job) and every waiter checks its own value.
    SRWLOCK waitLock = SRWLOCK_INIT;
    CONDITION_VARIABLE valueChanged = CONDITION_VARIABLE_INIT;
} // namespace

void waitWhile (const std::atomic<std::uint32_t>& value, std::uint32_t old)
{
    AcquireSRWLockExclusive (&waitLock);
    while (value.load (std::memory_order_acquire) == old)
        SleepConditionVariableSRW (&valueChanged, &waitLock, INFINITE, 0);
    ReleaseSRWLockExclusive (&waitLock);
}

void wakeAll (std::atomic<std::uint32_t>&)
{
    // Taking the lock once orders this wake after any waiter's check of the old value: it is either still
    // before its check (and sees the new value) or already asleep (and is woken).
    AcquireSRWLockExclusive (&waitLock);
    ReleaseSRWLockExclusive (&waitLock);
    WakeAllConditionVariable (&valueChanged);
}

double residentMegabytes()
{
    PROCESS_MEMORY_COUNTERS counters {};
    if (! GetProcessMemoryInfo (GetCurrentProcess(), &counters, sizeof (counters)))
        return 0.0;
    return static_cast<double> (counters.WorkingSetSize) / (1024.0 * 1024.0);
}

namespace
{
    /** %CommonProgramFiles%, where Windows hosts look for VST3 (and LV2) bundles and the installer puts them. */
    juce::File commonProgramFiles()
    {
        return juce::File (
            juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", "C:\\Program Files\\Common Files"));
    }

    juce::String systemFolderName (const juce::String& formatFolder)
    {
        return formatFolder.toUpperCase(); // VST3, LV2
    }
} // namespace

std::vector<juce::File> bundlePlaces (const juce::String& bundleName, const juce::String& builtRelativeToExecutable,
                                      const juce::String& formatFolder)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    std::vector<juce::File> places { folder.getChildFile (bundleName) };
    if (builtRelativeToExecutable.isNotEmpty())
        places.push_back (folder.getChildFile (builtRelativeToExecutable));
    places.push_back (commonProgramFiles().getChildFile (systemFolderName (formatFolder)).getChildFile (bundleName));
    return places;
}

juce::String describeBundlePlaces (const juce::String& formatFolder)
{
    return "beside this program, in the build tree or in "
        + commonProgramFiles().getChildFile (systemFolderName (formatFolder)).getFullPathName();
}

} // namespace zemdo::velkor::platform
