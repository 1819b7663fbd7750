#pragma once

#include "registry/RegistryTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace zemdo::velkor::plugin
{

/** The console page's meter bridge: which meter a member shows on, and where everything sits. Both editors lay the
    page out the same way, so one place says it, for the bridge that draws there and for tests that read the
    meters back from the screen (under any host, so it needs nothing but the standard library). */
namespace bridge
{
    constexpr int channelMeters = 64;
    constexpr int groupMeters = 32;
    constexpr int mainMeter = channelMeters + groupMeters; // one meter for the main bus, whatever its number
    constexpr int meterCount = mainMeter + 1;

    // The scale, in dB relative to the operating level (0 = -18 dBFS at the default level): from well below it to
    // past full scale at every operating level (0 dBFS is +16 to +20 on it).
    constexpr float topDb = 24.0f;
    constexpr float floorDb = -36.0f;

    /** The meter a member shows on: channels 1-64, group buses 1-32, the main bus; -1 for a number off the
        bridge (a channel being auto-assigned registers 0). */
    constexpr int meterFor (InstanceRole role, std::uint32_t logicalId) noexcept
    {
        switch (role)
        {
            case InstanceRole::channel:
                return logicalId >= 1 && logicalId <= channelMeters ? static_cast<int> (logicalId) - 1 : -1;
            case InstanceRole::groupBus:
                return logicalId >= 1 && logicalId <= groupMeters ? channelMeters + static_cast<int> (logicalId) - 1
                                                                  : -1;
            case InstanceRole::mainBus:
                return mainMeter;
        }
        return -1;
    }

    /** A rectangle of whole pixels. */
    struct Box
    {
        int x = 0, y = 0, width = 0, height = 0;

        constexpr int right() const noexcept { return x + width; }
        constexpr int bottom() const noexcept { return y + height; }
        constexpr int centreX() const noexcept { return x + width / 2; }
        bool operator== (const Box&) const = default;

        /** Takes n pixels (or what is left) off one side and returns them. */
        Box takeTop (int n) noexcept
        {
            n = std::clamp (n, 0, height);
            const Box taken { x, y, width, n };
            y += n;
            height -= n;
            return taken;
        }
        Box takeBottom (int n) noexcept
        {
            n = std::clamp (n, 0, height);
            height -= n;
            return { x, y + height, width, n };
        }
        Box takeLeft (int n) noexcept
        {
            n = std::clamp (n, 0, width);
            const Box taken { x, y, n, height };
            x += n;
            width -= n;
            return taken;
        }
        Box reduced (int dx, int dy) const noexcept
        {
            return { x + dx, y + dy, std::max (0, width - 2 * dx), std::max (0, height - 2 * dy) };
        }
    };

    /** The area the console page takes in an editor laid out at this size: between the header band and the status
        strip, the full width inside the margins (where the controls page has its controls and routing column). */
    inline Box pageArea (int width, int height)
    {
        auto area = Box { 0, 0, width, height }.reduced (38, 38);
        area.takeTop (78);
        area.takeBottom (42);
        return area;
    }

    /** The button that shows the page, in the header left of the lamp, in an editor laid out at this width. */
    constexpr Box pageButtonArea (int width)
    {
        return { width - 150, 50, 92, 22 };
    }

    /** Where the parts of a bridge laid out in the given bounds sit, in the same coordinates. */
    struct Geometry
    {
        Box captions;                         // section names above the meters
        Box scale;                            // the dB labels left of the meters
        Box numbers;                          // strip numbers and markers below the meters
        std::array<Box, meterCount> wells {}; // each meter's bar area, from floorDb up to topDb
        std::array<Box, meterCount> overs {}; // the over lamp above each

        /** The row a level (dB relative to the operating level) reaches up to, kept on the scale. */
        int rowFor (float relativeDb) const noexcept
        {
            const auto top = static_cast<float> (wells[0].y);
            const auto bottom = static_cast<float> (wells[0].bottom());
            const auto clamped = std::clamp (relativeDb, floorDb, topDb);
            return static_cast<int> (std::lround (bottom - (clamped - floorDb) / (topDb - floorDb) * (bottom - top)));
        }

        /** The level a bar reaching up to this row shows (the inverse of rowFor). */
        float dbAtRow (int row) const noexcept
        {
            const auto top = static_cast<float> (wells[0].y);
            const auto bottom = static_cast<float> (wells[0].bottom());
            return floorDb + (bottom - static_cast<float> (row)) / std::max (1.0f, bottom - top) * (topDb - floorDb);
        }
    };

    /** Channels, a gap, groups, a gap and a main meter twice as wide, spread over the width; whole pixels, so the
        bars are sharp. */
    inline Geometry layOut (Box bounds)
    {
        Geometry g;
        auto inner = bounds.reduced (6, 8);
        g.captions = inner.takeTop (15);
        g.numbers = inner.takeBottom (14);
        g.scale = inner.takeLeft (38);
        const auto overRow = inner.takeTop (6);

        constexpr double sectionGap = 1.5;
        constexpr double units = channelMeters + sectionGap + groupMeters + sectionGap + 2.0;
        const double pitch = inner.width / units;
        const int gap = std::max (1, static_cast<int> (std::lround (pitch * 0.3)));
        for (int m = 0; m < meterCount; ++m)
        {
            const double from = m < channelMeters ? m
                : m < mainMeter                   ? channelMeters + sectionGap + (m - channelMeters)
                                                  : channelMeters + sectionGap + groupMeters + sectionGap;
            const double to = from + (m == mainMeter ? 2.0 : 1.0);
            const int left = inner.x + static_cast<int> (std::floor (from * pitch));
            const int right = std::max (left + 1, inner.x + static_cast<int> (std::floor (to * pitch)) - gap);
            g.wells[static_cast<std::size_t> (m)] = { left, inner.y, right - left, inner.height };
            g.overs[static_cast<std::size_t> (m)] = { left, overRow.y, right - left, 4 };
        }
        return g;
    }
} // namespace bridge

} // namespace zemdo::velkor::plugin
