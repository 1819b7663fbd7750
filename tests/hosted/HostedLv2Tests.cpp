// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 builds through JUCE's LV2 hosting: the same plug-ins as the VST3 ones (parameters, latency, state with
// its seed), and one console table across both formats in one process.

#include "registry/ConsoleRegistry.h"
#include "registry/RegistryInspection.h"
#include "tests/hosted/HostedTestSupport.h"

#include <cmath>

namespace zemdo::velkor::testing
{
namespace
{

    class HostedLv2 : public ::testing::TestWithParam<std::pair<HostedPlugin, HostedPlugin>>
    {
    };

    // Names, ranges, defaults and choices as the VST3 build has them; latency as the VST3 build reports it. (An LV2
    // host writes values as plain numbers and units its own way; the VST3 build also lists the wrapper's "Bypass",
    // where LV2 has its enabled port.)
    TEST_P (HostedLv2, ParametersAndLatencyMatchTheVst3Build)
    {
        const auto& [lv2, vst3] = GetParam();
        auto a = loadHosted (lv2);
        auto b = loadHosted (vst3);
        ASSERT_TRUE (a != nullptr && b != nullptr);
        EXPECT_EQ (a->getPluginDescription().pluginFormatName, "LV2");

        for (auto* parameter : b->getParameters())
        {
            if (parameter == b->getBypassParameter())
                continue;
            const auto name = parameter->getName (64);
            SCOPED_TRACE (name.toStdString());
            auto* other = findParameter (*a, name);
            ASSERT_NE (other, nullptr);
            EXPECT_NEAR (other->getDefaultValue(), parameter->getDefaultValue(), 1e-6f);
            EXPECT_EQ (other->getNumSteps(), parameter->getNumSteps());
            for (float v : { 0.0f, parameter->getDefaultValue(), 1.0f })
            {
                if (parameter->isDiscrete())
                    EXPECT_EQ (other->getText (v, 64).trim(), parameter->getText (v, 64).trim()) << v;
                else
                    EXPECT_FLOAT_EQ (other->getText (v, 64).getFloatValue(), parameter->getText (v, 64).getFloatValue())
                        << v;
            }
        }

        for (double rate : { 44100.0, 96000.0, 192000.0 })
        {
            prepareHostedAs<float> (*a, juce::AudioChannelSet::stereo(), rate, 256);
            prepareHostedAs<float> (*b, juce::AudioChannelSet::stereo(), rate, 256);
            EXPECT_EQ (a->getLatencySamples(), b->getLatencySamples()) << rate;
            a->releaseResources();
            b->releaseResources();
        }
    }

    // A session saved with one LV2 instance restores it exactly into a fresh one, tolerance seed included.
    TEST_P (HostedLv2, StateRestoresIntoAFreshInstanceSeedIncluded)
    {
        const auto& plugin = GetParam().first;
        auto original = loadHosted (plugin);
        ASSERT_NE (original, nullptr);
        prepareHostedAs<float> (*original, juce::AudioChannelSet::stereo(), 48000.0, 512);
        findParameter (*original, "Drive")->setValueNotifyingHost (0.8f);
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        original->processBlock (empty, midi); // an LV2 host hands parameter changes over with a block
        dispatchMessages (20);
        juce::MemoryBlock saved;
        original->getStateInformation (saved);

        auto fresh = loadHosted (plugin);
        ASSERT_NE (fresh, nullptr);
        prepareHostedAs<float> (*fresh, juce::AudioChannelSet::stereo(), 48000.0, 512);
        juce::MemoryBlock before;
        fresh->getStateInformation (before);
        EXPECT_NE (before, saved); // a new instance draws its own seed

        fresh->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        fresh->processBlock (empty, midi); // and the plug-in reports its restored values back with one
        dispatchMessages (20);
        juce::MemoryBlock restored;
        fresh->getStateInformation (restored);
        EXPECT_EQ (restored, saved);
        EXPECT_NEAR (findParameter (*fresh, "Drive")->getValue(), 0.8f, 1e-6f);
    }

    INSTANTIATE_TEST_SUITE_P (Bundles, HostedLv2,
                              ::testing::Values (std::pair { hostedChannelLv2, hostedChannel },
                                                 std::pair { hostedBusLv2, hostedBus }),
                              [] (const auto& test) {
                                  return test.index == 0 ? std::string ("Channel") : std::string ("Bus");
                              });

    // Both formats are built from the same sources and attach to the same process-wide table: an LV2 channel and a
    // VST3 bus loaded side by side sit on one console.
    TEST (HostedLv2Console, AnLv2ChannelAndAVst3BusMeetInOneTable)
    {
        const auto objectName = processRegistryObjectName();
        auto channel = loadHosted (hostedChannelLv2);
        auto bus = loadHosted (hostedBus);
        ASSERT_TRUE (channel != nullptr && bus != nullptr);
        prepareHostedAs<float> (*channel, juce::AudioChannelSet::stereo(), 48000.0, 256);
        prepareHostedAs<float> (*bus, juce::AudioChannelSet::stereo(), 48000.0, 256);

        const auto table = readSharedTable (objectName);
        ASSERT_TRUE (table.has_value()) << objectName;
        EXPECT_EQ (table->header.attachCount, 2u);
        std::uint32_t channels = 0, mains = 0;
        for (const auto& slot : table->slots)
            if (slot.state == 1 && slot.active != 0 && slot.consoleHash == ConsoleRegistry::hashConsoleId ("A"))
            {
                channels += slot.role == 1 ? 1u : 0u;
                mains += slot.role == 3 ? 1u : 0u;
            }
        EXPECT_EQ (channels, 1u);
        EXPECT_EQ (mains, 1u);
    }

} // namespace
} // namespace zemdo::velkor::testing

namespace zemdo::velkor::testing
{
namespace
{

    class ParametersById : public ::testing::TestWithParam<HostedPlugin>
    {
    };

    // Tools and tests set parameters as a user would type them, found by the ID the plug-in declares, in either format;
    // a parameter that is not there, or a text it does not take, is an error rather than a silently wrong value.
    TEST_P (ParametersById, TextsAreReadByTheParameterItselfAndMistakesAreReported)
    {
        auto instance = loadHosted (GetParam());
        ASSERT_NE (instance, nullptr);
        juce::String error;
        ASSERT_TRUE (setParameterFromText (*instance, "drive", "6", error)) << error;
        EXPECT_NEAR (findParameterById (*instance, "drive")->getValue(), 0.75f, 1e-6f);
        ASSERT_TRUE (setParameterFromText (*instance, "referenceLevel", "-16 dBFS", error)) << error;
        EXPECT_EQ (findParameterById (*instance, "referenceLevel")->getValue(), 1.0f);

        EXPECT_FALSE (setParameterFromText (*instance, "outputTrim", "3", error)); // the bus's, not the channel's
        EXPECT_TRUE (error.contains ("outputTrim")) << error;
        EXPECT_FALSE (setParameterFromText (*instance, "referenceLevel", "-17 dBFS", error));
        EXPECT_FALSE (setParameterFromText (*instance, "drive", "loud", error));
    }

    INSTANTIATE_TEST_SUITE_P (Bundles, ParametersById, ::testing::Values (hostedChannel, hostedChannelLv2),
                              hostedPluginName);

} // namespace
} // namespace zemdo::velkor::testing
