#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <optional>

namespace zemdo::velkor
{

/** The plug-ins' persistent state: the parameter state tree with the root attributes "stateVersion",
    "consoleId", "logicalId" and "dnaSeed", kept by the host as the framework's XML-in-binary blob.

    A document handed back by a host is outside input: it is checked whole before anything of it is applied,
    and a document that fails any check changes nothing. */
namespace PluginState
{
    constexpr int currentVersion = 1;

    struct Verdict
    {
        bool accepted = false;
        int version = 0;
    };

    /** The parameter ids a plug-in's documents must carry, in the order they are checked: a processor's own
        parameters in the order it declares them. */
    using ParameterIds = juce::StringArray;

    /** Magic "VC2!", length L = size - 9, the XML text in single-line form with its declaration, a zero byte. */
    void writeStateBlob (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destination);

    /** The tree inside a blob, or nothing when the blob is too short, has the wrong magic, a zero length
        or text that is not XML. */
    std::optional<juce::ValueTree> unwrapStateBlob (const void* data, int sizeInBytes);

    /** Root tag, "stateVersion" (absent: 0; else digits only, below 2^31, at most 1) and exactly one "PARAM"
        child per expected id, with a finite, fully parsed value inside the parameter's full range. */
    Verdict validateStateTree (const juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters,
                               const ParameterIds& expectedIds);

    /** Unwraps, validates and, when accepted, replaces the parameter state under its lock (version 0 is
        upgraded to 1). Returns whether the document was applied; the caller then restores its metadata. */
    bool restoreStateBlob (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes,
                           const ParameterIds& expectedIds);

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
