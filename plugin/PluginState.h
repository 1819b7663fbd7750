#pragma once

#include "plugin/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>
#include <span>

namespace zemdo::velkor
{

/** The plug-ins' persistent state: the parameter state tree with the root attributes "stateVersion",
    "consoleId", "logicalId" and "dnaSeed", kept by the host as the framework's XML-in-binary blob.

    A document handed back by a host is outside input: it is checked whole before anything of it is applied,
    and a document that fails any check changes nothing. */
namespace PluginState
{
    /** The version documents are written with. Raise it when a parameter is added (see ParameterTable.h). */
    constexpr int currentVersion = 1;

    struct Verdict
    {
        bool accepted = false;
        int version = 0;
    };

    /** The parameters a plug-in's documents carry, in the order they are checked: its parameter table. */
    using ParameterRows = std::span<const ParameterDefinition>;

    /** Magic "VC2!", length L = size - 9, the XML text in single-line form with its declaration, a zero byte. */
    void writeStateBlob (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& stateBlob);

    /** The tree inside a blob, or nothing when the blob is too short, has the wrong magic, a zero length
        or text that is not XML. */
    std::optional<juce::ValueTree> unwrapStateBlob (const void* stateBlob, int sizeInBytes);

    /** Root tag, "stateVersion" (absent: 0; else digits only, below 2^31, at most currentVersion) and exactly one
        "PARAM" child per parameter that documents of that version carry, with a finite, fully parsed value inside
        the parameter's full range. */
    Verdict validateStateTree (const juce::ValueTree& stateDocument,
                               const juce::AudioProcessorValueTreeState& parameters,
                               ParameterRows expectedParameterIds);

    /** Unwraps, validates and, when accepted, replaces the parameter state under its lock. An older document is
        upgraded: parameters it predates start at their defaults, and it is saved as the current version from then
        on. Returns whether the document was applied; the caller then restores its metadata. */
    bool restoreStateBlob (juce::AudioProcessorValueTreeState& parameters, const void* stateBlob, int sizeInBytes,
                           ParameterRows expectedParameterIds);

    /** Construction: "stateVersion" 1, then "consoleId" "A", "logicalId" 1 and "dnaSeed" only where absent. */
    void initialiseStateTree (juce::ValueTree& tree, std::uint32_t drawnSeed);

    /** "consoleId" as stored, or "A" when absent (normalised later by setConsoleId). */
    juce::String storedConsoleId (const juce::ValueTree& tree);

    /** "logicalId" read as an integer (unreadable text reads as 0; absent: 1), clamped to 1..highest. */
    unsigned int storedLogicalId (const juce::ValueTree& tree, unsigned int highest);

    /** "dnaSeed" when it holds 1..4294967295 (absent: 1); nothing for 0, negatives, larger or unreadable
        values, which the caller replaces by a fresh seed. */
    std::optional<std::uint32_t> storedSeed (const juce::ValueTree& tree);

    /** Writes the seed back as a 64-bit integer. */
    void storeSeed (juce::ValueTree& tree, std::uint32_t seed);
} // namespace PluginState

} // namespace zemdo::velkor
