// SPDX-License-Identifier: GPL-3.0-or-later
// The engine works through each block in runs of up to 32 samples, a register-width of samples at a time in its
// stages; ReferenceFrame.h is the same frame one sample at a time through the straightforward stages. Fed the
// way a processor feeds the engine (parameters once per host block, then the block), with ramps and crossfades
// starting, queueing, overlapping and completing anywhere within a run, the two must agree.

#include "engine/CurrentSummingEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/ReferenceFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace zemdo::velkor
{
namespace
{

    using testing::Path;

    // Absolute, on the output. What separates the two is the stages' last bits, grown by the rounding of the 25 Hz
    // sections and then by the output scale R T / D (about 32 at full trim and least drive): a few 1e-10 at worst.
    // A fault in the frame (a crossfade position, a ramp step, a queued start a sample late) is far larger.
    constexpr double tolerance = 1.0e-9;

    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    struct Scenario
    {
        const char* name;
        Path path;
        double sampleRate;
        std::size_t numChannels;
        std::size_t numSamples;
        std::vector<std::size_t> blockSizes; // cycled through until numSamples are done
        EngineParameters initial;
        std::vector<std::pair<std::size_t, EngineParameters>> changes; // block index, parameters from that block on
    };

    std::vector<Scenario> scenarios()
    {
        constexpr auto group = BusRole::group;
        constexpr auto mainBus = BusRole::main;
        return {
            // 240-sample crossfades. Seed 2 arrives at sample 64; seeds 3 then 4 (amount 0.6) arrive while it runs and
            // only 4 is applied, when 2 completes at 304; seed 5 arrives during that one and follows it at 544.
            { "queued seed change, channel, 48 kHz",
              Path::channel,
              48000.0,
              2,
              1400,
              { 31, 33, 71, 1 },
              { .driveDb = 6.0, .dnaAmount = 1.0, .dnaSeed = 1 },
              { { 2, { .driveDb = 6.0, .dnaAmount = 1.0, .dnaSeed = 2 } },
                { 5, { .driveDb = 6.0, .dnaAmount = 1.0, .dnaSeed = 3 } },
                { 6, { .driveDb = 6.0, .dnaAmount = 0.6, .dnaSeed = 4 } },
                { 12, { .driveDb = 6.0, .dnaAmount = 0.6, .dnaSeed = 5 } } } },

            // Bank fade 71..311, role fade 135..375; a seed and a role change queue behind them and overlap again.
            { "role and bank crossfades overlap, bus, 48 kHz",
              Path::bus,
              48000.0,
              2,
              1500,
              { 71, 33, 31 },
              { .driveDb = 9.0, .dnaAmount = 1.0, .dnaSeed = 3, .busRole = mainBus },
              { { 1, { .driveDb = 9.0, .dnaAmount = 1.0, .dnaSeed = 4, .busRole = mainBus } },
                { 3, { .driveDb = 9.0, .dnaAmount = 1.0, .dnaSeed = 4, .busRole = group } },
                { 4, { .driveDb = 9.0, .dnaAmount = 1.0, .dnaSeed = 5, .busRole = group } },
                { 5, { .driveDb = 9.0, .dnaAmount = 1.0, .dnaSeed = 5, .busRole = mainBus } } } },

            // 5-sample crossfades and 20-sample ramps: blocks of 1 and 2 queue changes behind running crossfades, and
            // crossfades complete in the middle of the runs of the longer blocks.
            { "short crossfades across runs, bus, 1 kHz",
              Path::bus,
              1000.0,
              2,
              600,
              { 33, 1, 2, 31, 71 },
              { .dnaAmount = 1.0, .dnaSeed = 1, .busRole = mainBus },
              { { 1, { .dnaAmount = 1.0, .dnaSeed = 2, .busRole = mainBus } },
                { 2, { .dnaAmount = 1.0, .dnaSeed = 3, .busRole = mainBus } },
                { 3, { .dnaAmount = 1.0, .dnaSeed = 3, .busRole = group } },
                { 4, { .driveDb = 12.0, .dnaAmount = 1.0, .dnaSeed = 4, .busRole = mainBus } },
                { 6, { .driveDb = 12.0, .dnaAmount = 1.0, .dnaSeed = 5, .busRole = mainBus } },
                { 7, { .driveDb = 12.0, .dnaAmount = 1.0, .dnaSeed = 6, .busRole = group } },
                { 8, { .driveDb = 12.0, .dnaAmount = 1.0, .dnaSeed = 7, .busRole = mainBus } },
                { 10,
                  { .referenceLevelDb = -24.0,
                    .driveDb = -12.0,
                    .outputTrimDb = -6.0,
                    .dnaAmount = 1.0,
                    .dnaSeed = 7 } } } },

            // One-sample crossfades and two-sample ramps: every change completes within the sample after it arrives.
            { "1-sample crossfades, bus, 100 Hz",
              Path::bus,
              100.0,
              2,
              60,
              { 1, 2, 3 },
              { .dnaAmount = 1.0, .dnaSeed = 1, .busRole = mainBus },
              { { 1, { .dnaAmount = 1.0, .dnaSeed = 2, .busRole = mainBus } },
                { 2, { .dnaAmount = 1.0, .dnaSeed = 3, .busRole = group } },
                { 3, { .driveDb = 6.0, .dnaAmount = 1.0, .dnaSeed = 3, .busRole = group } },
                { 4, { .driveDb = 6.0, .dnaAmount = 0.1, .dnaSeed = 4, .busRole = mainBus } },
                { 5,
                  { .referenceLevelDb = -12.0,
                    .driveDb = 6.0,
                    .outputTrimDb = 6.0,
                    .dnaAmount = 0.1,
                    .dnaSeed = 4,
                    .busRole = mainBus } },
                { 6,
                  { .referenceLevelDb = -12.0,
                    .driveDb = -6.0,
                    .outputTrimDb = 6.0,
                    .dnaAmount = 0.1,
                    .dnaSeed = 0,
                    .busRole = group } },
                { 8,
                  { .referenceLevelDb = -12.0,
                    .driveDb = 18.0,
                    .outputTrimDb = -24.0,
                    .dnaAmount = 0.1,
                    .dnaSeed = 0,
                    .busRole = mainBus } } } },
            { "1-sample crossfades, mono channel, 100 Hz",
              Path::channel,
              100.0,
              1,
              40,
              { 1 },
              { .dnaAmount = 1.0, .dnaSeed = 1 },
              { { 1, { .dnaAmount = 1.0, .dnaSeed = 2 } },
                { 2, { .driveDb = 12.0, .dnaAmount = 1.0, .dnaSeed = 3 } },
                { 3, { .driveDb = -6.0, .dnaAmount = 0.0, .dnaSeed = 3 } },
                { 9, { .referenceLevelDb = -24.0, .driveDb = -6.0, .dnaAmount = 0.5, .dnaSeed = 9 } } } },

            // 882-sample ramps retargeted mid-way (at 386, 702 and 1050), with clamped and non-finite parameters.
            { "gain ramps retargeted mid-ramp, bus, 44.1 kHz",
              Path::bus,
              44100.0,
              2,
              3000,
              { 71, 1, 33 },
              { .dnaSeed = 1, .busRole = group },
              { { 3,
                  { .referenceLevelDb = -24.0,
                    .driveDb = 12.0,
                    .outputTrimDb = -12.0,
                    .dnaSeed = 1,
                    .busRole = group } },
                { 10,
                  { .referenceLevelDb = -12.0,
                    .driveDb = -6.0,
                    .outputTrimDb = 24.0,
                    .dnaSeed = 1,
                    .busRole = group } },
                { 20,
                  { .referenceLevelDb = -inf,
                    .driveDb = 40.0,
                    .outputTrimDb = nan,
                    .dnaAmount = nan,
                    .dnaSeed = 9,
                    .busRole = group } },
                { 30,
                  { .referenceLevelDb = -10.0,
                    .driveDb = -30.0,
                    .outputTrimDb = 30.0,
                    .dnaAmount = 2.0,
                    .dnaSeed = 9,
                    .busRole = group } } } },
            { "gain ramps retargeted mid-ramp, channel, 48 kHz",
              Path::channel,
              48000.0,
              2,
              2000,
              { 31, 33 },
              { .driveDb = 18.0 },
              { { 2, { .driveDb = 18.0, .outputTrimDb = 24.0 } },
                { 4, { .driveDb = -18.0, .outputTrimDb = 24.0 } },
                { 10, { .referenceLevelDb = -24.0, .driveDb = -18.0, .outputTrimDb = 24.0 } },
                { 20, { .referenceLevelDb = -24.0, .driveDb = 6.0, .outputTrimDb = 24.0 } } } },

            { "mono, channel, 48 kHz",
              Path::channel,
              48000.0,
              1,
              800,
              { 33, 31 },
              { .dnaAmount = 1.0, .dnaSeed = 11 },
              { { 3, { .dnaAmount = 1.0, .dnaSeed = 12 } },
                { 5, { .driveDb = 10.0, .dnaAmount = 1.0, .dnaSeed = 12 } } } },

            { "three channels, bus, 48 kHz",
              Path::bus,
              48000.0,
              3,
              900,
              { 71, 1, 31 },
              { .dnaAmount = 0.8, .dnaSeed = 21, .busRole = mainBus },
              { { 2, { .dnaAmount = 0.8, .dnaSeed = 21, .busRole = group } },
                { 4, { .dnaAmount = 0.8, .dnaSeed = 22, .busRole = group } },
                { 6, { .outputTrimDb = 12.0, .dnaAmount = 0.8, .dnaSeed = 22, .busRole = group } } } },

            // 5-sample crossfades in one-sample host blocks: a queued seed, a ramp retargeted, an amount change queued.
            { "single-sample blocks, three channels, channel, 1 kHz",
              Path::channel,
              1000.0,
              3,
              200,
              { 1 },
              { .dnaAmount = 1.0, .dnaSeed = 1 },
              { { 3, { .dnaAmount = 1.0, .dnaSeed = 2 } },
                { 5, { .dnaAmount = 1.0, .dnaSeed = 3 } },
                { 6, { .driveDb = 12.0, .dnaAmount = 1.0, .dnaSeed = 3 } },
                { 15, { .driveDb = -12.0, .dnaAmount = 1.0, .dnaSeed = 3 } },
                { 40, { .driveDb = -12.0, .dnaAmount = 0.0, .dnaSeed = 3 } },
                { 42, { .driveDb = -12.0, .dnaAmount = 1.0, .dnaSeed = 3 } },
                { 100, { .referenceLevelDb = -24.0, .driveDb = 18.0, .dnaAmount = 1.0, .dnaSeed = 3 } } } },
        };
    }

    /** A hot two-tone signal on every channel, with a few samples the cleaning has to catch. */
    testing::Block<double> inputFor (const Scenario& s)
    {
        testing::Block<double> block (s.numSamples, s.numChannels);
        for (std::size_t c = 0; c < s.numChannels; ++c)
            for (std::size_t i = 0; i < s.numSamples; ++i)
            {
                const double n = static_cast<double> (i);
                block.data[c][i] =
                    1.3 * std::sin (0.071 * n + 0.9 * static_cast<double> (c)) + 0.4 * std::sin (0.43 * n);
            }

        struct Bad
        {
            std::size_t channel, index;
            double value;
        };
        for (const Bad& b :
             { Bad { 0, 40, nan }, Bad { 1, 41, inf }, Bad { 0, 95, -inf }, Bad { 1, 96, 1.0e6 }, Bad { 0, 130, -70.0 },
               Bad { 1, 131, 64.0 }, Bad { 0, 300, -1.0e300 }, Bad { 2, 7, nan }, Bad { 2, 8, 1.0e300 } })
            if (b.channel < s.numChannels)
                block.data[b.channel][b.index % s.numSamples] = b.value;
        return block;
    }

    TEST (EngineMatchesSampleBySampleFrame, OverHostBlocksWithRampsAndCrossfades)
    {
        std::vector<std::string> summary;
        for (const Scenario& s : scenarios())
        {
            SCOPED_TRACE (s.name);
            const auto input = inputFor (s);
            auto fast = input, slow = input;

            CurrentSummingEngine engine;
            engine.prepare (s.sampleRate, s.initial);
            reference::Frame frame (s.sampleRate, s.initial);

            EngineParameters handed = s.initial;
            auto change = s.changes.begin();
            for (std::size_t block = 0, start = 0; start < s.numSamples; ++block)
            {
                const std::size_t n = std::min (s.blockSizes[block % s.blockSizes.size()], s.numSamples - start);
                if (change != s.changes.end() && change->first == block)
                    handed = (change++)->second;
                engine.setParameters (handed);
                frame.setParameters (handed);

                double* f[3] {};
                double* r[3] {};
                for (std::size_t c = 0; c < s.numChannels; ++c)
                {
                    f[c] = fast.data[c].data() + start;
                    r[c] = slow.data[c].data() + start;
                }
                const BlockPeaks a = testing::processPath (engine, s.path, f, s.numChannels, n);
                const BlockPeaks b = frame.process (r, s.numChannels, n, s.path == Path::bus);
                ASSERT_EQ (a.inputPeak, b.inputPeak) << "block " << block;
                ASSERT_NEAR (a.outputPeak, b.outputPeak, tolerance) << "block " << block;
                start += n;
            }
            ASSERT_EQ (change, s.changes.end()) << "a change lies beyond the last block";

            double worst = 0.0;
            std::size_t worstChannel = 0, worstSample = 0;
            for (std::size_t c = 0; c < std::min<std::size_t> (s.numChannels, 2); ++c)
                for (std::size_t i = 0; i < s.numSamples; ++i)
                {
                    ASSERT_TRUE (std::isfinite (fast.data[c][i])) << "channel " << c << " sample " << i;
                    const double difference = std::abs (fast.data[c][i] - slow.data[c][i]);
                    if (difference > worst)
                        std::tie (worst, worstChannel, worstSample) = std::tuple (difference, c, i);
                }
            EXPECT_LE (worst, tolerance) << "channel " << worstChannel << " sample " << worstSample;
            if (s.numChannels > 2)
            {
                EXPECT_EQ (std::memcmp (fast.data[2].data(), input.data[2].data(), s.numSamples * sizeof (double)), 0)
                    << "the third channel was touched";
            }

            const auto& seen = frame.counts();
            char line[256];
            std::snprintf (line, sizeof (line),
                           "%-52s worst %.1e; bank fades %d (%d queued), role fades %d (%d queued), %llu overlapping",
                           s.name, worst, seen.bankFades, seen.queuedBankFades, seen.roleFades, seen.queuedRoleFades,
                           static_cast<unsigned long long> (seen.overlappingSamples));
            summary.emplace_back (line);
        }
        for (const auto& line : summary)
            std::printf ("[ FRAME    ] %s\n", line.c_str());
    }

} // namespace
} // namespace zemdo::velkor
