#pragma once

#include "engine/OversamplingRule.h"

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <memory>

namespace zemdo::velkor
{

/** Host rates that are not a positive finite number are treated as 48 kHz, so nothing downstream divides by them. */
double sanitisedHostRate (double hostRate) noexcept;

/** The oversampling both processors wrap around their engine: one oversampler per precision, built together
    in prepare, so a host may switch precision without re-preparing. The caller works through longer blocks in
    slices of the prepared size, so the oversamplers' buffers are never overrun. */
class EngineOversampling
{
public:
    void prepare (double hostRate, int numChannels, int maximumBlockSize);
    void release() noexcept;
    void reset() noexcept;

    bool isPrepared() const noexcept { return oversamplerFloat != nullptr && oversamplerDouble != nullptr; }
    std::size_t getFactor() const noexcept { return factor; }
    double getOversampledRate() const noexcept { return oversampledRate; }
    int getLatencyInSamples() const noexcept;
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
        auto* oversampler = oversamplerFor<Sample>();
        const auto used = static_cast<std::size_t> (juce::jmin (channelCount, numChannels));
        const auto length = static_cast<std::size_t> (numSamples);
        if (oversampler == nullptr || used == 0 || length == 0 || length > maximumBlockSize)
            return;

        juce::dsp::AudioBlock<Sample> slice (channels, used, length);
        auto up = oversampler->processSamplesUp (slice);
        Sample* pointers[2] = { up.getChannelPointer (0), used > 1 ? up.getChannelPointer (1) : nullptr };
        engineBlock (pointers, used, up.getNumSamples());
        oversampler->processSamplesDown (slice);
    }

private:
    template <typename Sample>
    juce::dsp::Oversampling<Sample>* oversamplerFor() noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
            return oversamplerFloat.get();
        else
            return oversamplerDouble.get();
    }

    std::unique_ptr<juce::dsp::Oversampling<float>> oversamplerFloat;
    std::unique_ptr<juce::dsp::Oversampling<double>> oversamplerDouble;
    std::size_t factor = 1;
    double oversampledRate = 48000.0;
    std::size_t maximumBlockSize = 1;
    int numChannels = 0;
};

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
