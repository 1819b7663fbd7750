// The built "Velkor Channel" bundle, loaded through JUCE's VST3 hosting exactly as a DAW loads it.

#include "tools/BundleHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zemdo::velkor
{
namespace
{

// The channel bundle's path, taken from a build-time definition.
const juce::File channelBundle { VELKOR_CHANNEL_BUNDLE };

// Uses a fresh BundleHost for each call. When loading fails, the error text goes into the failure
// message and null is returned, so callers assert before use.
std::unique_ptr<juce::AudioPluginInstance> loadChannel (double sampleRate = 48000.0, int blockSize = 512)
{
    BundleHost host;
    juce::String error;
    auto instance = host.load (channelBundle, "Velkor Channel", "Zemdo", sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

template <typename Sample>
void fillTone (juce::AudioBuffer<Sample>& buffer, double peak)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, static_cast<Sample> (peak * std::sin (0.05 * i + c)));
}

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
        juce::AudioBuffer<Sample> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                         juce::jmin (blockSize, numSamples - start));
        instance.processBlock (block, midi);
    }
    instance.releaseResources();
    return buffer;
}

TEST (HostedChannel, BundleDescribesTheChannelPlugIn)
{
    BundleHost host;
    juce::PluginDescription description;
    juce::String error;
    // The plug-in must be found in its bundle under the expected name and vendor; the error
    // explains a failure.
    ASSERT_TRUE (host.findPlugin (channelBundle, "Velkor Channel", "Zemdo", description, error)) << error;
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.version, "0.3.0");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.category, "Fx");
}

TEST (HostedChannel, MissingBundleOrWrongVendorIsReported)
{
    BundleHost host;
    juce::String error;
    // The two failures differ: a missing path reports "not found", and a wrong vendor reports "no
    // plug-in".
    EXPECT_EQ (host.load (juce::File ("/nonexistent/Nothing.vst3"), "Velkor Channel", "Zemdo", 48000.0, 64, error), nullptr);
    EXPECT_TRUE (error.contains ("not found"));
    EXPECT_EQ (host.load (channelBundle, "Velkor Channel", "Somebody Else", 48000.0, 64, error), nullptr);
    EXPECT_TRUE (error.contains ("no plug-in"));
}

// One row of expected host-side values: name, normalised default, texts at 0, at the default and
// at 1, and the unit label.
struct HostedParameterCase
{
    const char* name;
    float defaultNormalised;
    const char* textAtMinimum;
    const char* textAtDefault;
    const char* textAtMaximum;
    const char* label;
};

class HostedChannelParameters : public ::testing::TestWithParam<HostedParameterCase> {};

TEST_P (HostedChannelParameters, NamesRangesAndDefaultsAsTheHostSeesThem)
{
    const auto& c = GetParam();
    auto instance = loadChannel();
    ASSERT_NE (instance, nullptr);

    // The parameter is looked up by name, so this table does not depend on order. The order is
    // checked in its own test.
    auto* parameter = findParameter (*instance, c.name);
    ASSERT_NE (parameter, nullptr) << c.name;
    EXPECT_NEAR (parameter->getDefaultValue(), c.defaultNormalised, 1e-6f);
    EXPECT_NEAR (parameter->getValue(), c.defaultNormalised, 1e-6f);
    // getText takes normalised values, so 0 and 1 are the ends of each parameter's range.
    EXPECT_EQ (parameter->getText (0.0f, 64), c.textAtMinimum);
    EXPECT_EQ (parameter->getText (c.defaultNormalised, 64), c.textAtDefault);
    EXPECT_EQ (parameter->getText (1.0f, 64), c.textAtMaximum);
    EXPECT_EQ (parameter->getLabel(), c.label);
}

INSTANTIATE_TEST_SUITE_P (
    Table, HostedChannelParameters,
    ::testing::Values (HostedParameterCase { "Drive", 0.5f, "-12.00", "0.00", "12.00", "dB" },
                       HostedParameterCase { "Operating Level", 0.5f, "-20 dBFS", "-18 dBFS", "-16 dBFS", "" },
                       HostedParameterCase { "Channel DNA", 0.35f, "0.0", "35.0", "100.0", "%" }));

// The plug-in declares no bypass of its own; JUCE's VST3 wrapper adds one after the plug-in's parameters
// so hosts have a bypass to automate.
TEST (HostedChannel, ParameterOrderIsDriveLevelDnaThenTheWrappersBypass)
{
    auto instance = loadChannel();
    ASSERT_NE (instance, nullptr);
    const auto& parameters = instance->getParameters();
    // Three plug-in parameters plus the wrapper's Bypass make four.
    ASSERT_EQ (parameters.size(), 4);
    EXPECT_EQ (parameters[0]->getName (64), "Drive");
    EXPECT_EQ (parameters[1]->getName (64), "Operating Level");
    EXPECT_EQ (parameters[2]->getName (64), "Channel DNA");
    EXPECT_EQ (parameters[3]->getName (64), "Bypass");
}

TEST (HostedChannel, ReportsOversamplingLatencyPerRate)
{
    auto instance = loadChannel();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (setMainLayout (*instance, juce::AudioChannelSet::stereo()));

    // The same instance is prepared at two rates in turn. The reported latency is above zero at 48
    // kHz and zero at 192 kHz.
    prepareHosted (*instance, 48000.0, 256);
    EXPECT_GT (instance->getLatencySamples(), 0);
    instance->releaseResources();

    prepareHosted (*instance, 192000.0, 256);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    instance->releaseResources();
}

TEST (HostedChannel, ProcessesStereoAndMonoInBothPrecisions)
{
    for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        auto floats = loadChannel();
        auto doubles = loadChannel();
        ASSERT_TRUE (floats != nullptr && doubles != nullptr);
        ASSERT_TRUE (doubles->supportsDoublePrecisionProcessing());

        // Two instances draw different tolerance seeds, so compare each with its own input instead of each other.
        const auto f = processHosted<float> (*floats, layout, 4800, 480);
        // Ten blocks of 480 samples at each precision.
        const auto d = processHosted<double> (*doubles, layout, 4800, 480);

        for (int c = 0; c < layout.size(); ++c)
        {
            // The unprocessed tone, built again for each channel, serves as the level reference.
            juce::AudioBuffer<float> reference (layout.size(), 4800);
            fillTone (reference, 0.5);
            EXPECT_TRUE (std::isfinite (f.getMagnitude (c, 0, 4800)));
            // A sine with a 0.5 peak has an RMS of about 0.354, so the output must keep most of
            // that level.
            EXPECT_GT (f.getRMSLevel (c, 0, 4800), 0.3f);
            // Half a volt in, at the operating level: the driver is close to linear, so levels match closely.
            EXPECT_NEAR (f.getRMSLevel (c, 960, 3840), reference.getRMSLevel (c, 960, 3840), 0.01f);
            // The float and double instances must agree within 0.001 in RMS over the same window.
            EXPECT_NEAR (d.getRMSLevel (c, 960, 3840), f.getRMSLevel (c, 960, 3840), 0.001);
        }
    }
}

} // namespace
} // namespace zemdo::velkor
