#pragma once

#include "engine/OversamplingRule.h"
#include "engine/SampleLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace zemdo::velkor
{

/** Host rates that are not a positive finite number are treated as 48 kHz, so nothing downstream divides by them. */
double sanitisedHostRate (double hostRate) noexcept;

/** Four lanes of a precision, for the stages below: lanes 0 and 1 the left and right of the direct allpass path,
    lanes 2 and 3 those of the delayed path. Four floats are one SSE register. Four doubles are two SSE registers,
    kept as two halves: as one four-double vector, GCC's baseline code kept them in memory between operations. */
using FloatQuad = float __attribute__ ((vector_size (4 * sizeof (float))));

struct DoubleQuad
{
    NarrowLanes direct {}, delayed {};

    DoubleQuad() = default;
    DoubleQuad (NarrowLanes d, NarrowLanes p) noexcept : direct (d), delayed (p) {}
    DoubleQuad (double a, double b, double c, double d) noexcept : direct { a, b }, delayed { c, d } {}
    double operator[] (std::size_t k) const noexcept { return k < 2 ? direct[k] : delayed[k - 2]; }

    friend DoubleQuad operator+ (DoubleQuad a, DoubleQuad b) noexcept
    {
        return { a.direct + b.direct, a.delayed + b.delayed };
    }
    friend DoubleQuad operator- (DoubleQuad a, DoubleQuad b) noexcept
    {
        return { a.direct - b.direct, a.delayed - b.delayed };
    }
    friend DoubleQuad operator* (DoubleQuad a, DoubleQuad b) noexcept
    {
        return { a.direct * b.direct, a.delayed * b.delayed };
    }
    friend DoubleQuad operator* (double a, DoubleQuad b) noexcept { return { a * b.direct, a * b.delayed }; }
    friend DoubleQuad operator* (DoubleQuad a, double b) noexcept { return { a.direct * b, a.delayed * b }; }
};

template <typename Sample>
using QuadOf = std::conditional_t<std::is_same_v<Sample, float>, FloatQuad, DoubleQuad>;

/** The direct lanes of `direct` with the delayed lanes of `rest`. */
inline FloatQuad directLanesOf (FloatQuad direct, FloatQuad rest) noexcept
{
    return __builtin_shufflevector (direct, rest, 0, 1, 6, 7);
}
inline DoubleQuad directLanesOf (DoubleQuad direct, DoubleQuad rest) noexcept
{
    return { direct.direct, rest.delayed };
}

/** The direct lanes, twice. */
inline FloatQuad directLanesTwice (FloatQuad q) noexcept
{
    return __builtin_shufflevector (q, q, 0, 1, 0, 1);
}
inline DoubleQuad directLanesTwice (DoubleQuad q) noexcept
{
    return { q.direct, q.direct };
}

/** The direct lanes of `low` followed by the direct lanes of `high`. */
inline FloatQuad directLanesOfBoth (FloatQuad low, FloatQuad high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 4, 5);
}
inline DoubleQuad directLanesOfBoth (DoubleQuad low, DoubleQuad high) noexcept
{
    return { low.direct, high.direct };
}

/** The delayed lanes moved into the direct ones. */
inline FloatQuad delayedLanesOf (FloatQuad q) noexcept
{
    return __builtin_shufflevector (q, q, 2, 3, 2, 3);
}
inline DoubleQuad delayedLanesOf (DoubleQuad q) noexcept
{
    return { q.delayed, q.delayed };
}

/** JUCE's snap-to-zero of a filter state, lane by lane: anything within 1e-8 of zero, and NaN, becomes zero.
    Written out rather than calling juce::dsp::util::snapToZero, which does nothing off Intel processors or with
    JUCE_DSP_ENABLE_SNAP_TO_ZERO off: a state that went NaN must be cleared on every machine. */
template <typename Sample>
Sample snappedToZero (Sample x) noexcept
{
    return (x < -1.0e-8f || x > 1.0e-8f) ? x : Sample {};
}
inline FloatQuad snappedToZero (FloatQuad q) noexcept
{
    return FloatQuad { snappedToZero<float> (q[0]), snappedToZero<float> (q[1]), snappedToZero<float> (q[2]),
                       snappedToZero<float> (q[3]) };
}
inline DoubleQuad snappedToZero (DoubleQuad q) noexcept
{
    return { snappedToZero<double> (q[0]), snappedToZero<double> (q[1]), snappedToZero<double> (q[2]),
             snappedToZero<double> (q[3]) };
}

/** One two-times stage of JUCE's half-band polyphase IIR oversampler (dsp::Oversampling, maximum quality), with
    its filters, its order of arithmetic and its clearing of tiny filter states after every block, but with the
    left and right channels and the direct and delayed allpass paths in one register of four lanes: one sample
    of both channels costs what one path of one channel costs in JUCE's loop. Every lane does exactly the
    arithmetic JUCE does for that channel and path, so the results are JUCE's, sample for sample. */
