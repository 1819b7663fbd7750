// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's output bits, pinned. The same session must sound identical on every build, compiler flag and
// machine: a change of even the last bit of one sample (say, a compiler fusing a multiply and an add) changes
// these digests. When a change is meant to move the output, run with VELKOR_PRINT_GOLDEN=1 to print the new
// digests, and say in the change by how much the output moved.

#include "engine/CurrentSummingEngine.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zemdo::velkor
{
namespace
{

    /** FNV-1a over the bit patterns of every sample of every channel. */
    std::uint64_t digest (const testing::Block<double>& block)
    {
        std::uint64_t hash = 0xCBF29CE484222325ull;
        for (const auto& channel : block.data)
            for (double x : channel)
            {
                std::uint64_t bits;
                std::memcpy (&bits, &x, sizeof (bits));
                for (int b = 0; b < 8; ++b)
                    hash = (hash ^ ((bits >> (8 * b)) & 0xFFu)) * 0x100000001B3ull;
            }
        return hash;
    }

    /** A short session through one engine: hot programme with a few bad samples, a drive and level ramp, a seed change,
    and on the bus a role change, in host-sized blocks. */
    std::uint64_t sessionDigest (testing::Path path)
    {
        constexpr double rate = 96000.0;
        testing::Block<double> block (9600);
        block.sine (1.4, 437.0, rate);
        for (std::size_t i = 0; i < block.size(); i += 997)
            block.data[1][i] = i % 2 == 0 ? std::numeric_limits<double>::quiet_NaN() : 90.0;

        CurrentSummingEngine engine;
        auto p = testing::parametersWith (0x1234567u, 0.8, 6.0);
        engine.prepare (rate, p);
        for (std::size_t start = 0, n = 0; start < block.size(); start += 960, ++n)
        {
            if (n == 3)
            {
                p.driveDb = 12.0;
                p.referenceLevelDb = -20.0;
                p.outputTrimDb = -3.0;
            }
            if (n == 5)
                p.dnaSeed = 99u;
            if (n == 6)
                p.busRole = BusRole::group;
            engine.setParameters (p);
            double* channels[2] = { block.data[0].data() + start, block.data[1].data() + start };
            testing::processPath (engine, path, channels, 2, 960);
        }
        return digest (block);
    }

    TEST (EngineGoldenOutput, EveryBitOfASessionIsAsPinned)
    {
        const std::uint64_t channel = sessionDigest (testing::Path::channel);
        const std::uint64_t bus = sessionDigest (testing::Path::bus);
        if (std::getenv ("VELKOR_PRINT_GOLDEN") != nullptr)
            std::printf ("channel 0x%016" PRIx64 "ull, bus 0x%016" PRIx64 "ull\n", channel, bus);
        EXPECT_EQ (channel, 0x91ef2b98f7f16ab8ull);
        EXPECT_EQ (bus, 0x9752a992da7caea2ull);
    }

} // namespace
} // namespace zemdo::velkor
