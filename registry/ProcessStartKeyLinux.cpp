// SPDX-License-Identifier: GPL-3.0-or-later
// The process start key on Linux: the start time since boot from /proc, mixed with this boot's id.

#include "registry/ProcessStartKeyLinux.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace zemdo::velkor
{

namespace
{
    std::string readSmallFile (const char* path)
    {
        std::string text;
        if (FILE* file = std::fopen (path, "r"))
        {
            char buffer[4096];
            std::size_t got;
            while ((got = std::fread (buffer, 1, sizeof (buffer), file)) > 0 && text.size() < (1u << 20))
                text.append (buffer, got);
            std::fclose (file);
        }
        return text;
    }

    bool parseUnsigned (const std::string& text, std::size_t position, unsigned long long& value)
    {
        if (position >= text.size() || text[position] < '0' || text[position] > '9')
            return false;
        char* end = nullptr;
        value = std::strtoull (text.c_str() + position, &end, 10);
        return end != text.c_str() + position;
    }

    /** FNV-1a over the boot id's text, white space left out. */
    std::uint64_t bootIdHash (const std::string& bootId) noexcept
    {
        std::uint64_t hash = 0xCBF29CE484222325ull;
        bool any = false;
        for (const unsigned char c : bootId)
        {
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
                continue;
            hash = (hash ^ c) * 0x100000001B3ull;
            any = true;
        }
        return any ? hash : 0;
    }
} // namespace

std::uint64_t startKeyFromProcTexts (const std::string& processStat, const std::string& bootId,
                                     long ticksPerSecond) noexcept
{
    if (ticksPerSecond <= 0)
        return 1;

    // The command name in parentheses may itself hold spaces and parentheses: fields count from the last ')'.
    // After it come field 3 (state) onwards; the start time in ticks since boot is field 22.
    const auto close = processStat.rfind (')');
    if (close == std::string::npos)
        return 1;
    std::size_t position = close + 1;
    for (int field = 3; field <= 22; ++field)
    {
        while (position < processStat.size() && processStat[position] == ' ')
            ++position;
        if (field == 22)
            break;
        while (position < processStat.size() && processStat[position] != ' ')
            ++position;
    }
    unsigned long long startTicks = 0;
    if (! parseUnsigned (processStat, position, startTicks))
        return 1;

    // Time since boot, not wall-clock time: the kernel derives the boot time ("btime") from the wall clock on
    // every read, so a clock step between two modules' first calls would give them different keys.
    const auto ticks = static_cast<unsigned long long> (ticksPerSecond);
    const std::uint64_t seconds = startTicks / ticks;
    const std::uint64_t microseconds = (startTicks % ticks) * 1000000ull / ticks;
    return ((seconds << 20) ^ microseconds) ^ bootIdHash (bootId);
}

std::uint64_t processStartKey() noexcept
{
    return startKeyFromProcTexts (readSmallFile ("/proc/self/stat"), readSmallFile ("/proc/sys/kernel/random/boot_id"),
                                  sysconf (_SC_CLK_TCK));
}

} // namespace zemdo::velkor
