#include "plugin/PluginState.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zemdo::velkor::PluginState
{

namespace
{
    constexpr std::uint32_t blobMagic = 0x21324356u; // "VC2!"
    const juce::Identifier stateVersionId ("stateVersion");
    const juce::Identifier consoleIdId ("consoleId");
    const juce::Identifier logicalIdId ("logicalId");
    const juce::Identifier dnaSeedId ("dnaSeed");
    const juce::Identifier paramType ("PARAM");
    const juce::Identifier idId ("id");
    const juce::Identifier valueId ("value");

    std::uint32_t readLittleEndian32 (const void* bytes) noexcept
    {
        std::uint8_t b[4];
        std::memcpy (b, bytes, 4);
        return static_cast<std::uint32_t> (b[0]) | (static_cast<std::uint32_t> (b[1]) << 8)
            | (static_cast<std::uint32_t> (b[2]) << 16) | (static_cast<std::uint32_t> (b[3]) << 24);
    }

    /** The document version, or -1 when "stateVersion" is malformed: digits only (after trimming), below 2^31. */
    int documentVersion (const juce::ValueTree& tree)
    {
        if (! tree.hasProperty (stateVersionId))
            return 0;
        const auto& value = tree.getProperty (stateVersionId);
        if (! (value.isString() || value.isInt() || value.isInt64()))
            return -1;
        const auto text = value.toString().trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            return -1;
        std::int64_t version = 0;
        for (auto c : text)
        {
            version = version * 10 + (c - '0');
            if (version >= (std::int64_t (1) << 31))
                return -1;
        }
        return static_cast<int> (version);
    }

    /** A whole decimal number, finite and without range error; nothing otherwise. Locale-independent, since a
        host may run with a decimal comma. */
    std::optional<double> parseDecimal (const juce::String& raw)
    {
        const auto text = raw.trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return std::nullopt;
        const auto utf8 = text.toStdString();
        const char* begin = utf8.data();
        const char* end = begin + utf8.size();
        if (*begin == '+' && begin + 1 < end && begin[1] != '-' && begin[1] != '+')
            ++begin;
        double result = 0.0;
        const auto [stop, error] = std::from_chars (begin, end, result);
        if (error != std::errc() || stop != end || ! std::isfinite (result))
            return std::nullopt;
        return result;
    }

    bool parameterEntryIsValid (const juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters,
                                const juce::String& expectedId)
    {
        int matches = 0;
        std::optional<double> value;
        for (const auto& child : tree)
        {
            if (child.getProperty (idId).toString() != expectedId)
                continue;
            if (! child.hasType (paramType) || ! child.hasProperty (valueId))
                return false;
            ++matches;
            value = parseDecimal (child.getProperty (valueId).toString());
        }

        auto* parameter = parameters.getParameter (expectedId);
        if (parameter == nullptr || matches != 1 || ! value.has_value())
            return false;
        const auto& range = parameter->getNormalisableRange();
        return *value >= static_cast<double> (range.start) && *value <= static_cast<double> (range.end);
    }
} // namespace

void writeStateBlob (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& stateBlob)
{
    parameters.state.setProperty (stateVersionId, currentVersion, nullptr);
    auto copy = parameters.copyState(); // under the parameter state's lock
    copy.setProperty (stateVersionId, currentVersion, nullptr);
    if (auto xml = copy.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, stateBlob);
}

std::optional<juce::ValueTree> unwrapStateBlob (const void* stateBlob, int sizeInBytes)
{
    if (stateBlob == nullptr || sizeInBytes < 9 || readLittleEndian32 (stateBlob) != blobMagic)
        return std::nullopt;
    const auto length = readLittleEndian32 (static_cast<const char*> (stateBlob) + 4);
    if (length == 0)
        return std::nullopt;

    const auto available = static_cast<std::size_t> (sizeInBytes) - 8;
    const auto* text = static_cast<const char*> (stateBlob) + 8;
    const auto textLength = std::min<std::size_t> (length, available);
    // Malformed UTF-8 is refused before it becomes a string: the framework's UTF-8 reader trusts its input
    // and would read past the end of the text on some invalid sequences.
    const auto textBytes = static_cast<int> (::strnlen (text, textLength));
    if (! juce::CharPointer_UTF8::isValidString (text, textBytes))
        return std::nullopt;
    const auto xmlText = juce::String::fromUTF8 (text, textBytes);

    // A saved document holds no processing instruction but its declaration, and no comment, DTD or CDATA
    // section (the framework escapes '<' in every value). Such markup is refused unread: the framework's
    // parser can loop forever on some malformed forms of it, which would hang the host on loading a project.
    if (xmlText.indexOf ("<!") >= 0 || xmlText.indexOf (1, "<?") >= 0)
        return std::nullopt;

    juce::XmlDocument document (xmlText);
    const auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return std::nullopt;

    // The framework's parser does not check the name in a closing tag, so a document cut off inside its
    // last closing tag would still parse: require the root element to be closed in full.
    const auto ending = xmlText.trimEnd();
    if (! (ending.endsWith ("</" + xml->getTagName() + ">")
           || (xml->getNumChildElements() == 0 && ending.endsWith ("/>"))))
        return std::nullopt;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return std::nullopt;
    return tree;
}

namespace
{
    /** Version 0 documents have the content of version 1. */
    bool carries (int documentVersion, const ParameterDefinition& row)
    {
        return row.since <= juce::jmax (1, documentVersion);
    }
} // namespace

Verdict validateStateTree (const juce::ValueTree& stateDocument, const juce::AudioProcessorValueTreeState& parameters,
                           ParameterRows expectedParameterIds)
{
    if (! stateDocument.hasType (parameters.state.getType()))
        return {};
    const int version = documentVersion (stateDocument);
    if (version < 0 || version > currentVersion)
        return {};
    for (const auto& row : expectedParameterIds)
        if (carries (version, row) && ! parameterEntryIsValid (stateDocument, parameters, row.id))
            return {};
    return { true, version };
}

bool restoreStateBlob (juce::AudioProcessorValueTreeState& parameters, const void* stateBlob, int sizeInBytes,
                       ParameterRows expectedParameterIds)
{
    auto stateDocument = unwrapStateBlob (stateBlob, sizeInBytes);
    if (! stateDocument.has_value())
        return false;
    const auto verdict = validateStateTree (*stateDocument, parameters, expectedParameterIds);
    if (! verdict.accepted)
        return false;
    if (verdict.version < currentVersion)
    {
        // A parameter the document predates starts at its default rather than keeping whatever it had.
        for (const auto& row : expectedParameterIds)
            if (! carries (verdict.version, row) && ! stateDocument->getChildWithProperty (idId, row.id).isValid())
                stateDocument->appendChild (
                    juce::ValueTree (paramType, { { idId, row.id }, { valueId, row.defaultValue } }), nullptr);
        stateDocument->setProperty (stateVersionId, currentVersion, nullptr);
    }
    parameters.replaceState (*stateDocument);
    return true;
}

void initialiseStateTree (juce::ValueTree& tree, std::uint32_t drawnSeed)
{
    tree.setProperty (stateVersionId, currentVersion, nullptr);
    if (! tree.hasProperty (consoleIdId))
        tree.setProperty (consoleIdId, "A", nullptr);
    if (! tree.hasProperty (logicalIdId))
        tree.setProperty (logicalIdId, 1, nullptr);
    if (! tree.hasProperty (dnaSeedId))
        storeSeed (tree, drawnSeed);
}

juce::String storedConsoleId (const juce::ValueTree& tree)
{
    return tree.hasProperty (consoleIdId) ? tree.getProperty (consoleIdId).toString() : juce::String ("A");
}

unsigned int storedLogicalId (const juce::ValueTree& tree, unsigned int highest)
{
    if (! tree.hasProperty (logicalIdId))
        return 1;
    const auto number = tree.getProperty (logicalIdId).toString().trim().getLargeIntValue();
    if (number < 2)
        return 1;
    return number > static_cast<juce::int64> (highest) ? highest : static_cast<unsigned int> (number);
}

std::optional<std::uint32_t> storedSeed (const juce::ValueTree& tree)
{
    if (! tree.hasProperty (dnaSeedId))
        return 1u;
    const auto text = tree.getProperty (dnaSeedId).toString().trim();
    // Digits only: "12abc", "1.5" or "-3" are not seeds, and neither is anything past 32 bits.
    if (text.isEmpty() || text.length() > 10 || ! text.containsOnly ("0123456789"))
        return std::nullopt;
    const auto value = text.getLargeIntValue();
    if (value < 1 || value > 0xFFFFFFFFll)
        return std::nullopt;
    return static_cast<std::uint32_t> (value);
}

void storeSeed (juce::ValueTree& tree, std::uint32_t seed)
{
    tree.setProperty (dnaSeedId, static_cast<juce::int64> (seed), nullptr);
}

} // namespace zemdo::velkor::PluginState
