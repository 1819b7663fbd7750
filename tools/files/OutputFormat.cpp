/*
 * Translates between the three output formats and their spellings, and recognises a format from a
 * file's first bytes. The names table serves both the display name and the command-line word, the
 * extensions table maps file suffixes, and startsLike checks four-byte tags at offsets 0 and 8.
 */
#include "tools/files/OutputFormat.h"

#include <cstring>

namespace zemdo::velkor
{

namespace
{
    struct Name
    {
        const char* word;
        const char* shown;
        OutputFormat format;
    };
    // Words are matched exactly, so "WAV" given as a word finds nothing here, unlike the
    // case-blind extension lookup.
    constexpr Name names[] = { { "wav", "WAV", OutputFormat::wav },
                               { "aiff", "AIFF", OutputFormat::aiff },
                               { "flac", "FLAC", OutputFormat::flac } };

    struct Extension
    {
        const char* extension;
        OutputFormat format;
    };
    // Both .aif and .aiff lead to AIFF; matching ignores case, so ".WAV" works too.
    constexpr Extension extensions[] = { { ".wav", OutputFormat::wav },
                                         { ".aif", OutputFormat::aiff },
                                         { ".aiff", OutputFormat::aiff },
                                         { ".flac", OutputFormat::flac } };

    bool at (const void* bytes, std::size_t size, std::size_t offset, const char* tag)
    {
        // False when fewer than four bytes lie at the offset: a 10-byte buffer can never show a
        // tag at 8, which needs 12.
        return size >= offset + 4 && std::memcmp (static_cast<const char*> (bytes) + offset, tag, 4) == 0;
    }
} // namespace

juce::String formatName (OutputFormat format)
{
    for (const auto& n : names)
        if (n.format == format)
            return n.shown;
    // Reached only for a value the table does not list.
    return "WAV";
}

std::optional<OutputFormat> formatForExtension (const juce::String& extension)
{
    for (const auto& e : extensions)
        if (extension.equalsIgnoreCase (e.extension))
            return e.format;
    return std::nullopt;
}

std::optional<OutputFormat> formatForWord (const juce::String& word)
{
    for (const auto& n : names)
        if (word == n.word)
            return n.format;
    return std::nullopt;
}

bool startsLike (OutputFormat format, const void* bytes, std::size_t size)
{
    switch (format)
    {
        case OutputFormat::wav:
            return (at (bytes, size, 0, "RIFF") || at (bytes, size, 0, "RF64") || at (bytes, size, 0, "BW64"))
                && at (bytes, size, 8, "WAVE");
        case OutputFormat::aiff:
            return at (bytes, size, 0, "FORM") && (at (bytes, size, 8, "AIFF") || at (bytes, size, 8, "AIFC"));
        case OutputFormat::flac:
            return at (bytes, size, 0, "fLaC");
    }
    return false;
}

} // namespace zemdo::velkor
