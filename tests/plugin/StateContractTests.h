// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The state document both plug-ins write and check: round trips, refusals, acceptances and repairs.
// Instantiated once per processor type with its traits (root tag, the other plug-in's root tag).

#include "plugin/PluginState.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace zemdo::velkor::testing
{

// Declared only. Each processor type specialises it with the rootTag and otherRootTag that the
// tests below read through TestFixture::Traits.
template <typename Processor>
struct StateTraits;

/** The XML text of a processor's document. */
inline juce::String documentText (juce::AudioProcessor& processor)
{
    // The blob is an 8-byte header (magic, then length) followed by the UTF-8 text and one closing
    // zero byte. The text is taken as the bytes after the header, minus that last zero.
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8,
                                   static_cast<int> (blob.getSize()) - 9);
}

/** A blob around any text, with the length field as the framework writes it (or as given). */
inline juce::MemoryBlock blobAround (const juce::String& text, std::optional<std::uint32_t> lengthField = std::nullopt)
{
    // Builds the same frame the processor writes: magic, length field, text, terminating zero.
    // This lets edited or hand-made text be fed to setStateInformation as a well-formed blob.
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    // A placeholder for the length field. It is patched at the end, once the blob's real size is
    // known.
    out.writeInt (0);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    // Flushes so the stream has pushed every byte into blob before its size is read below.
    out.flush();
    // By default the length covers only the text: size minus 8 header bytes minus the terminating
    // zero. For example, 100 bytes of text give a 109-byte blob and a length field of 100. A
    // caller can pass any other value to build lying headers.
    const auto length = lengthField.value_or (static_cast<std::uint32_t> (blob.getSize() - 9));
    std::memcpy (static_cast<char*> (blob.getData()) + 4, &length, 4);
    return blob;
}

/** Everything restorable about an instance, to compare before and after. */
template <typename Processor>
struct Observed
{
    // Captures the seed, console id, logical id and every parameter's normalised 0..1 value. Two
    // snapshots of one instance, taken before and after a restore, show whether the restore
    // touched anything.
    explicit Observed (Processor& p)
        : seed (p.getDnaSeed()),
          consoleId (p.getConsoleId()),
          logicalId (p.getMembership().getLogicalId())
    {
        for (auto* parameter : p.getParameters().processor.getParameters())
            values.add (parameter->getValue());
    }
    // Equal only if all four parts match, so a change to any single parameter or membership field
    // makes the snapshots differ.
    bool operator== (const Observed& other) const
    {
        return seed == other.seed && consoleId == other.consoleId && logicalId == other.logicalId
            && values == other.values;
    }

    std::uint32_t seed;
    juce::String consoleId;
    std::uint32_t logicalId;
    juce::Array<float> values;
};

// Typed fixture shared by every test below. Its helpers all start from the same customised
// instance, so edited documents can be compared against known values.
template <typename Processor>
class StateContract : public ::testing::Test
{
protected:
    using Traits = StateTraits<Processor>;

    /** An instance with every restorable thing away from its default. */
    static std::unique_ptr<Processor> makeCustomised()
    {
        // Every value here differs from a fresh instance's default, so a restore that drops or
        // resets any of them shows up.
        auto p = makeProcessor<Processor>();
        setPlainValue (p->getParameters(), "drive", 4.25f);
        setPlainValue (p->getParameters(), "referenceLevel", 2.0f);
        p->setConsoleId ("Mix 2");
        p->setLogicalId (7);
        // 0xC0FFEE is 12648430 in decimal, which is how the seed appears in the document text that
        // the repair table edits.
        p->setDnaSeed (0xC0FFEEu);
        return p;
    }

    /** The customised instance's document with one textual change. */
    static juce::String customisedDocumentWith (const juce::String& from, const juce::String& to)
    {
        auto text = documentText (*makeCustomised());
        // Guards against an edit whose from text is absent. Then replace would return the document
        // unchanged, and a refusal test would pass without testing anything.
        EXPECT_TRUE (text.contains (from)) << from;
        return text.replace (from, to);
    }

    /** Applies a blob to a customised instance; returns whether anything it keeps changed. */
    static bool changesAnything (const juce::MemoryBlock& blob)
    {
        // The instance is already customised, so a refused document must leave its non-default
        // values exactly as they were.
        auto p = makeCustomised();
        const Observed<Processor> before (*p);
        p->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        return ! (Observed<Processor> (*p) == before);
    }
};

TYPED_TEST_SUITE_P (StateContract);

