#pragma once

#include "engine/NumericHelpers.h"

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace zemdo::velkor
{

/** Doubles worked on together in one register: two in an SSE2 register (the x86-64 baseline every host has) or a
    NEON register, four in an AVX register where the processor has AVX2. Every operation is the IEEE operation of
    each lane, so a lane's result is bit-identical to the same arithmetic done one double at a time, whichever
    registers carry it. (No fused multiply-add is enabled anywhere, so nothing rounds differently.) */
#if defined(__GNUC__)
using NarrowLanes = double __attribute__ ((vector_size (2 * sizeof (double))));
using WideLanes = double __attribute__ ((vector_size (4 * sizeof (double))));
#else
#error "The engine's lanes need the GNU vector extensions (GCC or Clang)"
#endif

template <typename L>
concept SampleLanes = std::same_as<L, NarrowLanes> || std::same_as<L, WideLanes>;

template <SampleLanes L>
constexpr std::size_t laneCount = sizeof (L) / sizeof (double);

/** What comparing two lane registers gives: all bits set in each lane where the comparison holds. */
template <SampleLanes L>
using LaneMask = decltype (L {} < L {});

/** value as a double, or in every lane, for code written once for both. */
template <typename T>
T filledWith (double value) noexcept
{
    if constexpr (std::same_as<T, double>)
        return value;
    else
        return T {} + value;
}

template <SampleLanes L>
L select (LaneMask<L> mask, L ifTrue, L ifFalse) noexcept
{
    using M = LaneMask<L>;
    return reinterpret_cast<L> ((mask & reinterpret_cast<M> (ifTrue)) | (~mask & reinterpret_cast<M> (ifFalse)));
}

template <typename M>
bool anyLane (M mask) noexcept
{
    std::int64_t any = 0;
    for (std::size_t i = 0; i < sizeof (M) / sizeof (std::int64_t); ++i)
        any |= mask[i];
    return any != 0;
}

template <SampleLanes L>
L loadLanes (const double* source) noexcept
{
    L lanes;
    for (std::size_t i = 0; i < laneCount<L>; ++i)
        lanes[i] = source[i];
    return lanes;
}

template <SampleLanes L>
void storeLanes (double* destination, L lanes) noexcept
{
    for (std::size_t i = 0; i < laneCount<L>; ++i)
        destination[i] = lanes[i];
}

/** clampTo for each lane: below lo gives lo, otherwise the smaller of value and hi. */
template <SampleLanes L>
L clampTo (L value, L lo, L hi) noexcept
{
    return select<L> (value < lo, lo, select<L> (hi < value, hi, value));
}

inline double squareRootOf (double value) noexcept
{
    return std::sqrt (value);
}

template <SampleLanes L>
L squareRootOf (L value) noexcept
{
    L roots;
    for (std::size_t i = 0; i < laneCount<L>; ++i)
        roots[i] = std::sqrt (value[i]);
    return roots;
}

/** Lanes holding infinity or NaN: x - x is 0 only for finite x. */
template <SampleLanes L>
LaneMask<L> nonFiniteLanes (L value) noexcept
{
    return (value - value) != 0.0;
}

/** cleanSample for each lane. */
template <SampleLanes L>
L cleanSample (L value) noexcept
{
    return select<L> (nonFiniteLanes (value), filledWith<L> (0.0),
                      clampTo (value, filledWith<L> (-largestCleanMagnitude), filledWith<L> (largestCleanMagnitude)));
}

} // namespace zemdo::velkor
