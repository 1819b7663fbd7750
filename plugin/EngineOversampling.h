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

    template <std::size_t Paired, bool Lead, typename Step>
    static void runCascade (Cascade& cascade, std::size_t count, Step&& step) noexcept;
    template <typename Step>
    static void runAnyCascade (Cascade& cascade, std::size_t count, Step&& step) noexcept;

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
        std::vector<Sample> between;     // interleaved pairs between two stages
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
template <std::size_t Paired, bool Lead, typename Step>
void HalfBandStage<Sample>::runCascade (Cascade& cascade, std::size_t count, Step&& step) noexcept
{
    // The states live in locals for the loop (in registers, with the section count fixed), not in members, where
    // every store through an output pointer could alias them and each sample's recurrence would wait on memory.
    std::array<Quad, Paired> alpha, state;
    for (std::size_t s = 0; s < Paired; ++s)
    {
        alpha[s] = cascade.alpha[s];
        state[s] = cascade.state[s];
    }
    const Quad leadAlpha = cascade.leadAlpha;
    Quad leadState = cascade.leadState;

    const auto section = [] (Quad input, Quad a, Quad& s) noexcept {
        const Quad output = a * input + s;
        s = input - a * output;
        return output;
    };

    for (std::size_t i = 0; i < count; ++i)
    {
        step (i, [&] (Quad x) noexcept {
            if constexpr (Lead)
            {
                x = directLanesOf (section (x, leadAlpha, leadState), x);
            }
            for (std::size_t s = 0; s < Paired; ++s)
                x = section (x, alpha[s], state[s]);
            return x;
        });
    }

    for (std::size_t s = 0; s < Paired; ++s)
        cascade.state[s] = state[s];
    cascade.leadState = leadState;
}

template <typename Sample>
template <typename Step>
void HalfBandStage<Sample>::runAnyCascade (Cascade& cascade, std::size_t count, Step&& step) noexcept
{
    // The section counts of the stages JUCE designs (Cascade::set checks them); the loop wants them fixed to keep
    // its states in registers.
    const auto run = [&]<bool Lead>() noexcept {
        if (cascade.paired == 2)
            runCascade<2, Lead> (cascade, count, step);
        else
            runCascade<3, Lead> (cascade, count, step);
    };
    if (cascade.lead)
        run.template operator()<true>();
    else
        run.template operator()<false>();
}

template <typename Sample>
template <typename Read, typename Write>
void HalfBandStage<Sample>::up (std::size_t count, Read&& read, Write&& write) noexcept
{
    runAnyCascade (upCascade, count, [&] (std::size_t i, auto&& filter) { write (i, filter (read (i))); });
    upCascade.clearTinyStates();
}

template <typename Sample>
template <typename Read, typename Write>
void HalfBandStage<Sample>::down (std::size_t count, Read&& read, Write&& write) noexcept
{
    Quad delay = downDelay;
    runAnyCascade (downCascade, count, [&] (std::size_t i, auto&& filter) {
        const Quad paths = filter (read (i));
        write (i, (delay + paths) * static_cast<Sample> (0.5));
        delay = delayedLanesOf (paths);
    });
    downDelay = delay;
    downCascade.clearTinyStates();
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
        // Two stages: the host's channels, interleaved pairs at twice the rate, the engine's channels at four times.
        Sample* const pairs = between.data();
        const auto toPairs = [=] (std::size_t j, Quad q) noexcept {
            for (std::size_t k = 0; k < 4; ++k)
                pairs[4 * j + k] = q[k];
        };
        const auto fromPairs = [=] (std::size_t i) noexcept {
            return Quad { pairs[2 * i], pairs[2 * i + 1], pairs[2 * i], pairs[2 * i + 1] };
        };
        const auto toPair = [=] (std::size_t i, Quad q) noexcept {
            pairs[2 * i] = q[0];
            pairs[2 * i + 1] = q[1];
        };
        const auto fromPairsOfPairs = [=] (std::size_t i) noexcept {
            return Quad { pairs[4 * i], pairs[4 * i + 1], pairs[4 * i + 2], pairs[4 * i + 3] };
        };
        stages[0].up (length, fromHost, toPairs);
        stages[1].up (2 * length, fromPairs, toEngine);
        engineBlock (pointers, used, 4 * length);
        stages[1].down (2 * length, fromEngine, toPair);
        stages[0].down (length, fromPairsOfPairs, toHost);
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