template <typename Sample>
class HalfBandStage
{
public:
    /** Lanes: left direct, right direct, left delayed, right delayed. */
    using Quad = QuadOf<Sample>;

    /** Designs this stage as JUCE designs the stage at position `index` of a chain (0 is the host-rate stage). */
    void design (int index);
    void reset() noexcept;

    /** count host-side pairs in, 2 count pairs out. read(i) gives {left, right, left, right} of input i; write(j, q)
        takes outputs 2j (lanes 0 and 1) and 2j + 1 (lanes 2 and 3). */
    template <typename Read, typename Write>
    void up (std::size_t count, Read&& read, Write&& write) noexcept;

    /** count pairs out. read(i) gives {left 2i, right 2i, left 2i + 1, right 2i + 1} of the oversampled input;
        write(i, q) takes output i in lanes 0 and 1. */
    template <typename Read, typename Write>
    void down (std::size_t count, Read&& read, Write&& write) noexcept;

    /** Two stages in a row, first (at the host rate) then second, in one loop: what up and down on each in turn
        give, but each stage's recurrences wait at the same time as the other's, not after them. upTwice takes count
        host-side pairs in and writes 4 count pairs, two at a time: write(j, q) takes outputs 2j and 2j + 1 of the
        second stage. downTwice reads the 4 count pairs two at a time (read(j) as for down) and writes count. */
    template <typename Read, typename Write>
    static void upTwice (HalfBandStage& first, HalfBandStage& second, std::size_t count, Read&& read,
                         Write&& write) noexcept;
    template <typename Read, typename Write>
    static void downTwice (HalfBandStage& first, HalfBandStage& second, std::size_t count, Read&& read,
                           Write&& write) noexcept;

    /** The longest delayed path a design has: JUCE's maximum-quality stages have two or three sections. */
    static constexpr int maximumPairedSections = 3;

private:
    /** An allpass cascade on both paths: an optional section on the direct lanes only (the direct path has one
        section more than the delayed path when their total is odd), then sections that run on all four lanes. */
    struct Cascade
    {
        std::array<Quad, maximumPairedSections> alpha {};
        std::array<Quad, maximumPairedSections> state {};
        Quad leadAlpha {};
        Quad leadState {};
        int paired = 0;
        bool lead = false;

        void set (const juce::Array<Sample>& direct, const juce::Array<Sample>& delayed);
        void clearTinyStates() noexcept;
    };

    /** A cascade in locals for a loop, its section counts fixed: in registers, not in members, where every store
        through an output pointer could alias them and each sample's recurrence would wait on memory. */
    template <std::size_t Paired, bool Lead>
    class Filter
    {
    public:
        explicit Filter (const Cascade& cascade) noexcept;
        /** One sample of both paths through every section. */
        Quad operator() (Quad x) noexcept;
        void storeState (Cascade& cascade) const noexcept;

    private:
        static Quad section (Quad input, Quad a, Quad& s) noexcept
        {
            const Quad output = a * input + s;
            s = input - a * output;
            return output;
        }

        std::array<Quad, Paired> alpha, state;
        Quad leadAlpha, leadState;
    };

    /** Calls body(filter) with the cascade as a Filter of its own section counts (those of JUCE's designs, which
        Cascade::set checks), then keeps the filter's state and clears the tiny values in it, as JUCE does after
        every block. */
    template <typename Body>
    static void withFilter (Cascade& cascade, Body&& body) noexcept;

    /** One sample down through a filter: the average of the direct path and the delayed path's previous output. */
    template <typename DownFilter>
    static Quad downStep (DownFilter& filter, Quad& delay, Quad x) noexcept
    {
        const Quad paths = filter (x);
        const Quad out = (delay + paths) * static_cast<Sample> (0.5);
        delay = delayedLanesOf (paths);
        return out;
    }

    Cascade upCascade, downCascade;
    Quad downDelay {}; // the delayed path's previous output, in lanes 0 and 1
};

/** The oversampling both processors wrap around their engine, for either precision, prepared together so a host
    may switch precision without re-preparing: JUCE's half-band polyphase IIR filters in maximum quality with
    integer latency (a fractional Thiran delay after the last stage, as JUCE adds it), run by HalfBandStage.
    The caller works through longer blocks in slices of the prepared size, so no buffer is ever overrun. */
class EngineOversampling
{
public:
    void prepare (double hostRate, int numChannels, int maximumBlockSize);
    void release() noexcept;
    void reset() noexcept;