// Checks the framing against the fresh blob: the four magic bytes, a length field equal to size
// minus 9, and a final zero byte. It also checks the opening tag's fixed attribute order, with the
// defaults console "A", logical id 1 and the seed the constructor drew.
TYPED_TEST_P (StateContract, FreshDocumentCarriesTheDrawnSeedAndDefaults)
{
    auto p = makeProcessor<TypeParam>();
    juce::MemoryBlock blob;
    p->getStateInformation (blob);
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);
    std::uint32_t length = 0;
    std::memcpy (&length, static_cast<const char*> (blob.getData()) + 4, 4);
    EXPECT_EQ (length, blob.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (blob.getData())[blob.getSize() - 1], 0);

    const auto text = documentText (*p);
    EXPECT_TRUE (text.startsWith (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + juce::String (TestFixture::Traits::rootTag)
        + " stateVersion=\"1\" consoleId=\"A\" logicalId=\"1\" dnaSeed=\"" + juce::String (p->getDnaSeed()) + "\">"))
        << text;
    // The document must be written on one line, with no newlines anywhere in the text.
    EXPECT_FALSE (text.containsChar ('\n'));
}

// Saving must be deterministic, so saving twice without any change must give byte-identical blobs.
TYPED_TEST_P (StateContract, WritingTwiceGivesIdenticalBlobs)
{
    auto p = TestFixture::makeCustomised();
    juce::MemoryBlock first, second;
    p->getStateInformation (first);
    p->getStateInformation (second);
    EXPECT_EQ (first, second);
}

TYPED_TEST_P (StateContract, RoundTripIntoANewInstance)
{
    auto original = TestFixture::makeCustomised();
    juce::MemoryBlock blob;
    original->getStateInformation (blob);

    auto restored = makeProcessor<TypeParam>();
    restored->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    // Compares the whole snapshot first, then checks the derived results a snapshot does not hold:
    // the console hash and the engine's drive in dB.
    EXPECT_TRUE (Observed<TypeParam> (*restored) == Observed<TypeParam> (*original));
    EXPECT_EQ (restored->getDnaSeed(), 0xC0FFEEu);
    EXPECT_EQ (restored->getConsoleId(), "Mix 2");
    EXPECT_EQ (restored->getMembership().getConsoleHash(), original->getMembership().getConsoleHash());
    EXPECT_EQ (restored->currentEngineParameters().driveDb, 4.25);

    juce::MemoryBlock again;
    // Saving the restored instance must reproduce the original blob byte for byte.
    restored->getStateInformation (again);
    EXPECT_EQ (again, blob);
}

// One textual edit: what labels the failure, from must occur in the customised document, and to
// replaces it.
struct DocumentEdit
{
    const char* what;
    const char* from;
    const char* to;
};

// Each of these documents must change nothing at all: no parameter, no membership, no seed.
TYPED_TEST_P (StateContract, RefusedDocumentsChangeNothing)
{
    const juce::String tag = TestFixture::Traits::rootTag;
    // The referenceLevel rows search for value="2.0", the form in which the customised value 2.0
    // appears in the document. The drive rows move the value just outside accepted input or make
    // it unparsable.
    const DocumentEdit edits[] = {
        { "drive above range", "id=\"drive\" value=\"4.25\"", "id=\"drive\" value=\"12.5\"" },
        { "drive below range", "id=\"drive\" value=\"4.25\"", "id=\"drive\" value=\"-12.01\"" },
        { "referenceLevel 3", "id=\"referenceLevel\" value=\"2.0\"", "id=\"referenceLevel\" value=\"3\"" },
        { "NaN value", "id=\"drive\" value=\"4.25\"", "id=\"drive\" value=\"nan\"" },
        { "value out of double range", "id=\"drive\" value=\"4.25\"", "id=\"drive\" value=\"1e999\"" },
        { "value not a number", "id=\"drive\" value=\"4.25\"", "id=\"drive\" value=\"4.25dB\"" },
        { "value empty", "id=\"drive\" value=\"4.25\"", "id=\"drive\" value=\" \"" },
        { "value hexadecimal", "id=\"drive\" value=\"4.25\"", "id=\"drive\" value=\"0x4\"" },
        { "value missing", "id=\"drive\" value=\"4.25\"", "id=\"drive\"" },
        { "expected child missing", "id=\"referenceLevel\"", "id=\"someOtherThing\"" },
        { "expected child twice", "<PARAM id=\"drive\" value=\"4.25\"/>",
          "<PARAM id=\"drive\" value=\"4.25\"/><PARAM id=\"drive\" value=\"1\"/>" },
        { "non-PARAM child with an expected id", "<PARAM id=\"drive\" value=\"4.25\"/>",
          "<PARAM id=\"drive\" value=\"4.25\"/><KNOB id=\"drive\" value=\"1\"/>" },
        { "stateVersion 2", "stateVersion=\"1\"", "stateVersion=\"2\"" },
        { "stateVersion 1.0", "stateVersion=\"1\"", "stateVersion=\"1.0\"" },
        { "stateVersion -1", "stateVersion=\"1\"", "stateVersion=\"-1\"" },
        { "stateVersion blank", "stateVersion=\"1\"", "stateVersion=\" \"" },
        { "stateVersion abc", "stateVersion=\"1\"", "stateVersion=\"abc\"" },
        { "stateVersion 2^31", "stateVersion=\"1\"", "stateVersion=\"2147483648\"" },
        { "other plug-in's root", tag.toRawUTF8(), TestFixture::Traits::otherRootTag },
        // Markup a saved document never holds; the framework's parser can hang on malformed forms of it.
        { "comment", "<PARAM id=\"drive\"", "<!-- hello --><PARAM id=\"drive\"" },
        { "processing instruction", "<PARAM id=\"drive\"", "<?pi x?><PARAM id=\"drive\"" },
        { "unterminated processing instruction in content", "<PARAM id=\"drive\"", "<?\"8>>-V <PARAM id=\"drive\"" },
    };
    // Each edited document is applied to a customised instance. Any accepted part would alter the
    // snapshot.
    for (const auto& edit : edits)
    {
        const auto text = TestFixture::customisedDocumentWith (edit.from, edit.to);
        EXPECT_FALSE (TestFixture::changesAnything (blobAround (text))) << edit.what;
    }
}

