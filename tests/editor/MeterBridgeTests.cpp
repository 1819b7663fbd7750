// SPDX-License-Identifier: GPL-3.0-or-later
// The console page's meter bridge on its own: which meter a member lands on, the meters' ballistics by refresh
// (rise at once, fall, peak hold, over lamp), and where the meters sit at the editors' sizes.

#include "plugin/MeterBridge.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zemdo::velkor::plugin
{
namespace
{

    // Meters read relative to this level: a member at -12 dBFS shows +6 dB, one at -20 dBFS shows
    // -2 dB.
    constexpr float operatingLevel = -18.0f;

    /** A console of members given as (role, number, dBFS); -200 dBFS publishes silence. */
    ConsoleMembers console (std::initializer_list<std::tuple<InstanceRole, std::uint32_t, float>> list)
    {
        // Entries fill members[] from index 0 while count follows; -200 dBFS or lower becomes
        // amplitude 0, anything else the linear 10^(dB/20), so -12 dBFS gives about 0.251.
        ConsoleMembers members;
        for (const auto& [role, number, dbfs] : list)
            members.members[members.count++] = { role, number,
                                                 dbfs <= -200.0f ? 0.0f : std::pow (10.0f, dbfs / 20.0f) };
        return members;
    }

    TEST (MeterBridge, MembersLandOnTheirMetersAndNumbersOffTheBridgeNowhere)
    {
        // Channels 1 to 64 take meters 0 to 63 and group buses 1 to 32 take 64 to 95. Number 0,
        // numbers past either range and an unknown role give -1, while the main bus takes
        // mainMeter whatever its number.
        const std::tuple<InstanceRole, std::uint32_t, int> table[] = {
            { InstanceRole::channel, 1, 0 },
            { InstanceRole::channel, 64, 63 },
            { InstanceRole::channel, 0, -1 },
            { InstanceRole::channel, 65, -1 },
            { InstanceRole::groupBus, 1, 64 },
            { InstanceRole::groupBus, 32, 95 },
            { InstanceRole::groupBus, 33, -1 },
            { InstanceRole::groupBus, 0, -1 },
            { InstanceRole::mainBus, 1, bridge::mainMeter },
            { InstanceRole::mainBus, 0xFFFFFFFFu, bridge::mainMeter },
            { static_cast<InstanceRole> (7), 1, -1 },
        };
        for (const auto& [role, number, meter] : table)
            EXPECT_EQ (bridge::meterFor (role, number), meter) << static_cast<int> (role) << " " << number;
    }

    TEST (MeterBridge, RisesAtOnceFallsADbARefreshAndHoldsItsPeak)
    {
        MeterBridge b;
        b.setSize (684, 244);
        // The first update shows the level at once: -12 dBFS less the -18 operating level is +6.
        b.update (console ({ { InstanceRole::channel, 1, -12.0f } }), operatingLevel, -1);
        EXPECT_NEAR (b.shownDb (0), 6.0f, 1.0e-4);

        // Quieter: the bar falls a dB a refresh down to the new level, the hold stays for two seconds' refreshes.
        for (int refresh = 1; refresh <= 10; ++refresh)
        {
            b.update (console ({ { InstanceRole::channel, 1, -20.0f } }), operatingLevel, -1);
            // The bar drops 1 dB per update from +6 until it meets the new -2 on the eighth
            // update, then stays there.
            EXPECT_NEAR (b.shownDb (0), std::fmax (6.0f - static_cast<float> (refresh), -2.0f), 1.0e-4) << refresh;
            EXPECT_NEAR (b.holdDb (0), 6.0f, 1.0e-4) << refresh;
        }
        for (int refresh = 11; refresh <= MeterBridge::holdRefreshes; ++refresh)
            b.update (console ({ { InstanceRole::channel, 1, -20.0f } }), operatingLevel, -1);
        EXPECT_NEAR (b.holdDb (0), 6.0f, 1.0e-4);
        // Then it falls as the bar does, never below it.
        b.update (console ({ { InstanceRole::channel, 1, -20.0f } }), operatingLevel, -1);
        // One update past the hold time, the peak starts falling at the bar's rate of 1 dB.
        EXPECT_NEAR (b.holdDb (0), 5.0f, 1.0e-4);
        for (int refresh = 0; refresh < 20; ++refresh)
            b.update (console ({ { InstanceRole::channel, 1, -20.0f } }), operatingLevel, -1);
        // Twenty more steps would take the hold to -15, but it stops at the bar's -2.
        EXPECT_NEAR (b.holdDb (0), -2.0f, 1.0e-4);

        // Louder again: at once, and the hold with it.
        b.update (console ({ { InstanceRole::channel, 1, -3.0f } }), operatingLevel, -1);
        // -3 dBFS reads +15, and bar and hold both jump there in a single update.
        EXPECT_NEAR (b.shownDb (0), 15.0f, 1.0e-4);
        EXPECT_NEAR (b.holdDb (0), 15.0f, 1.0e-4);
    }

    TEST (MeterBridge, OverLampStaysLitTwoSecondsAfterFullScale)
    {
        MeterBridge b;
        b.setSize (684, 244);
        b.update (console ({ { InstanceRole::channel, 1, -0.01f }, { InstanceRole::channel, 2, 0.0f } }),
                  operatingLevel, -1);
        // Full scale itself arms the lamp with holdRefreshes updates to go; -0.01 dBFS does not
        // arm it.
        EXPECT_EQ (b.getMeter (0).overLeft, 0) << "just below full scale";
        EXPECT_EQ (b.getMeter (1).overLeft, MeterBridge::holdRefreshes) << "full scale itself";
        for (int refresh = 1; refresh <= MeterBridge::holdRefreshes; ++refresh)
        {
            b.update (console ({ { InstanceRole::channel, 2, -30.0f } }), operatingLevel, -1);
            // overLeft counts down one per update, so the lamp is lit on each update before the
            // holdRefreshes-th and out on that one; the -30 dBFS level never rearms it.
            EXPECT_EQ (b.getMeter (1).overLeft > 0, refresh < MeterBridge::holdRefreshes) << refresh;
        }
    }

    TEST (MeterBridge, AMemberThatLeavesLeavesAtOnceAndReturnsAfresh)
    {
        MeterBridge b;
        b.setSize (684, 244);
        b.update (console ({ { InstanceRole::groupBus, 3, 0.0f }, { InstanceRole::channel, 9, -200.0f } }),
                  operatingLevel, -1);
        // Group bus 3 lands on meter 66 (64 + 2) and channel 9 on meter 8.
        EXPECT_TRUE (b.getMeter (64 + 2).present);
        EXPECT_TRUE (b.getMeter (8).present) << "a silent member is there, without a bar";
        EXPECT_LT (b.shownDb (8), bridge::floorDb);

        // An empty console clears presence and the over count at once, with no fall-off.
        b.update (console ({}), operatingLevel, -1);
        EXPECT_FALSE (b.getMeter (64 + 2).present);
        EXPECT_EQ (b.getMeter (64 + 2).overLeft, 0);

        b.update (console ({ { InstanceRole::groupBus, 3, -30.0f } }), operatingLevel, -1);
        EXPECT_NEAR (b.shownDb (64 + 2), -12.0f, 1.0e-4);
        // An earlier 0 dBFS peak would read +18 if it had survived; a returning member starts from
        // its new level instead.
        EXPECT_NEAR (b.holdDb (64 + 2), -12.0f, 1.0e-4) << "no hold left over from before";
        EXPECT_EQ (b.getMeter (64 + 2).overLeft, 0);

        // clear() removes presence as well, without any console being given.
        b.clear();
        EXPECT_FALSE (b.getMeter (64 + 2).present);
    }

    // From the smallest editor's page to the largest: meters in order, apart, inside the bridge; the scale maps
    // levels to rows and back within half a row.
    TEST (MeterBridge, GeometryAtTheEditorsSizes)
    {
        for (const auto& [width, height] :
             { std::pair { 576, 328 }, std::pair { 720, 410 }, std::pair { 760, 440 }, std::pair { 1520, 880 } })
        {
            SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
            // pageArea turns an editor size into the bridge's page, and layOut places the wells
            // and scale from the origin, so containment is checked against the page's own size.
            const auto page = bridge::pageArea (width, height);
            const auto g = bridge::layOut ({ 0, 0, page.width, page.height });
            for (std::size_t m = 0; m < g.wells.size(); ++m)
            {
                EXPECT_TRUE (
                    juce::Rectangle<int> (page.width, page.height).contains (meterArea (g, static_cast<int> (m))))
                    << m;
                EXPECT_EQ (g.wells[m].y, g.wells[0].y);
                EXPECT_EQ (g.wells[m].bottom(), g.wells[0].bottom());
                if (m > 0)
                {
                    // Strictly less, so adjacent wells never touch.
                    EXPECT_LT (g.wells[m - 1].right(), g.wells[m].x) << m;
                }
            }
            // The main meter is more than 2 pixels wider than a channel meter. Because the wells
            // run left to right, the first lying right of the scale places them all there.
            EXPECT_GT (g.wells[bridge::mainMeter].width, g.wells[0].width + 2);
            EXPECT_GE (g.wells[0].x, g.scale.right());
            EXPECT_EQ (g.rowFor (bridge::topDb), g.wells[0].y);
            EXPECT_EQ (g.rowFor (bridge::floorDb), g.wells[0].bottom());
            // One row spans this many dB, so mapping a level to a row and back may err by up to
            // half a row; the 0.7 dB step samples levels that fall between rows.
            const float dbPerRow = (bridge::topDb - bridge::floorDb) / static_cast<float> (g.wells[0].height);
            for (float db = bridge::floorDb; db <= bridge::topDb; db += 0.7f)
                EXPECT_NEAR (g.dbAtRow (g.rowFor (db)), db, dbPerRow / 2.0f + 1.0e-4f) << db;
        }
    }

} // namespace
} // namespace zemdo::velkor::plugin
