#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstddef>
#include <memory>

namespace zemdo::velkor
{

/** Oversampling stages for a host rate: two (x4) below 88.2 kHz, one (x2) below 176.4 kHz, none above. */
int oversamplingOrderForRate (double hostRate) noexcept;

/** Host rates that are not a positive finite number are treated as 48 kHz, so nothing downstream divides by them. */
double sanitisedHostRate (double hostRate) noexcept;

/** The oversampling both processors wrap around their engine: one oversampler per precision, built together
    in prepare, so a host may switch precision without re-preparing. Blocks longer than the prepared size are
    processed in slices of the prepared size; the oversamplers' buffers are never overrun. */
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
    int getNumChannels() const noexcept { return numChannels; }

    /** Upsamples the buffer, lets engineBlock(channels, numChannels, numSamples) work on the oversampled
        data in place and downsamples back into the buffer. Does nothing when not prepared. */
    template <typename Sample, typename EngineBlock>
    void process (juce::AudioBuffer<Sample>& buffer, EngineBlock&& engineBlock) noexcept
    {
        auto* oversampler = oversamplerFor<Sample>();
        if (oversampler == nullptr)
            return;

        const auto channels = static_cast<std::size_t> (juce::jmin (buffer.getNumChannels(), numChannels));
        const auto total = static_cast<std::size_t> (buffer.getNumSamples());
        if (channels == 0 || total == 0)
            return;

        juce::dsp::AudioBlock<Sample> whole (buffer);
        whole = whole.getSubsetChannelBlock (0, channels);

        for (std::size_t start = 0; start < total; start += maximumBlockSize)
        {
            auto slice = whole.getSubBlock (start, juce::jmin (maximumBlockSize, total - start));
            auto up = oversampler->processSamplesUp (slice);

            Sample* pointers[2] = { up.getChannelPointer (0), channels > 1 ? up.getChannelPointer (1) : nullptr };
            engineBlock (pointers, juce::jmin<std::size_t> (channels, 2), up.getNumSamples());

            oversampler->processSamplesDown (slice);
        }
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