// Each broken blob is applied to a customised instance and must leave its snapshot unchanged.
TYPED_TEST_P (StateContract, BrokenBlobsChangeNothing)
{
    // Re-applying the customised instance's own document would change nothing either, so break a document of
    // a *different* instance: any acceptance would show.
    auto other = makeProcessor<TypeParam>();
    juce::MemoryBlock different;
    other->getStateInformation (different);
    const auto size = different.getSize();

    // Half the bytes: the text is cut mid-document and the closing zero byte is gone.
    juce::MemoryBlock truncated (different.getData(), size / 2);
    juce::MemoryBlock wrongMagic (different);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock zeroLength (different);
    // The length field is zeroed while the text is left intact.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    // Only the 8 header bytes, with no text at all.
    juce::MemoryBlock tooShort (different.getData(), 8);
    juce::MemoryBlock leadingZero (different);
    // Zeroing the first text byte makes the text read as empty at its very start.
    static_cast<char*> (leadingZero.getData())[8] = 0;
    juce::MemoryBlock invalidUtf8 (different);
    // Twelve 0xFF bytes, running from 20 to 8 bytes before the end, land inside the document's
    // tail. 0xFF is never valid in UTF-8.
    std::memset (static_cast<char*> (invalidUtf8.getData()) + size - 20, 0xFF, 12); // found by the fuzzer
    const auto cutText =
        juce::String::fromUTF8 (static_cast<const char*> (different.getData()) + 8, static_cast<int> (size) - 9);
    // Drops the last 10 characters, so the root element is never closed. The header then claims
    // 100000 bytes, far more than are present.
    const auto lengthBeyondTruncatedText = blobAround (cutText.substring (0, cutText.length() - 10), 100000);

    for (const juce::MemoryBlock* blob : std::initializer_list<const juce::MemoryBlock*> {
             &truncated, &wrongMagic, &zeroLength, &tooShort, &leadingZero, &invalidUtf8, &lengthBeyondTruncatedText })
        EXPECT_FALSE (TestFixture::changesAnything (*blob))
            << "blob of " << blob->getSize() << " bytes: "
            << juce::String::fromUTF8 (static_cast<const char*> (blob->getData()),
                                       juce::jmin (40, (int) blob->getSize()))
                   .quoted();

    // Null data and non-positive sizes must be ignored outright, leaving the instance exactly as
    // before.
    auto p = TestFixture::makeCustomised();
    const Observed<TypeParam> before (*p);
    p->setStateInformation (nullptr, 100);
    p->setStateInformation (different.getData(), -5);
    p->setStateInformation (different.getData(), 0);
    EXPECT_TRUE (Observed<TypeParam> (*p) == before);
}

