/*
 * Prepares the oversampling that runs around the engine. Each precision's chain builds one
 * HalfBandStage per order step, each designed with JUCE's maximum-quality half-band parameters. It
 * also sizes a planar two-channel buffer at the oversampled rate and works out the first-order
 * Thiran delay that makes the latency whole. EngineOversampling::prepare sets up both chains from
 * the sanitised host rate. release only marks it unprepared, and reset clears filter and delay
 * states while keeping designs and buffers.
 */
#include "plugin/EngineOversampling.h"

#include <cmath>

namespace zemdo::velkor
{

// A NaN, infinite, zero or negative rate becomes 48000.
double sanitisedHostRate (double hostRate) noexcept
{
    return (std::isfinite (hostRate) && hostRate > 0.0) ? hostRate : 48000.0;
}

//==============================================================================
template <typename Sample>
void HalfBandStage<Sample>::Cascade::set (const juce::Array<Sample>& direct, const juce::Array<Sample>& delayed)
{
    // The direct path has as many sections as the delayed one, or one more, which then runs first on its own.
    lead = direct.size() > delayed.size();
    // The offset skips the lead section, so direct[s + offset] pairs with delayed[s]: three direct
    // and two delayed coefficients give lead true, offset 1, paired 2.
    const int offset = lead ? 1 : 0;
    // The clamp keeps paired within alpha's three slots even where the assertion below is compiled
    // out.
    paired = juce::jlimit (2, maximumPairedSections, delayed.size());
    jassert ((delayed.size() == 2 || delayed.size() == 3) && direct.size() == delayed.size() + offset);
    // The lead coefficient fills only the direct lanes; Filter discards the delayed lanes of the
    // lead section's output through directLanesOf.
    leadAlpha = lead ? Quad { direct[0], direct[0], 0, 0 } : Quad {};
    for (int s = 0; s < paired; ++s)
        alpha[static_cast<std::size_t> (s)] = Quad { direct[s + offset], direct[s + offset], delayed[s], delayed[s] };
}

template <typename Sample>
void HalfBandStage<Sample>::Cascade::clearTinyStates() noexcept
{
    // JUCE's snap-to-zero after every block, which also clears a state that went NaN.
    for (int s = 0; s < paired; ++s)
        state[static_cast<std::size_t> (s)] = snappedToZero (state[static_cast<std::size_t> (s)]);
    if (lead)
        leadState = snappedToZero (leadState);
}

template <typename Sample>
void HalfBandStage<Sample>::design (int index)
{
    // JUCE's parameters for stage `index` of a maximum-quality chain, in the same float arithmetic.
    const float twUp = 0.10f * (index == 0 ? 0.5f : 1.0f);
    // The host-rate stage (index 0) gets half the transition width, 0.05 up and 0.06 down; each
    // later stage's stopband is 10 dB shallower (index 1: -80 up, -65 down).
    const float twDown = 0.12f * (index == 0 ? 0.5f : 1.0f);
    const float dBUp = -90.0f + 10.0f * static_cast<float> (index);
    const float dBDown = -75.0f + 10.0f * static_cast<float> (index);

    const auto cascadeOf = [] (float width, float dB, Cascade& cascade) {
        auto structure = juce::dsp::FilterDesign<Sample>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
            static_cast<Sample> (width), static_cast<Sample> (dB));
        juce::Array<Sample> direct, delayed;
        for (int i = 0; i < structure.directPath.size(); ++i)
            direct.add (structure.directPath.getObjectPointer (i)->coefficients[0]);
        // The delayed path's first section is its one-sample delay, which the polyphase structure realises.
        for (int i = 1; i < structure.delayedPath.size(); ++i)
            delayed.add (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
        cascade.set (direct, delayed);
    };
    cascadeOf (twUp, dBUp, upCascade);
    cascadeOf (twDown, dBDown, downCascade);
    // Redesigning clears every state, so the stage starts from silence.
    reset();
}

template <typename Sample>
void HalfBandStage<Sample>::reset() noexcept
{
    upCascade.state = {};
    upCascade.leadState = Quad {};
    downCascade.state = {};
    downCascade.leadState = Quad {};
    downDelay = Quad {};
}

template class HalfBandStage<float>;
template class HalfBandStage<double>;

//==============================================================================
template <typename Sample>
void EngineOversampling::Chain<Sample>::prepare (std::size_t order, std::size_t maximumBlock)
{
    stages.assign (order, HalfBandStage<Sample> {});
    for (std::size_t i = 0; i < order; ++i)
        stages[i].design (static_cast<int> (i));
    // For example, a 512-sample block at order 2 gives 2048 samples per channel, and the buffer
    // holds 4096: left, then right.
    capacity = maximumBlock << order;
    oversampled.assign (order > 0 ? 2 * capacity : 0, Sample {});

    // JUCE makes the latency whole with a Thiran allpass after the last stage; the same delay, worked out as
    // JUCE works it out (DelayLine::setDelay), from the latency of the same filters.
    fractional = false;
    thiranAlpha = 0;
    latency = 0;
    if (order > 0)
    {
        const juce::dsp::Oversampling<Sample> filters (
            1, order, juce::dsp::Oversampling<Sample>::filterHalfBandPolyphaseIIR, true, false);
        const Sample uncompensated = filters.getLatencyInSamples();
        latency = uncompensated;
        // The delay tops the filters' latency up to a whole number; a fractional part of exactly
        // zero gives 1, which the next line turns into no delay.
        Sample delay = static_cast<Sample> (1.0) - (uncompensated - std::floor (uncompensated));
        if (delay == static_cast<Sample> (1.0))
            delay = 0;
        else if (delay < static_cast<Sample> (0.618))
            delay += static_cast<Sample> (1.0);
        if (delay > 0)
        {
            const int whole = static_cast<int> (std::floor (delay));
            Sample fraction = delay - static_cast<Sample> (whole);
            // Worked example: an uncompensated latency of 3.8 gives a delay of 0.2, raised to 1.2
            // (below 0.618). The fraction 0.2 becomes 1.2, alpha = -0.2 / 2.2 ≈ -0.091, and the
            // latency is 5.
            if (fraction < static_cast<Sample> (0.618) && whole >= 1)
                ++fraction;
            thiranAlpha = (1 - fraction) / (1 + fraction);
            fractional = true;
            latency = uncompensated + delay;
        }
    }
    reset();
}

template <typename Sample>
void EngineOversampling::Chain<Sample>::reset() noexcept
{
    for (auto& stage : stages)
        stage.reset();
    // The Thiran memories belong to the chain, not to a stage, so they are cleared here alongside
    // the stages.
    thiranInput = thiranOutput = Quad {};
}

//==============================================================================
void EngineOversampling::prepare (double hostRate, int channels, int maximumExpectedBlockSize)
{
    const double rate = sanitisedHostRate (hostRate);
    const auto order = static_cast<std::size_t> (oversamplingOrderForRate (rate));

    // A zero or negative channel count still prepares one channel.
    numChannels = juce::jlimit (1, 2, channels);
    maximumBlockSize = static_cast<std::size_t> (juce::jmax (1, maximumExpectedBlockSize));
    oversamplerFloat.prepare (order, maximumBlockSize);
    oversamplerDouble.prepare (order, maximumBlockSize);

    oversamplingFactor = static_cast<std::size_t> (oversamplingFactorForRate (rate));
    oversampledRate = static_cast<double> (oversamplingFactor) * rate;
    // Reported as JUCE's single-precision oversampler reports it, rounded to whole samples.
    latency = static_cast<int> (std::lround (oversamplerFloat.latency));
    prepared = true;
}

void EngineOversampling::release() noexcept
{
    // Designs and buffers stay allocated; with prepared false, processSlice returns at once.
    prepared = false;
    oversamplingFactor = 1;
    oversampledRate = 48000.0;
    latency = 0;
}

void EngineOversampling::reset() noexcept
{
    // Clears the filter and Thiran states only; the designs, buffers and reported latency are
    // unchanged.
    oversamplerFloat.reset();
    oversamplerDouble.reset();
}

} // namespace zemdo::velkor