    bool isPrepared() const noexcept { return prepared; }
    std::size_t getFactor() const noexcept { return oversamplingFactor; }
    double getOversampledRate() const noexcept { return oversampledRate; }
    int getLatencyInSamples() const noexcept { return latency; }
    /** One or two: the console processes at most a stereo pair. */
    int getNumChannels() const noexcept { return numChannels; }
    /** The longest slice processSlice takes: the block size the host announced. */
    int getMaximumBlockSize() const noexcept { return static_cast<int> (maximumBlockSize); }

    /** Upsamples one slice (at most the prepared block size) of up to two channels, lets
        engineBlock(channels, numChannels, numSamples) work on the oversampled data in place and downsamples back
        into the slice. Does nothing when not prepared. */
    template <typename Sample, typename EngineBlock>
    void processSlice (Sample* const* channels, int channelCount, int numSamples, EngineBlock&& engineBlock) noexcept
    {
        const auto used = static_cast<std::size_t> (juce::jmin (channelCount, numChannels));
        const auto length = static_cast<std::size_t> (numSamples);
        if (! prepared || used == 0 || length == 0 || length > maximumBlockSize)
            return;
        chainFor<Sample>().process (channels, used, length, std::forward<EngineBlock> (engineBlock));
    }

private:
    /** The stages of one precision, their buffers and the fractional delay. */
    template <typename Sample>
    struct Chain
    {
        using Quad = typename HalfBandStage<Sample>::Quad;

        std::vector<HalfBandStage<Sample>> stages;
        std::vector<Sample> oversampled; // two planar channels at the oversampled rate
        std::size_t capacity = 0;        // oversampled samples per channel
        bool fractional = false;
        Sample thiranAlpha = 0;
        Quad thiranInput {}, thiranOutput {}; // lanes 0 and 1

        void prepare (std::size_t order, std::size_t maximumBlock);
        void reset() noexcept;

        /** The whole latency JUCE reports for these filters: theirs plus the fractional delay. */
        Sample latency = 0;

        template <typename EngineBlock>
        void process (Sample* const* channels, std::size_t used, std::size_t length,
                      EngineBlock&& engineBlock) noexcept;
    };

    template <typename Sample>
    Chain<Sample>& chainFor() noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            return oversamplerFloat;
        else
            return oversamplerDouble;
    }

    Chain<float> oversamplerFloat;
    Chain<double> oversamplerDouble;
    std::size_t oversamplingFactor = 1;
    double oversampledRate = 48000.0;
    std::size_t maximumBlockSize = 1;
    int numChannels = 0;
    int latency = 0;
    bool prepared = false;
};

//==============================================================================
template <typename Sample>
template <std::size_t Paired, bool Lead>
HalfBandStage<Sample>::Filter<Paired, Lead>::Filter (const Cascade& cascade) noexcept
    : leadAlpha (cascade.leadAlpha), leadState (cascade.leadState)
{
    for (std::size_t s = 0; s < Paired; ++s)
    {
        alpha[s] = cascade.alpha[s];
        state[s] = cascade.state[s];
    }
}

template <typename Sample>
template <std::size_t Paired, bool Lead>
typename HalfBandStage<Sample>::Quad HalfBandStage<Sample>::Filter<Paired, Lead>::operator() (Quad x) noexcept
{
    if constexpr (Lead)
        x = directLanesOf (section (x, leadAlpha, leadState), x);
    for (std::size_t s = 0; s < Paired; ++s)
        x = section (x, alpha[s], state[s]);
    return x;
}

template <typename Sample>
template <std::size_t Paired, bool Lead>
void HalfBandStage<Sample>::Filter<Paired, Lead>::storeState (Cascade& cascade) const noexcept
{
    for (std::size_t s = 0; s < Paired; ++s)
        cascade.state[s] = state[s];
    cascade.leadState = leadState;
}

template <typename Sample>
template <typename Body>
void HalfBandStage<Sample>::withFilter (Cascade& cascade, Body&& body) noexcept
{
    const auto run = [&]<std::size_t Paired, bool Lead>() noexcept {
        Filter<Paired, Lead> filter (cascade);
        body (filter);
        filter.storeState (cascade);
    };
    if (cascade.lead)
    {
        if (cascade.paired == 2)
            run.template operator()<2, true>();
        else
            run.template operator()<3, true>();
    }
    else
    {
        if (cascade.paired == 2)
            run.template operator()<2, false>();
        else
            run.template operator()<3, false>();
    }
    cascade.clearTinyStates();
}

template <typename Sample>
template <typename Read, typename Write>
void HalfBandStage<Sample>::up (std::size_t count, Read&& read, Write&& write) noexcept
{
    withFilter (upCascade, [&] (auto& filter) noexcept {
        for (std::size_t i = 0; i < count; ++i)
            write (i, filter (read (i)));
    });
}

template <typename Sample>
template <typename Read, typename Write>
void HalfBandStage<Sample>::down (std::size_t count, Read&& read, Write&& write) noexcept
{
    withFilter (downCascade, [&] (auto& filter) noexcept {
        Quad delay = downDelay;
        for (std::size_t i = 0; i < count; ++i)
            write (i, downStep (filter, delay, read (i)));
        downDelay = delay;
    });
}

