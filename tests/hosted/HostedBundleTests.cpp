// SPDX-License-Identifier: GPL-3.0-or-later
// The built bundles, loaded through JUCE's VST3 hosting exactly as a DAW loads them.

#include "tests/hosted/HostedTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zemdo::velkor
{
namespace
{

    // One parameter as the host should show it: its name, its default as a normalised value in
    // 0..1, the text it gives at 0, at the default and at 1, and its unit label.
    struct HostedParameter
    {
        const char* name;
        float defaultNormalised;
        const char* textAtMinimum;
        const char* textAtDefault;
        const char* textAtMaximum;
        const char* label;
    };

    struct BundleCase
    {
        testing::HostedPlugin plugin;
        // Entry i must match host parameter i. The Bypass that the wrapper appends is not listed,
        // so the host count is one more than size().
        std::vector<HostedParameter> parameters; // in host order
    };

    // Drive's default of 0.5 reads 0.00 dB, midway between -12 and 12. Channel DNA defaults to
    // 0.35 and reads 35.0 on a 0.0 to 100.0 scale.
    const BundleCase channel { testing::hostedChannel,
                               { { "Drive", 0.5f, "-12.00", "0.00", "12.00", "dB" },
                                 { "Operating Level", 0.5f, "-20 dBFS", "-18 dBFS", "-16 dBFS", "" },
                                 { "Channel DNA", 0.35f, "0.0", "35.0", "100.0", "%" } } };

    // Role at 0 reads Group Bus, and both its default 1 and its maximum read Main Bus. That is why
    // the default and maximum texts are the same here.
    const BundleCase bus { testing::hostedBus,
                           { { "Role", 1.0f, "Group Bus", "Main Bus", "Main Bus", "" },
                             { "Drive", 0.5f, "-12.00", "0.00", "12.00", "dB" },
                             { "Operating Level", 0.5f, "-20 dBFS", "-18 dBFS", "-16 dBFS", "" },
                             { "Output Trim", 0.5f, "-18.00", "0.00", "18.00", "dB" } } };

    // Loads with loadHosted's default rate and block size. Callers assert that the result is not
    // null before using it.
    std::unique_ptr<juce::AudioPluginInstance> load (const BundleCase& c)
    {
        return testing::loadHosted (c.plugin);
    }

    // Writes peak * sin(0.05 * i + c), with a phase shift of c radians per channel. One period is
    // about 126 samples, so a peak of 0.5 gives an RMS near 0.354 over a long span.
    template <typename Sample>
    void fillTone (juce::AudioBuffer<Sample>& buffer, double peak)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, static_cast<Sample> (peak * std::sin (0.05 * i + c)));
    }

    // Runs one instance over numSamples of tone, in blocks of blockSize, at the precision of
    // Sample, and returns the processed audio. The layout and precision are set before
    // prepareHosted, so the instance is prepared for them.
    template <typename Sample>
    juce::AudioBuffer<Sample> processHosted (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& layout,
                                             int numSamples, int blockSize)
    {
        EXPECT_TRUE (setMainLayout (instance, layout));
        instance.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                        : juce::AudioProcessor::singlePrecision);
        prepareHosted (instance, 48000.0, blockSize);

        juce::AudioBuffer<Sample> buffer (layout.size(), numSamples);
        fillTone (buffer, 0.5);
        juce::MidiBuffer midi;
        for (int start = 0; start < numSamples; start += blockSize)
        {
            // Each block is a view into the one buffer at offset start, so processing writes back
            // in place. The last block is shorter when blockSize does not divide numSamples: 2400
            // samples in blocks of 256 ends with a block of 96.
            juce::AudioBuffer<Sample> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                             juce::jmin (blockSize, numSamples - start));
            instance.processBlock (block, midi);
        }
        // Each call prepares and releases the instance as a pair.
        instance.releaseResources();
        return buffer;
    }

    class HostedBundle : public ::testing::TestWithParam<BundleCase>
    {
    };

    // Checks the metadata the bundle reports for its plug-in: format, vendor, version, that it is
    // not an instrument, and its category.
    TEST_P (HostedBundle, DescribesItsPlugIn)
    {
        BundleHost host;
        juce::PluginDescription description;
        juce::String error;
        ASSERT_TRUE (host.findPlugin (juce::File (GetParam().plugin.bundle), GetParam().plugin.name, VELKOR_VENDOR,
                                      description, error))
            << error;
        EXPECT_EQ (description.pluginFormatName, "VST3");
        EXPECT_EQ (description.manufacturerName, "Zemdo");
        EXPECT_EQ (description.version, "0.3.0");
        EXPECT_FALSE (description.isInstrument);
        EXPECT_EQ (description.category, "Fx");
    }

    // The plug-ins declare no bypass of their own; JUCE's VST3 wrapper adds one after their parameters so hosts
    // have a bypass to automate.
    TEST_P (HostedBundle, ParametersAsTheHostSeesThem)
    {
        const auto& c = GetParam();
        auto instance = load (c);
        ASSERT_NE (instance, nullptr);
        const auto& parameters = instance->getParameters();
        // The plug-in's own parameters plus the one appended Bypass. For the bus that is 4 + 1 =
        // 5.
        ASSERT_EQ (static_cast<std::size_t> (parameters.size()), c.parameters.size() + 1);
        EXPECT_EQ (parameters.getLast()->getName (64), "Bypass");

        for (std::size_t i = 0; i < c.parameters.size(); ++i)
        {
            const auto& expected = c.parameters[i];
            SCOPED_TRACE (expected.name);
            // The parameter is taken by position, so this also checks the host order, not just
            // that the parameter exists.
            auto* parameter = parameters[static_cast<int> (i)];
            EXPECT_EQ (parameter->getName (64), expected.name);
            // Both the declared default and the current value are compared, so a freshly loaded
            // instance must start at its defaults.
            EXPECT_NEAR (parameter->getDefaultValue(), expected.defaultNormalised, 1e-6f);
            EXPECT_NEAR (parameter->getValue(), expected.defaultNormalised, 1e-6f);
            // getText takes a normalised value, so 0 and 1 are the two ends of the parameter's
            // range.
            EXPECT_EQ (parameter->getText (0.0f, 64), expected.textAtMinimum);
            EXPECT_EQ (parameter->getText (expected.defaultNormalised, 64), expected.textAtDefault);
            EXPECT_EQ (parameter->getText (1.0f, 64), expected.textAtMaximum);
            EXPECT_EQ (parameter->getLabel(), expected.label);
        }
    }

    TEST_P (HostedBundle, ReportsOversamplingLatencyPerRate)
    {
        auto instance = load (GetParam());
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (setMainLayout (*instance, juce::AudioChannelSet::stereo()));

        // The same instance is prepared twice, with releaseResources in between. The reported
        // latency must follow the latest rate: above zero at 48 kHz and zero at 192 kHz.
        prepareHosted (*instance, 48000.0, 256);
        EXPECT_GT (instance->getLatencySamples(), 0);
        instance->releaseResources();

        prepareHosted (*instance, 192000.0, 256);
        EXPECT_EQ (instance->getLatencySamples(), 0);
        instance->releaseResources();
    }

    TEST_P (HostedBundle, ProcessesStereoAndMonoInBothPrecisions)
    {
        for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        {
            SCOPED_TRACE (layout.getDescription());
            // Each precision runs on its own freshly loaded instance, for each layout.
            auto floats = load (GetParam());
            auto doubles = load (GetParam());
            ASSERT_TRUE (floats != nullptr && doubles != nullptr);
            ASSERT_TRUE (doubles->supportsDoublePrecisionProcessing());

            // 4800 samples in blocks of 480 makes ten blocks.
            const auto f = processHosted<float> (*floats, layout, 4800, 480);
            const auto d = processHosted<double> (*doubles, layout, 4800, 480);
            juce::AudioBuffer<float> reference (layout.size(), 4800);
            fillTone (reference, 0.5);

            for (int c = 0; c < layout.size(); ++c)
            {
                // The finiteness check covers the whole output. The level checks below use 3840
                // samples from sample 960 to the end, which leaves out the delayed start of the
                // output.
                EXPECT_TRUE (std::isfinite (f.getMagnitude (c, 0, 4800)));
                // Twelve dB over the operating level the stages bend only slightly, so levels stay close.
                EXPECT_NEAR (f.getRMSLevel (c, 960, 3840), reference.getRMSLevel (c, 960, 3840), 0.02f);
                // Two instances draw different tolerance seeds; the spread is far below this.
                EXPECT_NEAR (d.getRMSLevel (c, 960, 3840), f.getRMSLevel (c, 960, 3840), 0.002);
            }
        }
    }

    // The host saves a project and opens it again in a fresh instance: the restored instance saves the very same
    // state (parameters, console membership and tolerance seed), and its parameters read the same.
    TEST_P (HostedBundle, StateSavedThroughTheHostRestoresIntoAFreshInstance)
    {
        auto original = load (GetParam());
        ASSERT_NE (original, nullptr);
        // Drive is changed as a host would change it, and messages are dispatched before the save
        // so that the change is part of the saved state.
        auto* drive = findParameter (*original, "Drive");
        ASSERT_NE (drive, nullptr);
        drive->setValueNotifyingHost (0.8f);
        dispatchMessages (20);

        juce::MemoryBlock saved;
        original->getStateInformation (saved);
        ASSERT_GT (saved.getSize(), 0u);

        auto fresh = load (GetParam());
        ASSERT_NE (fresh, nullptr);
        juce::MemoryBlock freshState;
        fresh->getStateInformation (freshState);
        EXPECT_NE (freshState, saved); // a new instance draws its own seed

        // The saved block goes back in as the host would hand it over. Saving again must then give
        // exactly the same bytes, and Drive must read 0.8 again.
        fresh->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        dispatchMessages (20);
        juce::MemoryBlock restored;
        fresh->getStateInformation (restored);
        EXPECT_EQ (restored, saved);
        EXPECT_NEAR (findParameter (*fresh, "Drive")->getValue(), 0.8f, 1e-6f);
    }

    // Names the two instantiations Channel and Bus, by their order in Values.
    INSTANTIATE_TEST_SUITE_P (Bundles, HostedBundle, ::testing::Values (channel, bus), [] (const auto& test) {
        return test.index == 0 ? std::string ("Channel") : std::string ("Bus");
    });

    TEST (HostedBundles, MissingBundleOrWrongVendorIsReported)
    {
        BundleHost host;
        juce::String error;
        EXPECT_EQ (
            host.load (juce::File ("/nonexistent/Nothing.vst3"), "Velkor Channel", VELKOR_VENDOR, 48000.0, 64, error),
            nullptr);
        EXPECT_TRUE (error.contains ("not found"));
        EXPECT_EQ (
            host.load (juce::File (VELKOR_CHANNEL_BUNDLE), "Velkor Channel", "Somebody Else", 48000.0, 64, error),
            nullptr);
        EXPECT_TRUE (error.contains ("no plug-in"));
        // Asks the bus bundle for the channel plug-in, which must also fail. Its error text is not
        // checked.
        EXPECT_EQ (host.load (juce::File (VELKOR_BUS_BUNDLE), "Velkor Channel", VELKOR_VENDOR, 48000.0, 64, error),
                   nullptr);
    }

    // Each instance is given the other plug-in's state, and afterwards it must save byte for byte
    // what it saved before.
    TEST (HostedBundles, AChannelStateGivenToABusChangesNothingAndTheOtherWayRound)
    {
        auto channelInstance = load (channel);
        auto busInstance = load (bus);
        ASSERT_TRUE (channelInstance != nullptr && busInstance != nullptr);

        juce::MemoryBlock channelState, busState, afterwards;
        channelInstance->getStateInformation (channelState);
        busInstance->getStateInformation (busState);

        busInstance->setStateInformation (channelState.getData(), static_cast<int> (channelState.getSize()));
        dispatchMessages (20);
        busInstance->getStateInformation (afterwards);
        EXPECT_EQ (afterwards, busState);

        channelInstance->setStateInformation (busState.getData(), static_cast<int> (busState.getSize()));
        dispatchMessages (20);
        channelInstance->getStateInformation (afterwards);
        EXPECT_EQ (afterwards, channelState);
    }

    TEST (HostedBundles, BothBundlesLiveSideBySideInOneProcess)
    {
        auto a = load (channel);
        auto b = load (bus);
        ASSERT_TRUE (a != nullptr && b != nullptr);
        // Both bundles stay loaded while each runs 2400 samples. Only finite output is checked
        // here.
        const auto fromChannel = processHosted<float> (*a, juce::AudioChannelSet::stereo(), 2400, 256);
        const auto fromBus = processHosted<float> (*b, juce::AudioChannelSet::stereo(), 2400, 256);
        EXPECT_TRUE (std::isfinite (fromChannel.getMagnitude (0, 2400)));
        EXPECT_TRUE (std::isfinite (fromBus.getMagnitude (0, 2400)));
    }

} // namespace
} // namespace zemdo::velkor
