// SPDX-License-Identifier: GPL-3.0-or-later
// Deterministic component tolerances drawn from the instance seed.

#include "engine/ComponentTolerances.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zemdo::velkor
{
namespace
{

    // Tests that toleranceStageSeed and deriveChannelDNA turn a seed, a driver salt, a channel
    // index and an amount into the same tolerance values on every call. expectDNA compares all
    // four fields of a ChannelDNA within 5e-8, which is fine enough for the seven-decimal worked
    // values. The tests pin one worked example, show that seed 0 behaves as seed 1, that amount
    // zero gives nominal parts, that channels and drivers draw separately, how far the spread
    // reaches over many seeds, and how the amount is clamped.
    void expectDNA (const ChannelDNA& dna, const ChannelDNA& expected)
    {
        EXPECT_NEAR (dna.highPassScale, expected.highPassScale, 5e-8);
        EXPECT_NEAR (dna.lowPassScale, expected.lowPassScale, 5e-8);
        EXPECT_NEAR (dna.headroomScale, expected.headroomScale, 5e-8);
        EXPECT_NEAR (dna.biasOffset, expected.biasOffset, 5e-8);
    }

    TEST (ComponentTolerances, WorkedExampleForSeedOneLeftChannel)
    {
        // Both stage seeds for seed 1, left channel, are pinned as exact 32-bit values, so any
        // change in how salt, seed and channel combine fails here first.
        EXPECT_EQ (toleranceStageSeed (1, channelDriverSalt, 0), 0xC7193492u);
        EXPECT_EQ (toleranceStageSeed (1, groupDriverSalt, 0), 0xDBC3F622u);

        expectDNA (deriveChannelDNA (1, channelDriverSalt, 0, 1.0), { 1.0156218, 0.9783563, 0.9978296, 0.0027179 });
        // The group driver is drawn at stage amount 0.7, the same figure the engine's bus tests
        // check on the group re-drive.
        expectDNA (deriveChannelDNA (1, groupDriverSalt, 0, 0.7), { 1.0163718, 0.9879517, 1.0056976, -0.0005098 });
    }

    TEST (ComponentTolerances, SeedZeroCountsAsOne)
    {
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_EQ (toleranceStageSeed (0, channelDriverSalt, c), toleranceStageSeed (1, channelDriverSalt, c));
    }

    TEST (ComponentTolerances, AmountZeroGivesNominalPartsForEverySeed)
    {
        // The seeds include the all-ones value; at amount zero each must give scale factors of
        // exactly 1 and a zero bias, apart from the 5e-8 tolerance.
        for (std::uint32_t seed : { 1u, 2u, 0xDEADBEEFu, 0xFFFFFFFFu })
            expectDNA (deriveChannelDNA (seed, channelDriverSalt, 1, 0.0), { 1.0, 1.0, 1.0, 0.0 });
    }

    TEST (ComponentTolerances, ChannelsAndDriversDrawIndependently)
    {
        const auto left = deriveChannelDNA (7, channelDriverSalt, 0, 1.0);
        const auto right = deriveChannelDNA (7, channelDriverSalt, 1, 1.0);
        const auto group = deriveChannelDNA (7, groupDriverSalt, 0, 1.0);
        EXPECT_NE (left.highPassScale, right.highPassScale);
        EXPECT_NE (left.highPassScale, group.highPassScale);
    }

    TEST (ComponentTolerances, SpreadStaysWithinTheStageAmount)
    {
        // At amount 0.35 the channel driver's corners spread by at most 1.225 %, the group re-drive's
        // (stage amount 0.7 x 0.35) by at most 0.8575 %; headroom by 0.35 %, even term by 0.0014.
        double widestChannel = 0.0, widestGroup = 0.0;
        // Scans 1999 seeds on both channels. 0.01225 is 0.035 × 0.35, and 0.008575 is 0.035 ×
        // 0.245.
        for (std::uint32_t seed = 1; seed < 2000; ++seed)
        {
            for (std::size_t c = 0; c < 2; ++c)
            {
                const auto driver = deriveChannelDNA (seed, channelDriverSalt, c, 0.35);
                const auto reDrive = deriveChannelDNA (seed, groupDriverSalt, c, 0.7 * 0.35);
                widestChannel = std::fmax (widestChannel, std::fabs (driver.highPassScale - 1.0));
                widestChannel = std::fmax (widestChannel, std::fabs (driver.lowPassScale - 1.0));
                widestGroup = std::fmax (widestGroup, std::fabs (reDrive.highPassScale - 1.0));
                widestGroup = std::fmax (widestGroup, std::fabs (reDrive.lowPassScale - 1.0));
                EXPECT_LE (std::fabs (driver.headroomScale - 1.0), 0.0035);
                EXPECT_LE (std::fabs (driver.biasOffset), 0.0014);
            }
        }
        EXPECT_LE (widestChannel, 0.01225);
        EXPECT_GT (widestChannel, 0.012); // the draws do reach the edge of the range
        EXPECT_LE (widestGroup, 0.008575);
        // The lower bound shows that the group draws also come close to their edge.
        EXPECT_GT (widestGroup, 0.0084);
    }

    TEST (ComponentTolerances, AmountIsClampedToOne)
    {
        expectDNA (deriveChannelDNA (3, channelDriverSalt, 0, 5.0), deriveChannelDNA (3, channelDriverSalt, 0, 1.0));
        // A negative amount gives nominal parts, the same as amount zero, while 5.0 matches 1.0.
        expectDNA (deriveChannelDNA (3, channelDriverSalt, 0, -1.0), { 1.0, 1.0, 1.0, 0.0 });
    }

} // namespace
} // namespace zemdo::velkor
