#include "plugin/CommonParameters.h"

#include <cmath>

namespace zemdo::velkor
{

std::unique_ptr<juce::AudioParameterFloat> makeDriveParameter()
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "drive", 1 }, "Drive", juce::NormalisableRange<float> (-12.0f, 12.0f, 0.01f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("dB"));
}

std::unique_ptr<juce::AudioParameterChoice> makeReferenceLevelParameter()
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "referenceLevel", 1 }, "Operating Level",
                                                         juce::StringArray { "-20 dBFS", "-18 dBFS", "-16 dBFS" }, 1);
}

double referenceLevelDbForChoice (float rawIndex) noexcept
{
    constexpr double levels[] = { -20.0, -18.0, -16.0 };
    if (std::isnan (rawIndex))
        return levels[1];
    const float clamped = rawIndex < 0.0f ? 0.0f : (rawIndex > 2.0f ? 2.0f : rawIndex);
    return levels[static_cast<int> (clamped)];
}

BusRole busRoleForChoice (float rawValue) noexcept
{
    return (rawValue >= 0.5f || std::isnan (rawValue)) ? BusRole::main : BusRole::group;
}

bool isMonoOrStereoInPlace (const juce::AudioProcessor::BusesLayout& layouts)
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    if (input != output)
        return false;
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

} // namespace zemdo::velkor
