#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zemdo::velkor
{

/** Two doubles worked on together: one SSE2 register on x86-64 (the baseline every host has), one NEON register on
    ARM64. Every operation is the IEEE operation of each lane, so a lane's result is bit-identical to the same
    arithmetic done one double at a time. */
#if defined(__GNUC__)
using SampleLanes = double __attribute__ ((vector_size (16)));
using LaneMask = std::int64_t __attribute__ ((vector_size (16)));

inline SampleLanes broadcast (double value) noexcept { return SampleLanes { value, value }; }
inline SampleLanes select (LaneMask mask, SampleLanes ifTrue, SampleLanes ifFalse) noexcept
{
    return reinterpret_cast<SampleLanes> ((mask & reinterpret_cast<LaneMask> (ifTrue)) | (~mask & reinterpret_cast<LaneMask> (ifFalse)));
}
inline bool anyLane (LaneMask mask) noexcept { return (mask[0] | mask[1]) != 0; }
#else
// Compilers without vector extensions get the same operations lane by lane.
struct LaneMask
{
    std::int64_t lane[2];
    std::int64_t operator[] (std::size_t i) const noexcept { return lane[i]; }
};
struct SampleLanes
{
    double lane[2];
    double operator[] (std::size_t i) const noexcept { return lane[i]; }
    double& operator[] (std::size_t i) noexcept { return lane[i]; }
};
template <typename Op>
inline SampleLanes eachLane (SampleLanes a, SampleLanes b, Op op) noexcept { return { { op (a[0], b[0]), op (a[1], b[1]) } }; }
template <typename Op>
inline LaneMask compareLanes (SampleLanes a, SampleLanes b, Op op) noexcept
{
    return { { op (a[0], b[0]) ? -1 : 0, op (a[1], b[1]) ? -1 : 0 } };
}
inline SampleLanes operator+ (SampleLanes a, SampleLanes b) noexcept { return eachLane (a, b, [] (double x, double y) { return x + y; }); }
inline SampleLanes operator- (SampleLanes a, SampleLanes b) noexcept { return eachLane (a, b, [] (double x, double y) { return x - y; }); }
inline SampleLanes operator* (SampleLanes a, SampleLanes b) noexcept { return eachLane (a, b, [] (double x, double y) { return x * y; }); }
inline SampleLanes operator/ (SampleLanes a, SampleLanes b) noexcept { return eachLane (a, b, [] (double x, double y) { return x / y; }); }
inline LaneMask operator< (SampleLanes a, SampleLanes b) noexcept { return compareLanes (a, b, [] (double x, double y) { return x < y; }); }
inline LaneMask operator== (SampleLanes a, SampleLanes b) noexcept { return compareLanes (a, b, [] (double x, double y) { return x == y; }); }
inline LaneMask operator!= (SampleLanes a, SampleLanes b) noexcept { return compareLanes (a, b, [] (double x, double y) { return x != y; }); }

inline SampleLanes broadcast (double value) noexcept { return { { value, value } }; }
inline SampleLanes select (LaneMask mask, SampleLanes ifTrue, SampleLanes ifFalse) noexcept
{
    return { { mask[0] != 0 ? ifTrue[0] : ifFalse[0], mask[1] != 0 ? ifTrue[1] : ifFalse[1] } };
}
inline bool anyLane (LaneMask mask) noexcept { return (mask[0] | mask[1]) != 0; }
#endif

constexpr std::size_t sampleLaneCount = 2;

inline SampleLanes loadLanes (const double* source) noexcept { return SampleLanes { source[0], source[1] }; }
inline void storeLanes (double* destination, SampleLanes lanes) noexcept
{
    destination[0] = lanes[0];
    destination[1] = lanes[1];
}

/** clampTo for each lane: below lo gives lo, otherwise the smaller of value and hi. */
inline SampleLanes clampLanes (SampleLanes value, SampleLanes lo, SampleLanes hi) noexcept
{
    return select (value < lo, lo, select (hi < value, hi, value));
}

inline double squareRootOf (double value) noexcept { return std::sqrt (value); }
inline SampleLanes squareRootOf (SampleLanes value) noexcept
{
    return SampleLanes { std::sqrt (value[0]), std::sqrt (value[1]) };
}

/** Lanes holding infinity or NaN: x - x is 0 only for finite x. */
inline LaneMask nonFiniteLanes (SampleLanes value) noexcept { return (value - value) != broadcast (0.0); }

} // namespace zemdo::velkor
