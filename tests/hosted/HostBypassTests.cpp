// SPDX-License-Identifier: GPL-3.0-or-later
// The host's own bypass through the real VST3 boundary. A host keeps compensating the latency a plug-in reports
// while its insert is bypassed, so the bypassed output must be the input delayed by exactly that latency, and
// switching while audio runs must fade rather than jump.

#include "tests/hosted/HostedTestSupport.h"

#include <cmath>

namespace zemdo::velkor::testing
{
namespace
{

    template <typename Sample>
    void fillProgramme (juce::AudioBuffer<Sample>& buffer, double sampleRate, double peak)
    {
        // Two unrelated partials per channel, so a misaligned or swapped channel cannot pass by accident.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double t = i / sampleRate;
                buffer.setSample (
                    c, i,
                    static_cast<Sample> (
                        peak
                        * (0.7 * std::sin (2.0 * juce::MathConstants<double>::pi * (997.0 + 211.0 * c) * t)
                           + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 5333.0 * t + c))));
            }
    }

    class HostBypass : public ::testing::TestWithParam<HostedPlugin>
    {
    };

    template <typename Sample>
    void expectBypassedOutputIsTheDelayedInput (const HostedPlugin& plugin, double rate,
                                                const juce::AudioChannelSet& layout)
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, " + layout.getDescription()
                      + (std::is_same_v<Sample, double> ? ", double" : ", float"));
        constexpr int blockSize = 480;
        constexpr int length = 12 * blockSize;
        auto instance = loadHosted (plugin, rate, blockSize);
        ASSERT_NE (instance, nullptr);
        prepareHostedAs<Sample> (*instance, layout, rate, blockSize);
        auto* bypass = instance->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        bypass->setValueNotifyingHost (1.0f); // arrives with the first block: no audio was processed before it

        const int latency = instance->getLatencySamples();
        if (rate < 176400.0)
            EXPECT_GT (latency, 0);
        else
            EXPECT_EQ (latency, 0);

        juce::AudioBuffer<Sample> input (layout.size(), length);
        fillProgramme (input, rate, 0.9);
        juce::AudioBuffer<Sample> output (input);
        for (int start = 0; start < length; start += blockSize)
            processHostedBlock (*instance, output, start, blockSize);

        for (int c = 0; c < layout.size(); ++c)
            for (int i = 0; i < length; ++i)
            {
                const Sample expected = i < latency ? Sample (0) : input.getSample (c, i - latency);
                ASSERT_EQ (output.getSample (c, i), expected)
                    << "channel " << c << ", sample " << i << ", latency " << latency;
            }
        instance->releaseResources();
    }

    TEST_P (HostBypass, BypassedOutputIsTheInputDelayedByTheReportedLatency)
    {
        // LV2 ports carry 32-bit samples in a fixed channel layout: double precision and mono are VST3's alone.
        const bool lv2 = juce::File (GetParam().bundle).hasFileExtension ("lv2");
        for (double rate : { 44100.0, 96000.0, 192000.0 })
        {
            expectBypassedOutputIsTheDelayedInput<float> (GetParam(), rate, juce::AudioChannelSet::stereo());
            if (! lv2)
                expectBypassedOutputIsTheDelayedInput<double> (GetParam(), rate, juce::AudioChannelSet::stereo());
        }
        if (! lv2)
            expectBypassedOutputIsTheDelayedInput<float> (GetParam(), 48000.0, juce::AudioChannelSet::mono());
    }

    // Driven hard, the processed signal is far from the dry one; a hard switch between them would jump by far more
    // than the signal ever moves from one sample to the next. The fade keeps every step within the signal's own.
    TEST_P (HostBypass, TogglingWhileAudioRunsNeverSteps)
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 256;
        constexpr int blocks = 48;
        auto instance = loadHosted (GetParam(), rate, blockSize);
        ASSERT_NE (instance, nullptr);
        findParameter (*instance, "Drive")->setValueNotifyingHost (1.0f);
        prepareHostedAs<float> (*instance, juce::AudioChannelSet::stereo(), rate, blockSize);
        const int latency = instance->getLatencySamples();

        // A low tone moves little from sample to sample, so any jump at a switch stands out.
        juce::AudioBuffer<float> input (2, blocks * blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (
                    c, i,
                    static_cast<float> (0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * i / rate + c)));
        juce::AudioBuffer<float> output (input);
        auto* bypass = instance->getBypassParameter();
        for (int b = 0; b < blocks; ++b)
        {
            if (b == 16 || b == 32)
                bypass->setValueNotifyingHost (b == 16 ? 1.0f : 0.0f);
            processHostedBlock (*instance, output, b * blockSize, blockSize);
        }

        const auto maximumStep = [] (const juce::AudioBuffer<float>& buffer, int c, int from, int to) {
            float step = 0.0f;
            for (int i = from + 1; i < to; ++i)
                step = juce::jmax (step, std::abs (buffer.getSample (c, i) - buffer.getSample (c, i - 1)));
            return step;
        };
        for (int c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (c);
            // The signal's own steps: the dry input, and the processed output well away from both switches.
            const float ownStep = juce::jmax (maximumStep (input, c, 0, input.getNumSamples()),
                                              maximumStep (output, c, 4 * blockSize, 16 * blockSize));
            float processedAgainstDry = 0.0f;
            for (int i = 4 * blockSize; i < 16 * blockSize; ++i)
                processedAgainstDry = juce::jmax (
                    processedAgainstDry, std::abs (output.getSample (c, i) - input.getSample (c, i - latency)));
            ASSERT_GT (processedAgainstDry, 2.0f * ownStep) << "the drive must make a hard switch audible";

            EXPECT_LE (maximumStep (output, c, 4 * blockSize, blocks * blockSize), 1.05f * ownStep);

            // Once the fade has run, bypassed is the dry signal exactly.
            for (int i = 20 * blockSize; i < 32 * blockSize; ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - latency)) << i;
        }
    }

    // The LV2 builds get the host's bypass through their lv2:enabled port: the same behaviour is owed there.
    INSTANTIATE_TEST_SUITE_P (Bundles, HostBypass, ::testing::ValuesIn (hostedInEveryFormat()), hostedPluginName);

} // namespace
} // namespace zemdo::velkor::testing
