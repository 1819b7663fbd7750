#pragma once

#include "engine/CurrentSummingEngine.h"
#include "plugin/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zemdo::velkor
{

/** The processor's parameters from their table rows, in table order: a float parameter (linear, with the row's
    interval and unit) or a choice; version hint 1; the framework's own text conversion. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const ParameterSpec* rows, std::size_t count);

template <std::size_t N>
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const std::array<ParameterSpec, N>& rows)
{
    return createParameterLayout (rows.data(), N);
}

/** A row's choice texts, for choice parameters and the editors' combo boxes. */
juce::StringArray choiceTexts (const ParameterSpec& row);

/** "referenceLevel" choice -> dBFS: the raw index truncated toward zero and clamped to 0..2 (the same as
    clamping first), into {-20, -18, -16}. NaN gives the default -18. */
double referenceLevelDbForChoice (float rawIndex) noexcept;

/** "busRole" raw value -> role: main from 0.5 up (and for NaN, the default), group below. */
BusRole busRoleForChoice (float rawValue) noexcept;

/** Mono in, mono out or stereo in, stereo out: the console processes each audio channel in place. */
bool isMonoOrStereoInPlace (const juce::AudioProcessor::BusesLayout& layouts);

} // namespace zemdo::velkor
