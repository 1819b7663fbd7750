#pragma once

#include "engine/NumericHelpers.h"

#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zemdo::velkor
{

/** Doubles worked on together in one register: two in an SSE2 register (the x86-64 baseline every host has) or a
    NEON register, four in an AVX register where the processor has AVX2. Every operation is the IEEE operation of
    each lane, so a lane's result is bit-identical to the same arithmetic done one double at a time, whichever
    registers carry it. (No fused multiply-add is enabled anywhere, so nothing rounds differently.) */
#if defined(__GNUC__)
using NarrowLanes = double __attribute__ ((vector_size (2 * sizeof (double))));
// A four-double register is aligned to 16 bytes in baseline code and to 32 in AVX2 code, which loads it with
// instructions that fault on 16: values of WideLanes live only inside AVX2-compiled functions, never in memory
// that baseline code laid out.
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

/** ifTrue where the mask is set, ifFalse elsewhere: one blend instruction where the processor has one. */
template <SampleLanes L>
L select (LaneMask<L> mask, L ifTrue, L ifFalse) noexcept
{
    return mask ? ifTrue : ifFalse;
}

/** Whether any lane of a mask is set. Read a lane at a time, this cost about as much as a Newton step's arithmetic:
    the lanes are folded into two within the register and their sign bits gathered at once (SSE2's movmskpd, which
    every x86-64 processor has). */
template <typename M>
bool anyLane (M mask) noexcept
{
    if constexpr (sizeof (M) == 4 * sizeof (std::int64_t))
    {
        const auto pair = __builtin_shufflevector (mask, mask, 0, 1) | __builtin_shufflevector (mask, mask, 2, 3);
        return anyLane (pair);
    }
    else
    {
        static_assert (sizeof (M) == 2 * sizeof (std::int64_t));
#if defined(__x86_64__) || defined(__i386__)
        return __builtin_ia32_movmskpd (reinterpret_cast<NarrowLanes> (mask)) != 0;
#else
        return (mask[0] | mask[1]) != 0;
#endif
    }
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

/** The bits of a double (or of each lane) as a signed integer, and back: for building powers of two. */
inline std::int64_t bitsOf (double value) noexcept
{
    return std::bit_cast<std::int64_t> (value);
}
template <SampleLanes L>
LaneMask<L> bitsOf (L value) noexcept
{
    return reinterpret_cast<LaneMask<L>> (value);
}
inline double fromBits (std::int64_t bits) noexcept
{
    return std::bit_cast<double> (bits);
}
template <typename M>
requires (! std::same_as<M, std::int64_t>) auto fromBits (M bits) noexcept
{
    using L = std::conditional_t<sizeof (M) == sizeof (NarrowLanes), NarrowLanes, WideLanes>;
    return reinterpret_cast<L> (bits);
}

/** clampTo for each lane: below lo gives lo, otherwise the smaller of value and hi (NaN stays NaN). Written as
    the smaller of value and hi, then the larger of that and lo, which gives the same for every lo < hi and is one
    minimum and one maximum instruction. */
template <SampleLanes L>
L clampTo (L value, L lo, L hi) noexcept
{
    const L upper = hi < value ? hi : value;
    return upper < lo ? lo : upper;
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
