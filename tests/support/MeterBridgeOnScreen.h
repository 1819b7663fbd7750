#pragma once

// The console page's meters as the display shows them, read back from a window's pixels the way a user reads them:
// which wells hold a member, and how high each bar stands on the scale. For tests through any host (no JUCE).

#include "plugin/MeterBridgeGeometry.h"
#include "tests/support/BareDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zemdo::velkor::testing
{

/** A meter's well as drawn: with a member of the console, and without one. */
constexpr std::uint32_t memberWell = 0xff2a2c26;
constexpr std::uint32_t emptyWell = 0xff181917;

/** What a meter shows: nothing when its well holds no member, else the level (dB relative to the operating level)
    of the top of its bar and peak hold, to a row. */
inline std::optional<float> readMeter (const Screen& screen, const plugin::bridge::Geometry& geometry, int meter)
{
    const auto& well = geometry.wells[static_cast<std::size_t> (meter)];
    const int x = well.centreX();
    if (screen.at (x, well.y) != memberWell)
        return std::nullopt;
    for (int y = well.y; y < well.bottom(); ++y)
        if (screen.at (x, y) != memberWell)
            return geometry.dbAtRow (y);
    return plugin::bridge::floorDb - 1.0f;
}

/** Whether the first meters show the expected levels, each within half a dB. */
inline bool metersShow (const Screen& screen, const plugin::bridge::Geometry& geometry,
                        const std::vector<float>& expectedDb)
{
    for (std::size_t i = 0; i < expectedDb.size(); ++i)
    {
        const auto shown = readMeter (screen, geometry, static_cast<int> (i));
        if (! shown.has_value() || std::abs (*shown - expectedDb[i]) > 0.5f)
            return false;
    }
    return true;
}

/** Lets the host run and reads the window until the screen shows what is wanted, a hundred times at most: the
    bridge refreshes on the plug-in's own timer and draws in its own time, seconds late on a loaded machine. */
inline Screen lookUntil (const std::function<Screen()>& runAndRead, const std::function<bool (const Screen&)>& wanted)
{
    Screen screen;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        screen = runAndRead();
        if (! screen.pixels.empty() && wanted (screen))
            break;
    }
    return screen;
}

/** The test both hosts run once the bridge is open: the first meters (channels 1, 2, ...) show the expected levels
    and the next one nobody; after moveSecondAway, channel 2 leaves the bridge and the others stay. */
inline void expectChannelsOnTheBridge (const std::function<Screen()>& runAndRead,
                                       const plugin::bridge::Geometry& geometry, const std::vector<float>& expectedDb,
                                       const std::function<void()>& moveSecondAway)
{
    auto screen = lookUntil (runAndRead, [&] (const Screen& s) { return metersShow (s, geometry, expectedDb); });
    ASSERT_FALSE (screen.pixels.empty()) << "the window cannot be read";
    for (std::size_t i = 0; i < expectedDb.size(); ++i)
    {
        const auto shown = readMeter (screen, geometry, static_cast<int> (i));
        ASSERT_TRUE (shown.has_value()) << "channel " << i + 1 << " is not on the bridge";
        EXPECT_NEAR (*shown, expectedDb[i], 0.5f) << "channel " << i + 1;
    }
    const auto& next = geometry.wells[expectedDb.size()];
    EXPECT_EQ (screen.at (next.centreX(), next.y), emptyWell)
        << "channel " << expectedDb.size() + 1 << " has no member";

    moveSecondAway();
    // Looked at until the bridge shows the new membership whole: a window read while it is being redrawn may show
    // some wells still without their members.
    const auto othersStay = [&] (const Screen& s) {
        for (std::size_t i = 0; i < expectedDb.size(); ++i)
            if (i != 1 && ! readMeter (s, geometry, static_cast<int> (i)).has_value())
                return false;
        return true;
    };
    screen = lookUntil (runAndRead,
                        [&] (const Screen& s) { return ! readMeter (s, geometry, 1).has_value() && othersStay (s); });
    EXPECT_FALSE (readMeter (screen, geometry, 1).has_value()) << "channel 2 is still on the bridge";
    for (std::size_t i = 0; i < expectedDb.size(); ++i)
        if (i != 1)
        {
            EXPECT_TRUE (readMeter (screen, geometry, static_cast<int> (i)).has_value()) << "channel " << i + 1;
        }
}

} // namespace zemdo::velkor::testing
