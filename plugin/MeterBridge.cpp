/*
 * Turns the console members' published peaks into one meter per bridge position, each with a
 * falling bar, a peak hold and an over lamp, and draws them. update folds each refresh into the
 * meters and then asks for repaints. lookOf reduces a meter to what is drawn, and drawn keeps the
 * look last asked for, so repaintChanged repaints only meters whose look moved. paint draws a
 * cached image of the fixed parts, then the meters. resized lays the geometry out anew and drops
 * that image.
 */
#include "plugin/MeterBridge.h"

#include <cmath>
#include <limits>

namespace zemdo::velkor::plugin
{

MeterBridge::MeterBridge()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    setTitle ("Meter bridge");
    setDescription ("Output level of every member of this console, relative to the operating level");
}

void MeterBridge::update (const ConsoleMembers& members, float levelDb, int own) noexcept
{
    std::array<float, bridge::meterCount> loudest;
    loudest.fill (-1.0f);
    // Counts the members claiming each position; loudest only matters where this count is above
    // zero.
    std::array<int, bridge::meterCount> claims {};
    for (const auto& member : members.view())
    {
        const int m = bridge::meterFor (member.role, member.logicalId);
        if (m < 0)
            continue;
        const auto i = static_cast<std::size_t> (m);
        ++claims[i];
        loudest[i] = std::fmax (loudest[i], member.level);
    }

    for (std::size_t i = 0; i < meters.size(); ++i)
    {
        auto& meter = meters[i];
        if (claims[i] == 0)
        {
            meter = {};
            continue;
        }
        // A peak of zero or below has no logarithm, so it reads as silentDb; a peak of 0.1 reads
        // as -20 dBFS.
        const float db = loudest[i] > 0.0f ? 20.0f * std::log10 (loudest[i]) : silentDb;
        if (! meter.present)
        {
            meter.present = true;
            meter.levelDb = meter.holdDb = db;
            meter.holdLeft = holdRefreshes;
        }
        else
        {
            // The bar rises at once but falls at most fallDbPerRefresh: a bar at -10 dBFS followed
            // by a peak of -30 shows -11.
            meter.levelDb = std::fmax (db, meter.levelDb - fallDbPerRefresh);
            // A peak at or above the hold moves the hold and restarts its count. Otherwise the
            // hold waits out holdRefreshes, then falls 1 dB a refresh, never below the bar.
            if (db >= meter.holdDb)
            {
                meter.holdDb = db;
                meter.holdLeft = holdRefreshes;
            }
            else if (meter.holdLeft > 0)
                --meter.holdLeft;
            else
                meter.holdDb = std::fmax (meter.levelDb, meter.holdDb - fallDbPerRefresh);
        }
        meter.duplicate = claims[i] > 1;
        // A peak at full scale (1.0) or above relights the lamp for holdRefreshes; otherwise its
        // count runs down to zero.
        meter.overLeft = loudest[i] >= 1.0f ? holdRefreshes : std::max (0, meter.overLeft - 1);
    }

    if (levelDb != operatingLevelDb || own != ownMeter)
    {
        // The scale's marks move with the operating level: everything is drawn anew.
        operatingLevelDb = levelDb;
        ownMeter = own;
        // Every look is taken as drawn here, because the whole component is repainted below.
        for (std::size_t i = 0; i < drawn.size(); ++i)
            drawn[i] = lookOf (static_cast<int> (i));
        repaint();
        return;
    }
    repaintChanged();
}

void MeterBridge::clear() noexcept
{
    meters.fill ({});
    repaintChanged();
}

float MeterBridge::shownDb (int meter) const noexcept
{
    const auto& m = getMeter (meter);
    // A meter without a member reads minus infinity.
    return m.present ? m.levelDb - operatingLevelDb : -std::numeric_limits<float>::infinity();
}

float MeterBridge::holdDb (int meter) const noexcept
{
    const auto& m = getMeter (meter);
    return m.present ? m.holdDb - operatingLevelDb : -std::numeric_limits<float>::infinity();
}

