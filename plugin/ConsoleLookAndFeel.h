#pragma once

#include "plugin/MeterBridgeGeometry.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zemdo::velkor::plugin
{

/** The console style both editors share: dark warm-grey panel, brass accents, off-white text. Recolours the
    standard controls and draws text buttons and rotary knobs in that style; everything else is LookAndFeel_V4. */
class ConsoleLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ConsoleLookAndFeel();
    ~ConsoleLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The framework's combo-box font, made smaller (down to 10 pixels) when the longest item would not fit the
        box: at the smallest editor sizes "-18 dBFS" stays readable instead of turning into "-...". */
    juce::Font getComboBoxFont (juce::ComboBox&) override;
};

/** A box of the meter bridge's geometry as the framework's rectangle. */
inline juce::Rectangle<int> toRectangle (bridge::Box box)
{
    return { box.x, box.y, box.width, box.height };
}

/** The small header button that switches an editor between its controls and the console page: a toggle in the
    console style, lit while the page is shown. */
void configurePageButton (juce::TextButton& button);

/** How one meter of the console page is drawn now. Rows are in the bridge's coordinates. */
struct MeterLook
{
    bool present = false;   // a member of this console shows here
    bool own = false;       // the editor's own instance
    bool duplicate = false; // more than one member claims this number
    bool over = false;      // it reached full scale lately
    int barTop = 0;         // the row the bar reaches up to (the well's bottom: no bar)
    int holdRow = 0;        // the row of the peak hold (the well's bottom: none)

    bool operator== (const MeterLook&) const = default;
};

/** The console page's fixed parts in the bounds the bridge takes: the control-section fill, the section captions,
    the dB scale relative to the operating level with its 0 and full-scale marks across the bridge, the strip
    numbers and the empty wells. */
void paintMeterBridgeBackground (juce::Graphics& g, juce::Rectangle<int> bounds, const bridge::Geometry& geometry,
                                 float operatingLevelDb);

/** One meter over its part of the background: its well, the bar (green up to the operating level, brass up to full
    scale, red beyond), the peak hold, the over lamp, the own member's outline and the marker below (brass for the
    own member, red for a number claimed twice). */
void paintMeter (juce::Graphics& g, const bridge::Geometry& geometry, int meter, const MeterLook& look,
                 float operatingLevelDb);

/** The area paintMeter draws in. */
juce::Rectangle<int> meterArea (const bridge::Geometry& geometry, int meter);

/** The part of a meter's area that looks different after a change of its look: the rows a bar or hold moved over,
    the over lamp, or the whole area when the member came, went or changed its marks. Empty when nothing changed. */
juce::Rectangle<int> changedMeterArea (const bridge::Geometry& geometry, int meter, const MeterLook& before,
                                       const MeterLook& after);

/** Rotary drag in both directions, an editable 78 x 22 value box below the knob, and the unit suffix. */
void configureRotary (juce::Slider& slider, const juce::String& suffix);

/** A centred caption in a bold 12-pixel font of the default typeface. */
void configureCaption (juce::Label& label, const juce::String& text);

/** The fill of a text button: brightened by 0.08 under the mouse, then darkened by 0.12 when pressed. */
juce::Colour buttonFillColour (juce::Colour base, bool highlighted, bool down);

/** The status lamp: overload above 1.0, signal above 0.01, idle otherwise (also for NaN). */
juce::Colour lampColour (float level);

/** Fills the whole clip region in the panel colour: the part of a window an editor leaves unused. */
void fillSpareArea (juce::Graphics& g);

/** Where the chrome draws the status lamp (its halo) in an editor of this width. */
juce::Rectangle<float> lampArea (int width);

/** Everything an editor paints behind its controls: background, panel, title block with the model text,
    rule, control section and status lamp. Scales only through width and height. */
void paintEditorChrome (juce::Graphics& g, int width, int height, const juce::String& modelText, float level);

} // namespace zemdo::velkor::plugin
