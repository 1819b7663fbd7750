#pragma once

#include "engine/AmplifierBModel.h"

#include <cstddef>
#include <cstdint>

namespace zemdo::velkor
{

/** Salts that give each current driver of a channel its own draw from the instance seed. */
constexpr std::uint32_t channelDriverSalt = 22464; // 0x57C0
constexpr std::uint32_t groupDriverSalt = 22448;   // 0x57B0

constexpr std::uint64_t splitMixGamma = 0x9E3779B97F4A7C15ull;

/** SplitMix64 finaliser. */
constexpr std::uint64_t splitMix64Mix (std::uint64_t z) noexcept
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

/** The per-stage generator state for one driver of one audio channel (never 0). */
std::uint64_t toleranceStageSeed (std::uint32_t seed, std::uint32_t salt, std::size_t channel) noexcept;

/** Four SplitMix64 draws from the stage seed, spread by the stage amount (clamped to 0..1). */
ChannelDNA deriveChannelDNA (std::uint32_t seed, std::uint32_t salt, std::size_t channel, double stageAmount) noexcept;

} // namespace zemdo::velkor
