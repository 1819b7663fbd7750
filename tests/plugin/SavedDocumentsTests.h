// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Projects saved by released versions must keep opening exactly as they were saved. tests/state-documents holds
// real saved documents of each version, both plug-ins, at defaults and with every value moved, and in the
// version-0 form (no "stateVersion"). Each must restore every parameter, the console membership and the seed;
// a change that refuses or alters a stored project fails here. The documents are written by this test with
// VELKOR_WRITE_STATE_DOCUMENTS=1, once per release, and never rewritten afterwards: new versions add files.
// Projects also move between systems: the documents marked as written on Windows come from the Windows build
// (its processor tests under Wine, with the same switch) and restore here on every system.

#include "tests/plugin/StateContractTests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace zemdo::velkor::testing
{

struct SavedDocument
{
    const char* file;
    const char* rootTag;
    std::map<std::string, float> values; // plain parameter values
    const char* consoleId;
    std::uint32_t logicalId;
    std::uint32_t seed;
    bool withoutVersion = false; // written as version 0: the same content without "stateVersion"
    bool writtenOnWindows = false; // written by the Windows build
};

inline const std::vector<SavedDocument>& savedDocuments()
{
    static const std::vector<SavedDocument> documents {
        { "channel-0.3.0-defaults.bin",
          "VelkorChannelState",
          { { "drive", 0.0f }, { "referenceLevel", 1.0f }, { "dnaAmount", 35.0f } },
          "A",
          1,
          0x3D5A6B7Cu },
        { "channel-0.3.0-settings.bin",
          "VelkorChannelState",
          { { "drive", -7.25f }, { "referenceLevel", 2.0f }, { "dnaAmount", 82.5f } },
          "Strings section",
          17,
          0xDEADBEEFu },
        { "channel-0.3.0-windows-settings.bin",
          "VelkorChannelState",
          { { "drive", 4.75f }, { "referenceLevel", 0.0f }, { "dnaAmount", 12.5f } },
          "Vocals",
          9,
          0x5EEDF00Du,
          false,
          true },
        { "channel-0.3.0-version0.bin",
          "VelkorChannelState",
          { { "drive", 11.5f }, { "referenceLevel", 0.0f }, { "dnaAmount", 0.0f } },
          "Drums",
          64,
          1u,
          true },
        { "bus-0.3.0-defaults.bin",
          "VelkorBusState",
          { { "busRole", 1.0f }, { "drive", 0.0f }, { "referenceLevel", 1.0f }, { "outputTrim", 0.0f } },
          "A",
          1,
          0x0BADF00Du },
        { "bus-0.3.0-settings.bin",
          "VelkorBusState",
          { { "busRole", 0.0f }, { "drive", 3.5f }, { "referenceLevel", 0.0f }, { "outputTrim", -12.75f } },
          "Stems",
          5,
          123456789u },
        { "bus-0.3.0-windows-settings.bin",
          "VelkorBusState",
          { { "busRole", 1.0f }, { "drive", -2.5f }, { "referenceLevel", 2.0f }, { "outputTrim", 6.25f } },
          "Mixdown",
          3,
          0x13579BDFu,
          false,
          true },
        { "bus-0.3.0-version0.bin",
          "VelkorBusState",
          { { "busRole", 1.0f }, { "drive", -12.0f }, { "referenceLevel", 2.0f }, { "outputTrim", 18.0f } },
          "MIX",
          32,
          0xFFFFFFFFu,
          true },
    };
    return documents;
}

inline juce::File savedDocumentFile (const SavedDocument& d)
{
    return juce::File (VELKOR_STATE_DOCUMENTS_DIR).getChildFile (d.file);
}

/** Writes a document from a live instance set up as the row says (the regeneration switch). */
template <typename Processor>
void writeSavedDocument (const SavedDocument& d)
{
    auto p = makeProcessor<Processor>();
    for (const auto& [id, value] : d.values)
        setPlainValue (p->getParameters(), id.c_str(), value);
    p->setConsoleId (d.consoleId);
    p->setLogicalId (d.logicalId);
    p->setDnaSeed (d.seed);
    juce::MemoryBlock blob;
    p->getStateInformation (blob);
    if (d.withoutVersion)
    {
        auto text = juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8,
                                            static_cast<int> (blob.getSize()) - 9);
        text = text.replace (" stateVersion=\"1\"", "");
        blob = blobAround (text);
    }
    ASSERT_TRUE (savedDocumentFile (d).replaceWithData (blob.getData(), blob.getSize()));
}

inline bool runningOnWindows()
{
    return (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0;
}

template <typename Processor>
void expectSavedDocumentsRestore()
{
    int checked = 0;
    for (const auto& d : savedDocuments())
    {
        if (juce::String (d.rootTag) != StateTraits<Processor>::rootTag)
            continue;
        SCOPED_TRACE (d.file);
        if (std::getenv ("VELKOR_WRITE_STATE_DOCUMENTS") != nullptr && ! savedDocumentFile (d).existsAsFile()
            && d.writtenOnWindows == runningOnWindows())
            writeSavedDocument<Processor> (d);

        juce::MemoryBlock blob;
        ASSERT_TRUE (savedDocumentFile (d).loadFileAsData (blob))
            << "missing " << savedDocumentFile (d).getFullPathName();
        auto p = makeProcessor<Processor>();
        p->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

        for (const auto& [id, value] : d.values)
            EXPECT_FLOAT_EQ (p->getParameters().getRawParameterValue (id)->load(), value) << id;
        EXPECT_EQ (p->getConsoleId(), d.consoleId);
        EXPECT_EQ (p->getMembership().getLogicalId(), d.logicalId);
        EXPECT_EQ (p->getDnaSeed(), d.seed);
        EXPECT_EQ (p->getParameters().state.getProperty ("stateVersion").toString(), "1");
        ++checked;
    }
    EXPECT_GT (checked, 0);
}

} // namespace zemdo::velkor::testing