MeterLook MeterBridge::lookOf (int meter) const noexcept
{
    const auto& m = getMeter (meter);
    const int bottom = geometry.wells[static_cast<std::size_t> (meter)].bottom();
    // Below the scale a present meter shows no bar, but keeps its lit well.
    const auto rowOf = [&] (float db) {
        // Below floorDb the row is this well's bottom, so no bar shows.
        return db - operatingLevelDb < bridge::floorDb ? bottom : geometry.rowFor (db - operatingLevelDb);
    };
    MeterLook look;
    look.present = m.present;
    look.own = meter == ownMeter;
    look.duplicate = m.duplicate;
    look.over = m.overLeft > 0;
    look.barTop = m.present ? rowOf (m.levelDb) : bottom;
    look.holdRow = m.present ? rowOf (m.holdDb) : bottom;
    return look;
}

void MeterBridge::repaintChanged() noexcept
{
    // Only what changed: a meter falling by a dB a refresh repaints a few rows, not its column. Neighbours' changes
    // go out as one area when that paints little more than they would apart: every separate area costs the display
    // a round of its own, worth some thousands of pixels.
    constexpr int mergeSlack = 4000;
    juce::Rectangle<int> pending;
    for (std::size_t i = 0; i < drawn.size(); ++i)
    {
        const auto look = lookOf (static_cast<int> (i));
        if (look == drawn[i])
            continue;
        const auto changed = changedMeterArea (geometry, static_cast<int> (i), drawn[i], look);
        // drawn is updated even when the changed area is empty, so the same change is not looked
        // at again.
        drawn[i] = look;
        if (changed.isEmpty())
            continue;
        const auto merged = pending.getUnion (changed);
        const auto area = [] (juce::Rectangle<int> r) { return r.getWidth() * r.getHeight(); };
        // A merge is judged by the pixels the union adds beyond both areas. Two 5x100 columns 5 px
        // apart make a 15x100 union: 1500 - 500 - 500 = 500 extra, inside mergeSlack, so they go
        // out together.
        if (pending.isEmpty() || area (merged) - area (pending) - area (changed) <= mergeSlack)
        {
            pending = merged;
            continue;
        }
        // Too costly to merge: the pending area goes out alone and the new change starts the next
        // group.
        repaint (pending);
        pending = changed;
    }
    if (! pending.isEmpty())
        repaint (pending);
}

void MeterBridge::resized()
{
    geometry = bridge::layOut ({ 0, 0, getWidth(), getHeight() });
    // Dropping the cached image makes the next paint draw the fixed parts for the new size.
    background = {};
    // drawn takes the looks in the new geometry, so later refreshes compare against where the
    // meters now sit.
    for (std::size_t i = 0; i < drawn.size(); ++i)
        drawn[i] = lookOf (static_cast<int> (i));
}

void MeterBridge::paint (juce::Graphics& g)
{
    // The fixed parts are kept at the display's own pixel size, so they stay sharp on a scaled display.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = juce::roundToInt (static_cast<float> (getWidth()) * scale);
    const int height = juce::roundToInt (static_cast<float> (getHeight()) * scale);
    // The cache is redrawn when missing, when the operating level has moved the scale marks, or
    // when the physical size has changed.
    if (background.isNull() || backgroundLevelDb != operatingLevelDb || background.getWidth() != width
        || background.getHeight() != height)
    {
        background = juce::Image (juce::Image::RGB, juce::jmax (1, width), juce::jmax (1, height), false);
        juce::Graphics painter (background);
        // The painter works in component coordinates, scaled up to the image's physical pixels.
        painter.addTransform (juce::AffineTransform::scale (scale));
        paintMeterBridgeBackground (painter, getLocalBounds(), geometry, operatingLevelDb);
        backgroundLevelDb = operatingLevelDb;
    }
    // At a scale of 1 the image is copied pixel for pixel; otherwise it is drawn scaled back into
    // the component's bounds.
    if (width == getWidth() && height == getHeight())
        g.drawImageAt (background, 0, 0);
    else
        g.drawImage (background, getLocalBounds().toFloat());

    // An empty meter is what the fixed parts show.
    for (int m = 0; m < bridge::meterCount; ++m)
    {
        const auto look = lookOf (m);
        // Only present meters and the own one draw over the background, and only where the clip
        // region reaches them.
        if ((look.present || look.own) && g.clipRegionIntersects (meterArea (geometry, m)))
            paintMeter (g, geometry, m, look, operatingLevelDb);
    }
}

} // namespace zemdo::velkor::plugin
