#pragma once

// The console page's meters as the display shows them, read back from a window's pixels the way a user reads them:
// which wells hold a member, and how high each bar stands on the scale. For tests through any host (no JUCE).

#include "plugin/MeterBridgeGeometry.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace zemdo::velkor::testing
{

/** A meter's well as drawn: with a member of the console, and without one. */
constexpr std::uint32_t memberWell = 0xff2a2c26;
constexpr std::uint32_t emptyWell = 0xff181917;

/** A window's pixels (0xAARRGGBB, row by row), as captureWindow reads them. */
struct Screen
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at (int x, int y) const { return pixels[static_cast<std::size_t> (y * width + x)]; }
};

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

} // namespace zemdo::velkor::testing
