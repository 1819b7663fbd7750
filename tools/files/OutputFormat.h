#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace zemdo::velkor
{

/** The audio file formats velkor-render writes. */
enum class OutputFormat
{
    wav,
    aiff,
    flac
};

/** "WAV", "AIFF" or "FLAC". */
juce::String formatName (OutputFormat format);

/** The format a file name's extension (".wav", ".aif", ".aiff", ".flac", in any case) names. */
std::optional<OutputFormat> formatForExtension (const juce::String& extension);

/** The format a word names: "wav", "aiff" or "flac". */
std::optional<OutputFormat> formatForWord (const juce::String& word);

/** Whether bytes from the start of a file are the start of a file of the format (its signature: RIFF or RF64 WAVE,
    FORM AIFF or AIFC, fLaC). */
bool startsLike (OutputFormat format, const void* bytes, std::size_t size);

} // namespace zemdo::velkor