// A length field longer than the data is read as the data there is: a complete document is still applied.
TYPED_TEST_P (StateContract, LengthFieldBeyondCompleteDataIsReadAsFarAsTheDataGoes)
{
    // The text is complete, so a length field of 1000000 with no data behind it must still
    // restore. The customised seed arriving shows the document was applied.
    const auto text = documentText (*TestFixture::makeCustomised());
    auto p = makeProcessor<TypeParam>();
    const auto blob = blobAround (text, 1000000);
    p->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (p->getDnaSeed(), 0xC0FFEEu);
}

// Each edit is applied to a fresh instance. The customised seed and drive arriving prove the
// variant was accepted rather than ignored.
TYPED_TEST_P (StateContract, AcceptedVariants)
{
    // The version-0 edit removes the attribute together with its trailing space, so the remaining
    // attributes stay separated by single spaces.
    const DocumentEdit accepted[] = {
        { "stateVersion with spaces", "stateVersion=\"1\"", "stateVersion=\" 1 \"" },
        { "version 0 (no stateVersion)", "stateVersion=\"1\" ", "" },
        { "value with spaces", "id=\"drive\" value=\"4.25\"", "id=\"drive\" value=\" 4.25 \"" },
        { "value with a plus sign", "id=\"drive\" value=\"4.25\"", "id=\"drive\" value=\"+4.25\"" },
        { "unknown extra child", "<PARAM id=\"drive\" value=\"4.25\"/>",
          "<PARAM id=\"drive\" value=\"4.25\"/><NOTE text=\"hi\"/>" },
    };
    for (const auto& edit : accepted)
    {
        auto p = makeProcessor<TypeParam>();
        const auto blob = blobAround (TestFixture::customisedDocumentWith (edit.from, edit.to));
        p->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (p->getDnaSeed(), 0xC0FFEEu) << edit.what;
        EXPECT_EQ (p->currentEngineParameters().driveDb, 4.25) << edit.what;
        // The customised referenceLevel of 2.0 reaches the engine as -16 dB.
        EXPECT_EQ (p->currentEngineParameters().referenceLevelDb, -16.0) << edit.what;
        // Saved again, every accepted document is a version 1 document.
        EXPECT_TRUE (documentText (*p).contains ("stateVersion=\"1\"")) << edit.what;
    }
}

// Each edit damages one membership or seed attribute. The rest of the document must still load,
// with the damaged field repaired to the value in its row.
TYPED_TEST_P (StateContract, BadMembershipAndSeedValuesAreRepaired)
{
    const struct
    {
        const char* from;
        const char* to;
        juce::String consoleId;
        std::uint32_t logicalId;
        // Stored as int so -1 can mark "expect a fresh draw". 0xFFFFFFFF is cast into it and cast
        // back at the comparison.
        int seed; // -1: a fresh one (neither 0 nor the stored one)
    } repairs[] = {
        { "logicalId=\"7\"", "logicalId=\"0\"", "Mix 2", 1, 0xC0FFEE },
        { "logicalId=\"7\"", "logicalId=\"99\"", "Mix 2", TypeParam::highestLogicalId, 0xC0FFEE },
        { "logicalId=\"7\"", "logicalId=\"abc\"", "Mix 2", 1, 0xC0FFEE },
        { "logicalId=\"7\"", "logicalId=\"-4\"", "Mix 2", 1, 0xC0FFEE },
        { "logicalId=\"7\" ", "", "Mix 2", 1, 0xC0FFEE },
        { "consoleId=\"Mix 2\" ", "", "A", 7, 0xC0FFEE },
        { "consoleId=\"Mix 2\"", "consoleId=\"   \"", "A", 7, 0xC0FFEE },
        { "consoleId=\"Mix 2\"", "consoleId=\"  a very long console name \"", "a very long cons", 7, 0xC0FFEE },
        { "dnaSeed=\"12648430\"", "", "Mix 2", 7, 1 },
        { "dnaSeed=\"12648430\"", "dnaSeed=\"4294967295\"", "Mix 2", 7, static_cast<int> (0xFFFFFFFFu) },
        { "dnaSeed=\"12648430\"", "dnaSeed=\"0\"", "Mix 2", 7, -1 },
        { "dnaSeed=\"12648430\"", "dnaSeed=\"-3\"", "Mix 2", 7, -1 },
        { "dnaSeed=\"12648430\"", "dnaSeed=\"4294967296\"", "Mix 2", 7, -1 },
        { "dnaSeed=\"12648430\"", "dnaSeed=\"seed\"", "Mix 2", 7, -1 },
    };
    for (const auto& r : repairs)
    {
        SCOPED_TRACE (juce::String (r.from) + " -> " + r.to);
        auto p = makeProcessor<TypeParam>();
        const auto blob = blobAround (TestFixture::customisedDocumentWith (r.from, r.to));
        p->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (p->getConsoleId(), r.consoleId);
        EXPECT_EQ (p->getMembership().getLogicalId(), r.logicalId);
        // A fresh draw can't be predicted, so the test only checks that it is neither 0 nor the
        // stored 0xC0FFEE.
        if (r.seed == -1)
        {
            EXPECT_NE (p->getDnaSeed(), 0u);
            EXPECT_NE (p->getDnaSeed(), 0xC0FFEEu);
        }
        else
        {
            EXPECT_EQ (p->getDnaSeed(), static_cast<std::uint32_t> (r.seed));
        }
        // The repaired values are what gets saved next.
        const auto saved = documentText (*p);
        // The repair must persist: the next save writes the repaired seed and logical id, not the
        // damaged text.
        EXPECT_TRUE (saved.contains ("dnaSeed=\"" + juce::String (p->getDnaSeed()) + "\"")) << saved;
        EXPECT_TRUE (saved.contains ("logicalId=\"" + juce::String (r.logicalId) + "\"")) << saved;
    }
}

