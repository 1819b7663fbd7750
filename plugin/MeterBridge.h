#pragma once

#include "plugin/ConsoleLookAndFeel.h"
#include "plugin/MeterBridgeGeometry.h"
#include "registry/RegistryTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace zemdo::velkor::plugin
{

/** The console page: a meter for every position of a console (channels 1-64, group buses 1-32, the main bus), each
    showing the output peak its member last published, in dB relative to the operating level chosen in the editor.
    Peak meter ballistics by refresh: a bar rises at once and falls 1 dB a refresh (12 dB a second at the editors'
    twelve refreshes); the peak hold and the over lamp stay two seconds. A position without a member is empty; a
    member that leaves the console leaves its meter at once.

    Message thread only. A refresh allocates nothing and repaints only the meters that look different; the fixed
    parts are drawn once per size and operating level. */
class MeterBridge final : public juce::Component
{
public:
    static constexpr float fallDbPerRefresh = 1.0f;
    static constexpr int holdRefreshes = 24;

    struct Meter
    {
        bool present = false;
        bool duplicate = false;   // more than one member claims this position: it shows the loudest
        float levelDb = silentDb; // dBFS, as the bar shows it
        float holdDb = silentDb;
        int holdLeft = 0; // refreshes the hold stays where it is
        int overLeft = 0; // refreshes the over lamp stays lit
    };

    MeterBridge();

    /** One refresh from the members of the console as the table holds them now. ownMeter is where the editor's own
        instance sits (-1: nowhere on the bridge). */
    void update (const ConsoleMembers& members, float operatingLevelDb, int ownMeter) noexcept;

    /** Forgets every level and hold: the page starts afresh when it is shown again. */
    void clear() noexcept;

    const Meter& getMeter (int meter) const noexcept { return meters[static_cast<std::size_t> (meter)]; }
    /** What a meter shows, in dB relative to the operating level; below bridge::floorDb when it shows nothing. */
    float shownDb (int meter) const noexcept;
    float holdDb (int meter) const noexcept;
    int getOwnMeter() const noexcept { return ownMeter; }
    const bridge::Geometry& getGeometry() const noexcept { return geometry; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    static constexpr float silentDb = -200.0f;

    MeterLook lookOf (int meter) const noexcept;
    /** Repaints the meters whose look changed since they were last drawn. */
    void repaintChanged() noexcept;

    std::array<Meter, bridge::meterCount> meters {};
    std::array<MeterLook, bridge::meterCount> drawn {}; // as last asked to be painted
    bridge::Geometry geometry;
    float operatingLevelDb = -18.0f;
    int ownMeter = -1;
    juce::Image background; // the fixed parts, for this size and operating level
    float backgroundLevelDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterBridge)
};

} // namespace zemdo::velkor::plugin
