/*
 * Turns parameter table rows into the framework's parameters, and maps raw choice values and
 * channel layouts to what the console uses.
 */
#include "plugin/CommonParameters.h"

#include <cmath>

namespace zemdo::velkor
{

juce::StringArray choiceTexts (const ParameterDefinition& row)
{
    juce::StringArray texts;
    for (std::size_t i = 0; i < row.choiceCount(); ++i)
        texts.add (row.choices[i]);
    return texts;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (std::span<const ParameterDefinition> rows)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : rows)
    {
        const juce::ParameterID id { row.id, 1 };
        // A choice's default is truncated to an int index; a float's range has skew 1, which keeps
        // it linear.
        if (row.isChoice())
            layout.add (std::make_unique<juce::AudioParameterChoice> (id, row.name, choiceTexts (row),
                                                                      static_cast<int> (row.defaultValue)));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> (row.minimum, row.maximum, row.interval, 1.0f),
                row.defaultValue, juce::AudioParameterFloatAttributes().withLabel (row.unit)));
    }
    return layout;
}

double referenceLevelDbForChoice (float rawIndex) noexcept
{
    constexpr double levels[] = { -20.0, -18.0, -16.0 };
    // Caught before the clamp, because converting NaN to int has no defined result.
    if (std::isnan (rawIndex))
        return levels[1];
    // E.g. 1.7 stays 1.7 and truncates to index 1, giving -18; -0.5 clamps to 0, giving -20; 5
    // clamps to 2, giving -16.
    const float clamped = rawIndex < 0.0f ? 0.0f : (rawIndex > 2.0f ? 2.0f : rawIndex);
    return levels[static_cast<int> (clamped)];
}

BusRole busRoleForChoice (float rawValue) noexcept
{
    return (rawValue >= 0.5f || std::isnan (rawValue)) ? BusRole::main : BusRole::group;
}

bool isConsoleLayout (const juce::AudioProcessor::BusesLayout& layouts)
{
    const int inputs = layouts.getMainInputChannelSet().size();
    const int outputs = layouts.getMainOutputChannelSet().size();
    // E.g. two in and one out passes; one in and two out fails, as does zero in.
    return inputs >= 1 && inputs <= 2 && outputs >= 1 && outputs <= inputs;
}

bool canSwitchToConsoleLayout (const juce::AudioProcessor::BusesLayout& layouts)
{
    // Of the layouts isConsoleLayout accepts, only those with equal counts: one to one or two to
    // two.
    return isConsoleLayout (layouts)
        && layouts.getMainInputChannelSet().size() == layouts.getMainOutputChannelSet().size();
}

} // namespace zemdo::velkor
