// SPDX-License-Identifier: GPL-3.0-or-later
// The processors' oversampling runs JUCE's half-band polyphase IIR filters in its own loops (both channels and both
// allpass paths in one register). It must stay JUCE's oversampler: the same output to the last bit on long signals,
// through slices of every length, in both precisions and at every factor, with the same latency.

#include "plugin/EngineOversampling.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace zemdo::velkor
{
namespace
{

    /** What the engine might do at the oversampled rate: something nonlinear, so the down filters see new content. */
    template <typename Sample>
    void shape (Sample* const* channels, std::size_t numChannels, std::size_t numSamples)
    {
        for (std::size_t c = 0; c < numChannels; ++c)
            for (std::size_t i = 0; i < numSamples; ++i)
            {
                const Sample x = channels[c][i];
                channels[c][i] = static_cast<Sample> (0.8) * x - static_cast<Sample> (0.3) * x * x * x;
            }
    }

    /** A long programme: two tones with a swell, a burst at full scale, then silence (where JUCE clears tiny filter
        states) and a restart. */
    template <typename Sample>
    std::vector<std::vector<Sample>> programme (int channels, int length, double rate)
    {
        std::vector<std::vector<Sample>> data (static_cast<std::size_t> (channels),
                                               std::vector<Sample> (static_cast<std::size_t> (length)));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate;
                double x = 0.5 * std::sin (2.0 * M_PI * 997.0 * t + c) * (0.6 + 0.4 * std::sin (2.0 * M_PI * 1.3 * t))
                    + 0.2 * std::sin (2.0 * M_PI * 15013.0 * t);
                if (i > length / 3 && i < length / 3 + 2000)
                    x = (i / 7) % 2 == 0 ? 1.0 : -1.0;
                if (i > length / 2 && i < 3 * length / 4)
                    x = 0.0;
                data[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] = static_cast<Sample> (x);
            }
        return data;
    }

    template <typename Sample>
    void expectSameAsJuce (double rate, int channels)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " channel(s), "
                                         << (sizeof (Sample) == 4 ? "float" : "double"));
        constexpr int maximumBlock = 512;
        const int length = static_cast<int> (rate * 1.5);
        auto ours = programme<Sample> (channels, length, rate);
        auto theirs = ours;

        EngineOversampling oversampling;
        oversampling.prepare (rate, channels, maximumBlock);
        const auto order = static_cast<std::size_t> (oversamplingOrderForRate (rate));
        juce::dsp::Oversampling<Sample> juceOversampling (static_cast<std::size_t> (channels), order,
                                                          juce::dsp::Oversampling<Sample>::filterHalfBandPolyphaseIIR,
                                                          true, true);
        juceOversampling.initProcessing (maximumBlock);
        EXPECT_EQ (oversampling.getLatencyInSamples(),
                   static_cast<int> (std::lround (juceOversampling.getLatencyInSamples())));
        EXPECT_EQ (oversampling.getFactor(), juceOversampling.getOversamplingFactor());

        // Slices of every kind of length: whole blocks, odd ones, single samples.
        const int slices[] = { 512, 1, 37, 512, 300, 2, 511 };
        for (int start = 0, n = 0; start < length; ++n)
        {
            const int slice = std::min (slices[n % std::size (slices)], length - start);
            Sample* mine[2] {};
            Sample* juces[2] {};
            for (int c = 0; c < channels; ++c)
            {
                mine[c] = ours[static_cast<std::size_t> (c)].data() + start;
                juces[c] = theirs[static_cast<std::size_t> (c)].data() + start;
            }
            oversampling.processSlice (mine, channels, slice,
                                       [] (Sample* const* up, std::size_t k, std::size_t m) { shape (up, k, m); });
            juce::dsp::AudioBlock<Sample> block (juces, static_cast<std::size_t> (channels),
                                                 static_cast<std::size_t> (slice));
            auto up = juceOversampling.processSamplesUp (block);
            Sample* upChannels[2] = { up.getChannelPointer (0), channels > 1 ? up.getChannelPointer (1) : nullptr };
            shape (upChannels, static_cast<std::size_t> (channels), up.getNumSamples());
            juceOversampling.processSamplesDown (block);
            start += slice;
        }

        Sample worst = 0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const auto k = static_cast<std::size_t> (i);
                worst = std::max (
                    worst, std::abs (ours[static_cast<std::size_t> (c)][k] - theirs[static_cast<std::size_t> (c)][k]));
            }
        EXPECT_EQ (worst, Sample (0)) << "not sample for sample JUCE's oversampler";
    }

    TEST (EngineOversampling, IsJucesOversamplerOnLongSignals)
    {
        for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (int channels : { 2, 1 })
            {
                expectSameAsJuce<float> (rate, channels);
                expectSameAsJuce<double> (rate, channels);
            }
    }

    TEST (EngineOversampling, ResetClearsEveryFilter)
    {
        EngineOversampling oversampling;
        oversampling.prepare (48000.0, 2, 64);
        const auto run = [&] (float value) {
            std::vector<float> left (64, value), right (64, value);
            float* channels[2] = { left.data(), right.data() };
            oversampling.processSlice (channels, 2, 64, [] (float* const*, std::size_t, std::size_t) {});
            return left;
        };
        const auto first = run (0.5f);
        run (-0.9f);
        oversampling.reset();
        EXPECT_EQ (run (0.5f), first);
    }

} // namespace
} // namespace zemdo::velkor
