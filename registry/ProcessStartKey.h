#pragma once

#include <cstdint>
#include <string>

namespace zemdo::velkor
{

/** A key of the calling process that never changes while it runs, the same in every module of one process and
    different between two processes that reuse a pid: the process's start time as (seconds << 20) xor
    microseconds. On Linux that is the time since boot, mixed with a hash of this boot's id so that keys from
    different boots differ (the start time alone when the boot id cannot be read); on Windows the process's
    creation time, which already differs between boots. 1 when the start time cannot be read. */
std::uint64_t processStartKey() noexcept;

/** The key from the process's /proc stat line and the boot id's text (Linux; exposed for tests). */
std::uint64_t startKeyFromProcTexts (const std::string& processStat, const std::string& bootId,
                                     long ticksPerSecond) noexcept;

/** "/vk2-" (on Windows "Local\\vk2-", this session's namespace) + pid in lowercase hex + "-" + start key in
    lowercase hex. */
std::string registryObjectName (std::int64_t pid, std::uint64_t startKey);

} // namespace zemdo::velkor
