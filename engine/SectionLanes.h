#pragma once

#include "engine/BiquadSection.h"
#include "engine/OnePoleSection.h"
#include "engine/SampleLanes.h"

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace zemdo::velkor::detail
{

// Filter sections of several independent signals in one register of lanes, each lane with its own section's
// coefficients and state: one instruction does the work of as many sections as there are lanes. Each lane's
// arithmetic is exactly that of its section's process(), so every lane gives its section's bits.

/** Lanes of OnePoleSection. */
template <SampleLanes L>
struct OnePoleLanes
{
    static constexpr std::size_t lanes = laneCount<L>;
    using Sections = OnePoleSection* const (&)[lanes];

    L pole, gain, state, last;
    L highPass; // all bits set in the lanes of high-passes (kept as doubles: a mask type is not aligned alike in
                // baseline and AVX2 code)

    explicit OnePoleLanes (Sections sections) noexcept
    {
        for (std::size_t k = 0; k < lanes; ++k)
        {
            pole[k] = sections[k]->pole;
            gain[k] = sections[k]->gain;
            state[k] = sections[k]->lowPassState;
            last[k] = sections[k]->lastInput;
            highPass[k] =
                std::bit_cast<double> (sections[k]->highPass != 0 ? ~std::uint64_t { 0 } : std::uint64_t { 0 });
        }
    }

    void storeState (Sections sections) const noexcept
    {
        for (std::size_t k = 0; k < lanes; ++k)
        {
            sections[k]->lowPassState = state[k];
            sections[k]->lastInput = last[k];
        }
    }

    L process (L x) noexcept
    {
        const L lp = OnePoleSection::lowPassStep (x, pole, gain, state, last);
        return select<L> (bitsOf (highPass), x - lp, lp);
    }
};

/** Lanes of BiquadSection. */
template <SampleLanes L>
struct BiquadLanes
{
    static constexpr std::size_t lanes = laneCount<L>;
    using Sections = BiquadSection* const (&)[lanes];

    L b0, b1, b2, a1, a2, z1, z2;

    explicit BiquadLanes (Sections sections) noexcept
    {
        for (std::size_t k = 0; k < lanes; ++k)
        {
            b0[k] = sections[k]->b0;
            b1[k] = sections[k]->b1;
            b2[k] = sections[k]->b2;
            a1[k] = sections[k]->a1;
            a2[k] = sections[k]->a2;
            z1[k] = sections[k]->z1;
            z2[k] = sections[k]->z2;
        }
    }

    void storeState (Sections sections) const noexcept
    {
        for (std::size_t k = 0; k < lanes; ++k)
        {
            sections[k]->z1 = z1[k];
            sections[k]->z2 = z2[k];
        }
    }

    L process (L x) noexcept { return BiquadSection::step (x, b0, b1, b2, a1, a2, z1, z2); }
};

/** How many sections a group of lanes holds: one for a lone double. */
template <typename T>
constexpr std::size_t laneCountOf = 1;
template <SampleLanes L>
constexpr std::size_t laneCountOf<L> = laneCount<L>;

/** One section on its own, in the shape of the lanes above: a local copy, its state written back by storeState
    (worked on in place, every store to a sample might change the section's state as far as the compiler can tell,
    and each sample's recurrence would wait on a store and a reload). */
template <typename Section>
struct SingleSection
{
    Section section;

    explicit SingleSection (Section* const (&sections)[1]) noexcept : section (*sections[0]) {}
    void storeState (Section* const (&sections)[1]) const noexcept { sections[0]->copyStateFrom (section); }
    double process (double x) noexcept { return section.process (x); }
};

/** The lower and the upper half of a register's lanes (a register of half the width, or the one double of a pair),
    and a register put together from two halves. */
inline NarrowLanes lowerHalf (WideLanes x) noexcept
{
    return __builtin_shufflevector (x, x, 0, 1);
}
inline NarrowLanes upperHalf (WideLanes x) noexcept
{
    return __builtin_shufflevector (x, x, 2, 3);
}
inline WideLanes joinedHalves (NarrowLanes lower, NarrowLanes upper) noexcept
{
    return __builtin_shufflevector (lower, upper, 0, 1, 2, 3);
}
inline double lowerHalf (NarrowLanes x) noexcept
{
    return x[0];
}
inline double upperHalf (NarrowLanes x) noexcept
{
    return x[1];
}
inline NarrowLanes joinedHalves (double lower, double upper) noexcept
{
    return NarrowLanes { lower, upper };
}

/** Lane k of a register, or the value itself. */
template <typename T>
double laneOf (T x, std::size_t k) noexcept
{
    if constexpr (std::same_as<T, double>)
        return x;
    else
        return x[k];
}

/** The samples at index i of several runs in one register (or of one run, as a double), and back. */
template <typename T>
T gatherLanes (double* const (&runs)[laneCountOf<T>], std::size_t i) noexcept
{
    if constexpr (std::same_as<T, double>)
        return runs[0][i];
    else
    {
        T x;
        for (std::size_t k = 0; k < laneCountOf<T>; ++k)
            x[k] = runs[k][i];
        return x;
    }
}

template <typename T>
void scatterLanes (double* const (&runs)[laneCountOf<T>], std::size_t i, T x) noexcept
{
    for (std::size_t k = 0; k < laneCountOf<T>; ++k)
        runs[k][i] = laneOf (x, k);
}

} // namespace zemdo::velkor::detail