// The host may save and restore on its own thread while audio runs. Only the parameter state's lock is taken,
// never on the audio thread, which must see whole seeds and allocate nothing.
TYPED_TEST_P (StateContract, SaveAndRestoreWhileAudioRuns)
{
    // prepareToPlay runs before the host thread starts, so the audio loop below processes on a
    // prepared instance from its first block.
    auto p = makeProcessor<TypeParam>();
    p->prepareToPlay (48000.0, 128);

    // Two documents differing in seed (0xC0FFEE vs 0x12345678) and in drive. The host thread
    // alternates between them, so both the seed and the parameters keep changing under the audio
    // loop.
    juce::MemoryBlock seedA, seedB;
    {
        auto a = TestFixture::makeCustomised();
        a->getStateInformation (seedA);
        a->setDnaSeed (0x12345678u);
        setPlainValue (a->getParameters(), "drive", -6.0f);
        a->getStateInformation (seedB);
    }

    std::atomic<bool> stop { false };
    // Alternates restore and save until stopped, racing the processBlock calls below.
    std::thread host ([&] {
        juce::MemoryBlock saved;
        for (int i = 0; ! stop.load(); ++i)
        {
            const auto& blob = (i % 2 == 0) ? seedA : seedB;
            p->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
            p->getStateInformation (saved);
        }
    });

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    midi.ensureSize (64);
    std::size_t allocations = 0;
    int tornSeeds = 0;
    // The seed drawn at construction is also valid: the audio loop may read it before the host
    // thread's first restore.
    const auto initialSeed = p->getDnaSeed();
    for (int block = 0; block < 3000; ++block)
    {
        // Refilled every block because processBlock overwrites the buffer in place.
        fillSine (buffer, 0.5, 440.0, 48000.0);
        {
            // Counts allocations made during processBlock only. Reading the seed and the checks
            // below stay outside the count.
            const ScopedAllocationCounter counter;
            p->processBlock (buffer, midi);
            allocations += counter.allocations();
        }
        const auto seed = p->getDnaSeed();
        // Any seed outside the three known ones could only come from a partly written value. That
        // would be a torn seed.
        if (seed != 0xC0FFEEu && seed != 0x12345678u && seed != initialSeed)
            ++tornSeeds;
        ASSERT_TRUE (std::isfinite (buffer.getMagnitude (0, 128)));
    }
    stop = true;
    // The host thread captures p and the two blobs by reference, so it must be joined before they
    // go out of scope.
    host.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (tornSeeds, 0);
    const auto text = documentText (*p);
    // After the race the instance must still save a version 1 document.
    EXPECT_TRUE (text.contains ("stateVersion=\"1\""));
}

// Every TYPED_TEST_P above must be listed here. Each processor's test file then instantiates the
// suite with its type.
REGISTER_TYPED_TEST_SUITE_P (StateContract, FreshDocumentCarriesTheDrawnSeedAndDefaults,
                             WritingTwiceGivesIdenticalBlobs, RoundTripIntoANewInstance, RefusedDocumentsChangeNothing,
                             BrokenBlobsChangeNothing, LengthFieldBeyondCompleteDataIsReadAsFarAsTheDataGoes,
                             AcceptedVariants, BadMembershipAndSeedValuesAreRepaired, SaveAndRestoreWhileAudioRuns);

} // namespace zemdo::velkor::testing