template <typename Sample>
template <typename Read, typename Write>
void HalfBandStage<Sample>::upTwice (HalfBandStage& first, HalfBandStage& second, std::size_t count, Read&& read,
                                     Write&& write) noexcept
{
    withFilter (first.upCascade, [&] (auto& firstFilter) noexcept {
        withFilter (second.upCascade, [&] (auto& secondFilter) noexcept {
            for (std::size_t i = 0; i < count; ++i)
            {
                const Quad pair = firstFilter (read (i)); // outputs 2i and 2i + 1 of the first stage
                write (2 * i, secondFilter (directLanesTwice (pair)));
                write (2 * i + 1, secondFilter (delayedLanesOf (pair)));
            }
        });
    });
}

template <typename Sample>
template <typename Read, typename Write>
void HalfBandStage<Sample>::downTwice (HalfBandStage& first, HalfBandStage& second, std::size_t count, Read&& read,
                                       Write&& write) noexcept
{
    withFilter (second.downCascade, [&] (auto& secondFilter) noexcept {
        withFilter (first.downCascade, [&] (auto& firstFilter) noexcept {
            Quad secondDelay = second.downDelay, firstDelay = first.downDelay;
            for (std::size_t i = 0; i < count; ++i)
            {
                const Quad even = downStep (secondFilter, secondDelay, read (2 * i));
                const Quad odd = downStep (secondFilter, secondDelay, read (2 * i + 1));
                write (i, downStep (firstFilter, firstDelay, directLanesOfBoth (even, odd)));
            }
            second.downDelay = secondDelay;
            first.downDelay = firstDelay;
        });
    });
}

//==============================================================================
template <typename Sample>
template <typename EngineBlock>
void EngineOversampling::Chain<Sample>::process (Sample* const* channels, std::size_t used, std::size_t length,
                                                 EngineBlock&& engineBlock) noexcept
{
    Sample* const hostLeft = channels[0];
    Sample* const hostRight = used > 1 ? channels[1] : channels[0];
    if (stages.empty())
    {
        engineBlock (channels, used, length);
        return;
    }

    Sample* const left = oversampled.data();
    Sample* const right = oversampled.data() + capacity;
    const auto fromHost = [=] (std::size_t i) noexcept {
        return Quad { hostLeft[i], hostRight[i], hostLeft[i], hostRight[i] };
    };
    const auto toEngine = [=] (std::size_t j, Quad q) noexcept {
        left[2 * j] = q[0];
        right[2 * j] = q[1];
        left[2 * j + 1] = q[2];
        right[2 * j + 1] = q[3];
    };
    const auto fromEngine = [=] (std::size_t i) noexcept {
        return Quad { left[2 * i], right[2 * i], left[2 * i + 1], right[2 * i + 1] };
    };
    // A mono slice runs the right lanes on a copy of the left and never writes them back.
    Quad delayIn = thiranInput, delayOut = thiranOutput;
    const auto toHost = [&, hostLeft, hostRight, used] (std::size_t i, Quad q) noexcept {
        if (fractional)
        {
            // JUCE's first-order Thiran delay with its integer part zero: y = x[n-1] + alpha (x[n] - y[n-1]).
            const Quad delayed = delayIn + thiranAlpha * (q - delayOut);
            delayIn = q;
            delayOut = delayed;
            q = delayed;
        }
        hostLeft[i] = q[0];
        if (used > 1)
            hostRight[i] = q[1];
    };

    Sample* pointers[2] = { left, right };
    if (stages.size() == 1)
    {
        stages[0].up (length, fromHost, toEngine);
        engineBlock (pointers, used, 2 * length);
        stages[0].down (length, fromEngine, toHost);
    }
    else
    {
        // Two stages: the host's channels, two stages in one loop each way, the engine's channels at four times.
        HalfBandStage<Sample>::upTwice (stages[0], stages[1], length, fromHost, toEngine);
        engineBlock (pointers, used, 4 * length);
        HalfBandStage<Sample>::downTwice (stages[0], stages[1], length, fromEngine, toHost);
    }
    thiranInput = delayIn;
    thiranOutput = delayOut;
}

/** Largest absolute sample over the first channels of a block, in single precision as the editors show it. */
template <typename Sample>
float measureBlockPeak (const juce::AudioBuffer<Sample>& buffer, int channels) noexcept
{
    float peak = 0.0f;
    const int used = juce::jmin (channels, buffer.getNumChannels());
    for (int c = 0; c < used; ++c)
    {
        const Sample* data = buffer.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            peak = juce::jmax (peak, std::abs (static_cast<float> (data[i])));
    }
    return peak;
}

} // namespace zemdo::velkor
