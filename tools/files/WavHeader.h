#pragma once

#include <juce_core/juce_core.h>

namespace zemdo::velkor
{

/** JUCE's WAV header for mono or stereo without metadata: RIFF, a JUNK chunk that keeps room for the extensible
    format and RF64, fmt, then data at a fixed offset. */
constexpr int wavHeaderSize = 104;

/** Rewrites a header JUCE's WAV writer wrote so that it is right for the given number of frames before any of
    them are written, as a pipe needs: the lengths are set, a floating-point format becomes the extensible one
    (the plain 16-byte float format makes other tools warn), and data beyond what RIFF's 32-bit sizes hold turns
    the header into RF64 (with the ds64 chunk in the JUNK chunk's room and the extensible format it requires).
    Leaves a header it does not recognise alone. */
void completeWavHeader (juce::uint8* header, juce::uint64 frames);

} // namespace zemdo::velkor
