#pragma once

#include "engine/CurrentSummingEngine.h"
#include "plugin/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <span>

namespace zemdo::velkor
{

/** The processor's parameters from their table rows, in table order: a float parameter (linear, with the row's
    interval and unit) or a choice; version hint 1; the framework's own text conversion. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (std::span<const ParameterDefinition> rows);

/** A row's choice texts, for choice parameters and the editors' combo boxes. */
juce::StringArray choiceTexts (const ParameterDefinition& row);

/** "referenceLevel" choice -> dBFS: the raw index truncated toward zero and clamped to 0..2 (the same as
    clamping first), into {-20, -18, -16}. NaN gives the default -18. */
double referenceLevelDbForChoice (float rawIndex) noexcept;

/** "busRole" raw value -> role: main from 0.5 up (and for NaN, the default), group below. */
BusRole busRoleForChoice (float rawValue) noexcept;

/** The layouts the console answers yes to: one or two channels in, as many or fewer out, counted by size rather
    than by speaker. See canSwitchToConsoleLayout for the ones it actually switches to. */
bool isConsoleLayout (const juce::AudioProcessor::BusesLayout& layouts);

/** The layouts the console switches to: one or two channels in and as many out, each processed in place.

    The two differ on purpose. Ardour (7, strict I/O on a mono track) asks a stereo plug-in for a stereo input
    and a mono output, then goes on handing it two input and two output channels. Refused outright, such a
    request makes JUCE's VST3 wrapper switch to the "next best" layout, mono in and out, after which it drops
    every block the host sends as mismatched: the track goes silent. Answered yes but not applied, the request
    leaves the plug-in in stereo, which is what the host then feeds it; the left channel carries the track. */
bool canSwitchToConsoleLayout (const juce::AudioProcessor::BusesLayout& layouts);

} // namespace zemdo::velkor
