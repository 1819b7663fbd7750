#include "plugin/EngineOversampling.h"

#include <cmath>

namespace zemdo::velkor
{

double sanitisedHostRate (double hostRate) noexcept
{
    return (std::isfinite (hostRate) && hostRate > 0.0) ? hostRate : 48000.0;
}

void EngineOversampling::prepare (double hostRate, int channels, int maximumExpectedBlockSize)
{
    const double rate = sanitisedHostRate (hostRate);
    const auto order = static_cast<std::size_t> (oversamplingOrderForRate (rate));

    numChannels = juce::jlimit (1, 2, channels);
    maximumBlockSize = static_cast<std::size_t> (juce::jmax (1, maximumExpectedBlockSize));

    // Half-band polyphase IIR in maximum quality, integer latency so the host can compensate it exactly.
    oversamplerFloat = std::make_unique<juce::dsp::Oversampling<float>> (
        static_cast<std::size_t> (numChannels), order, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true,
        true);
    oversamplerDouble = std::make_unique<juce::dsp::Oversampling<double>> (
        static_cast<std::size_t> (numChannels), order, juce::dsp::Oversampling<double>::filterHalfBandPolyphaseIIR,
        true, true);

    oversamplerFloat->initProcessing (maximumBlockSize);
    oversamplerDouble->initProcessing (maximumBlockSize);

    factor = oversamplerFloat->getOversamplingFactor();
    oversampledRate = static_cast<double> (factor) * rate;
}

void EngineOversampling::release() noexcept
{
    oversamplerFloat.reset();
    oversamplerDouble.reset();
    factor = 1;
    oversampledRate = 48000.0;
}

void EngineOversampling::reset() noexcept
{
    if (oversamplerFloat != nullptr)
        oversamplerFloat->reset();
    if (oversamplerDouble != nullptr)
        oversamplerDouble->reset();
}

int EngineOversampling::getLatencyInSamples() const noexcept
{
    if (oversamplerFloat == nullptr)
        return 0;
    return static_cast<int> (std::lround (oversamplerFloat->getLatencyInSamples()));
}

} // namespace zemdo::velkor
