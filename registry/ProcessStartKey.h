#pragma once

#include <cstdint>
#include <string>

namespace zemdo::velkor
{

/** (start seconds << 20) xor start microseconds of the calling process, the same in every module of one
    process and different between two processes that reuse a pid. 1 when the start time cannot be read. */
std::uint64_t processStartKey() noexcept;

/** The key from the two /proc texts (exposed for tests): the process's stat line and the system's stat. */
std::uint64_t startKeyFromProcTexts (const std::string& processStat, const std::string& systemStat, long ticksPerSecond) noexcept;

/** "/vk2-" + pid in lowercase hex + "-" + start key in lowercase hex. */
std::string registryObjectName (std::int64_t pid, std::uint64_t startKey);

} // namespace zemdo::velkor
