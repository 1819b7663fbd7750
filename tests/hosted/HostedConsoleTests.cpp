// SPDX-License-Identifier: GPL-3.0-or-later
// Both bundles in one host process meet in one shared console table, and nowhere else.

#include "registry/ConsoleRegistry.h"
#include "registry/RegistryInspection.h"
#include "registry/SystemPrimitives.h"
#include "tests/hosted/LoadedBundle.h"
#include "tools/console/BundleHost.h"

#include <gtest/gtest.h>

namespace zemdo::velkor
{
namespace
{

    struct ConsoleCount
    {
        std::uint32_t channels = 0, groups = 0, mains = 0;
    };

    /** Counts live members of a console straight from the shared object, without attaching to it. */
    ConsoleCount countFromTable (const RegistryTable& table, std::uint64_t consoleHash)
    {
        ConsoleCount count;
        for (const auto& slot : table.slots)
        {
            if (slot.state != 1 || slot.active == 0 || slot.consoleHash != consoleHash)
                continue;
            count.channels += slot.role == 1 ? 1u : 0u;
            count.groups += slot.role == 2 ? 1u : 0u;
            count.mains += slot.role == 3 ? 1u : 0u;
        }
        return count;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadConnected (const char* bundle, const char* name,
                                                              const char* role = nullptr)
    {
        BundleHost host;
        juce::String error;
        auto instance = host.load (juce::File (bundle), name, VELKOR_VENDOR, 48000.0, 256, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance == nullptr)
            return nullptr;
        if (role != nullptr)
            if (auto* parameter = findParameter (*instance, "Role"))
                parameter->setValueNotifyingHost (juce::String (role) == "Group Bus" ? 0.0f : 1.0f);
        setMainLayout (*instance, juce::AudioChannelSet::stereo());
        prepareHosted (*instance, 48000.0, 256);
        return instance;
    }

    TEST (HostedConsole, ChannelsAndBusesFromBothBundlesShareOneTable)
    {
        const auto objectName = processRegistryObjectName();
        EXPECT_FALSE (readSharedTable (objectName).has_value());

        auto channel1 = loadConnected (VELKOR_CHANNEL_BUNDLE, "Velkor Channel");
        auto channel2 = loadConnected (VELKOR_CHANNEL_BUNDLE, "Velkor Channel");
        auto group = loadConnected (VELKOR_BUS_BUNDLE, "Velkor Bus", "Group Bus");
        auto main = loadConnected (VELKOR_BUS_BUNDLE, "Velkor Bus", "Main Bus");
        ASSERT_TRUE (channel1 && channel2 && group && main);

        const auto table = readSharedTable (objectName);
        ASSERT_TRUE (table.has_value()) << objectName;
        EXPECT_EQ (table->header.magic, registryMagic);
        EXPECT_EQ (table->header.version, 2u);
        EXPECT_EQ (table->header.creatorPid, os::currentProcessId());
        EXPECT_EQ (table->header.attachCount, 2u); // one per module, not per instance

        const auto count = countFromTable (*table, ConsoleRegistry::hashConsoleId ("A"));
        EXPECT_EQ (count.channels, 2u);
        EXPECT_EQ (count.groups, 1u);
        EXPECT_EQ (count.mains, 1u);

        // Released instances leave the console; the table stays while the modules are loaded.
        channel2->releaseResources();
        group->releaseResources();
        const auto after = countFromTable (*readSharedTable (objectName), ConsoleRegistry::hashConsoleId ("A"));
        EXPECT_EQ (after.channels, 1u);
        EXPECT_EQ (after.groups, 0u);
        EXPECT_EQ (after.mains, 1u);
    }

    // JUCE's hosting keeps every bundle it opened loaded until it shuts down. To see one module leave before the
    // other, this test holds an extra reference on the bus bundle's library, so shutting JUCE's hosting down
    // unloads only the channel bundle; dropping the reference then unloads the bus bundle.
    TEST (HostedConsole, UnloadingOneBundleKeepsTheTableAndUnloadingBothRemovesIt)
    {
        const auto objectName = processRegistryObjectName();
        {
            auto channel = loadConnected (VELKOR_CHANNEL_BUNDLE, "Velkor Channel");
            auto bus = loadConnected (VELKOR_BUS_BUNDLE, "Velkor Bus");
            ASSERT_TRUE (channel && bus);
            ASSERT_EQ (readSharedTable (objectName)->header.attachCount, 2u);
        }

        void* extraReference = testing::holdLoadedBundle (juce::File (VELKOR_BUS_BUNDLE));
        ASSERT_NE (extraReference, nullptr) << "the bus bundle should be loaded by now";

        juce::DeletedAtShutdown::deleteAll(); // JUCE's hosting closes every bundle it opened
        const auto remaining = readSharedTable (objectName);
        ASSERT_TRUE (remaining.has_value());
        EXPECT_EQ (remaining->header.attachCount, 1u);

        testing::releaseLoadedBundle (extraReference);
        EXPECT_FALSE (readSharedTable (objectName).has_value());
    }

} // namespace
} // namespace zemdo::velkor
