#pragma once

#include "engine/CurrentSummingEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zemdo::velkor
{

/** "drive": -12 .. +12 dB in 0.01 dB steps, default 0, shared by both plug-ins. */
std::unique_ptr<juce::AudioParameterFloat> makeDriveParameter();

/** "referenceLevel": the console's operating level as a choice of -20, -18 (default) or -16 dBFS. */
std::unique_ptr<juce::AudioParameterChoice> makeReferenceLevelParameter();

/** "referenceLevel" choice -> dBFS: the raw index truncated toward zero and clamped to 0..2 (the same as
    clamping first), into {-20, -18, -16}. NaN gives the default -18. */
double referenceLevelDbForChoice (float rawIndex) noexcept;

/** "busRole" raw value -> role: main from 0.5 up (and for NaN, the default), group below. */
BusRole busRoleForChoice (float rawValue) noexcept;

/** Mono in, mono out or stereo in, stereo out: the console processes each audio channel in place. */
bool isMonoOrStereoInPlace (const juce::AudioProcessor::BusesLayout& layouts);

} // namespace zemdo::velkor
