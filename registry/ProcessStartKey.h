#pragma once

#include <cstdint>
#include <string>

namespace zemdo::velkor
{

/** A key of the calling process that never changes while it runs, the same in every module of one process and
    different between two processes that reuse a pid: the process's start time since boot as (seconds << 20) xor
    microseconds, mixed with a hash of this boot's id so that keys from different boots differ. 1 when the start
    time cannot be read; the start time alone when the boot id cannot. */
std::uint64_t processStartKey() noexcept;

/** The key from the process's /proc stat line and the boot id's text (exposed for tests). */
std::uint64_t startKeyFromProcTexts (const std::string& processStat, const std::string& bootId,
                                     long ticksPerSecond) noexcept;

/** "/vk2-" + pid in lowercase hex + "-" + start key in lowercase hex. */
std::string registryObjectName (std::int64_t pid, std::uint64_t startKey);

} // namespace zemdo::velkor
