/*
 * Draws the console style: a look-and-feel that recolours the standard controls and draws text
 * buttons, knobs and shrinking combo-box text, plus free functions that paint the editor chrome
 * and the console page. The page is painted in two layers: paintMeterBridgeBackground paints the
 * fixed scale, captions, numbers and empty wells once, and paintMeter then paints each meter over
 * its own well. changedMeterArea compares a meter's previous MeterLook with its new one, so a
 * repaint can be limited to the pixels that changed. All rows come from bridge::Geometry::rowFor,
 * taken as dB relative to the operating level, where a higher dB value gives a smaller row.
 */
#include "plugin/ConsoleLookAndFeel.h"

#include <cmath>

namespace zemdo::velkor::plugin
{

namespace
{
    // The palette.
    const juce::Colour panel { 0xff282a25 };
    const juce::Colour panelEdge { 0xff56594c };
    const juce::Colour brass { 0xffd5a648 };
    const juce::Colour ink { 0xffe9e6d6 };
    const juce::Colour control { 0xff181917 };

    // Fixed colours of the style without a palette name.
    const juce::Colour buttonFill { 0xff414339 };
    const juce::Colour knobFaceLight { 0xff4e5046 };
    const juce::Colour knobShadow = juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x73));
    const juce::Colour editorBackground { 0xff111210 };
    const juce::Colour sectionFill { 0xff1b1d19 };
    const juce::Colour sectionOutline { 0xff535649 };
    const juce::Colour lampOverload { 0xffd84930 };
    const juce::Colour lampSignal { 0xff6fc45f };
    const juce::Colour lampIdle { 0xff323d2d };

    // The console page's own.
    const juce::Colour pageButtonOn { 0xff6a5428 }; // the page button while the page is shown: dark brass
    const juce::Colour presentWell { 0xff2a2c26 };  // a meter with a member, silent or not
    const juce::Colour overIdle { 0xff3a2722 };     // a member's over lamp, unlit
    const juce::Colour scaleText = ink.withAlpha (static_cast<juce::uint8> (0xb0));

    juce::Font bridgeFont (float height)
    {
        return juce::Font (height, juce::Font::plain);
    }

    // paintMeter and changedMeterArea both use this height, so the rows repainted for a moved hold
    // are exactly the rows it was drawn in.
    constexpr int holdHeight = 2; // rows of the peak hold's line

    // Positive values get an explicit plus sign: 6 gives "+6", 0 gives "0" and -12 gives "-12".
    juce::String scaleLabel (int db)
    {
        return db > 0 ? "+" + juce::String (db) : juce::String (db);
    }
} // namespace

ConsoleLookAndFeel::ConsoleLookAndFeel()
{
    setColour (juce::Label::textColourId, ink);
    setColour (juce::TextEditor::backgroundColourId, control);
    setColour (juce::TextEditor::textColourId, ink);
    setColour (juce::TextEditor::outlineColourId, panelEdge);
    setColour (juce::TextEditor::focusedOutlineColourId, brass);
    setColour (juce::ComboBox::backgroundColourId, control);
    setColour (juce::ComboBox::textColourId, ink);
    setColour (juce::ComboBox::outlineColourId, panelEdge);
    setColour (juce::ComboBox::arrowColourId, brass);
    setColour (juce::TextButton::buttonColourId, buttonFill);
    setColour (juce::TextButton::textColourOffId, ink);
}

ConsoleLookAndFeel::~ConsoleLookAndFeel() = default;

// Brightening comes first and darkening second, so a button that is both hovered and pressed gets
// both changes.
juce::Colour buttonFillColour (juce::Colour base, bool highlighted, bool down)
{
    auto colour = base;
    if (highlighted)
        colour = colour.brighter (0.08f);
    if (down)
        colour = colour.darker (0.12f);
    return colour;
}

void ConsoleLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                               const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                               bool shouldDrawButtonAsDown)
{
    // Inset by half a pixel so the 1-pixel outline falls on pixel centres inside the button's
    // bounds.
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (buttonFillColour (backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (shouldDrawButtonAsDown ? brass : panelEdge);
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void ConsoleLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // The diameter is the smaller side less a 10-pixel margin, centred in the other direction: an
    // 80 x 100 area gives d = 70, rx = x + 5 and ry = y + 15.
    const auto d = static_cast<float> (juce::jmin (width, height) - 10);
    const auto rx = static_cast<float> (x) + (static_cast<float> (width) - d) / 2.0f;
    const auto ry = static_cast<float> (y) + (static_cast<float> (height) - d) / 2.0f;
    const auto r = d / 2.0f;
    const juce::Point<float> centre { rx + r, ry + r };

    g.setColour (knobShadow);
    // The shadow is the same circle 3 pixels lower; the face painted next covers all of it except
    // a crescent at the bottom.
    g.fillEllipse (rx, ry + 3.0f, d, d);

    g.setGradientFill (juce::ColourGradient (knobFaceLight, rx, ry, control, rx + d, ry + d, false));
    g.fillEllipse (rx, ry, d, d);

    g.setColour (panelEdge);
    g.drawEllipse (rx, ry, d, d, 1.2f);

    juce::Path pointer;
    // The pointer is built pointing up from the origin, from -0.72 r to -0.24 r, so a rotation
    // about the origin followed by a move to the centre swings it around the knob.
    pointer.addRoundedRectangle (-1.6f, -0.72f * r, 3.2f, 0.48f * r, 1.4f);
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    g.setColour (brass);
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre));
}

juce::Font ConsoleLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    auto font = LookAndFeel_V4::getComboBoxFont (box);
    // The text gets the box less the arrow zone and the label's own border (see positionComboBoxText).
    const auto room = static_cast<float> (box.getWidth() - 30 - 10);
    float widest = 0.0f;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, font.getStringWidthFloat (box.getItemText (i)));
    // The font shrinks in proportion to the overflow, with a floor of 10 pixels: at height 15 with
    // a widest item of 90 in a 60-pixel room, 15 * 60 / 90 gives 10. The widest > 0 test rules out
    // a division by zero when an empty box has a negative room.
    if (widest > room && widest > 0.0f)
        font.setHeight (juce::jmax (10.0f, font.getHeight() * juce::jmax (0.0f, room) / widest));
    return font;
}

void configurePageButton (juce::TextButton& button)
{
    button.setButtonText ("CONSOLE");
    // The toggle state selects the on colours set below, so the button stays lit while it is on.
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonOnColourId, pageButtonOn);
    button.setColour (juce::TextButton::textColourOnId, ink);
}

void paintMeterBridgeBackground (juce::Graphics& g, juce::Rectangle<int> bounds, const bridge::Geometry& geometry,
                                 float operatingLevelDb)
{
    g.setColour (sectionFill);
    g.fillRect (bounds);

    const auto& wells = geometry.wells;
    // Channel meters come first in the wells; channelMeters is the index of the first group well
    // and mainMeter the index of the main well.
    const auto& firstGroup = wells[bridge::channelMeters];
    const auto& mainWell = wells[bridge::mainMeter];
    g.setColour (ink);
    g.setFont (juce::Font (11.0f).withTypefaceStyle ("Bold"));
    const auto captions = toRectangle (geometry.captions);
    g.drawText ("CHANNELS", captions.withLeft (wells[0].x), juce::Justification::centredLeft, false);
    g.drawText ("GROUPS", captions.withLeft (firstGroup.x), juce::Justification::centredLeft, false);
    g.drawText ("MAIN", captions.withRight (mainWell.right()), juce::Justification::centredRight, false);

    // The marks across the bridge show between the wells, which are drawn over them.
    const int left = wells[0].x;
    const int right = mainWell.right();
    // Example: an operating level of -18 puts the full-scale mark at rowFor(18), 18 dB above the
    // operating mark.
    const int operatingRow = geometry.rowFor (0.0f);
    const int fullScaleRow = geometry.rowFor (-operatingLevelDb);
    g.setColour (brass.withAlpha (static_cast<juce::uint8> (0x80)));
    g.fillRect (left, operatingRow, right - left, 1);
    g.setColour (lampOverload);
    g.fillRect (left, fullScaleRow, right - left, 1);

    // Every 6 dB where there is room for it, else every 12; the full-scale mark takes the place of a label near it.
    const auto scale = toRectangle (geometry.scale);
    // A 6 dB step is used only if 6 dB spans at least 13 rows, which leaves room for a 12-pixel
    // label; otherwise the step is 12 dB.
    const int step = geometry.rowFor (0.0f) - geometry.rowFor (6.0f) >= 13 ? 6 : 12;
    g.setFont (bridgeFont (10.0f));
    for (int db = static_cast<int> (bridge::floorDb); db <= static_cast<int> (bridge::topDb); db += step)
    {
        const int row = geometry.rowFor (static_cast<float> (db));
        g.setColour (panelEdge);
        g.fillRect (scale.getRight() - 5, row, 4, 1);
        // A label within 11 rows of the full-scale mark would collide with the "0 dBFS" text, so
        // it is dropped. Its tick is still drawn.
        if (std::abs (row - fullScaleRow) < 11)
            continue;
        g.setColour (db == 0 ? brass : scaleText);
        g.drawText (scaleLabel (db), juce::Rectangle<int> (scale.getX(), row - 6, scale.getWidth() - 7, 12),
                    juce::Justification::centredRight, false);
    }
    // The red full-scale tick is drawn after the loop, so it covers any grey tick on the same row.
    g.setColour (lampOverload);
    g.fillRect (scale.getRight() - 5, fullScaleRow, 4, 1);
    g.setFont (bridgeFont (9.0f));
    g.drawText ("0 dBFS", juce::Rectangle<int> (scale.getX() - 4, fullScaleRow - 6, scale.getWidth() - 3, 12),
                juce::Justification::centredRight, false);

    // Strip numbers under every eighth meter, below the markers' row.
    g.setColour (scaleText);
    g.setFont (bridgeFont (10.0f));
    const auto numberRow = toRectangle (geometry.numbers).withTrimmedTop (3);
    // Centres a 20-pixel-wide number box under the given meter index.
    const auto label = [&] (int meter, int number) {
        const auto centre = wells[static_cast<std::size_t> (meter)].centreX();
        g.drawText (juce::String (number),
                    juce::Rectangle<int> (centre - 10, numberRow.getY(), 20, numberRow.getHeight()),
                    juce::Justification::centred, false);
    };
    // Strip numbers start at 1, while meter indices start at 0, hence the number - 1; the group
    // numbers are offset by channelMeters.
    for (int number : { 1, 8, 16, 24, 32, 40, 48, 56, 64 })
        label (number - 1, number);
    for (int number : { 1, 8, 16, 24, 32 })
        label (bridge::channelMeters + number - 1, number);

    // The wells are filled last, so they cover the lines across the bridge, which stay visible
    // only in the gaps between wells.
    g.setColour (control);
    for (const auto& well : wells)
        g.fillRect (toRectangle (well));
}

juce::Rectangle<int> meterArea (const bridge::Geometry& geometry, int meter)
{
    const auto m = static_cast<std::size_t> (meter);
    // The area reaches 3 rows below numbers.y, which takes in the 3-row marker that paintMeter
    // draws there.
    return toRectangle (geometry.overs[m])
        .getUnion (toRectangle (geometry.wells[m]))
        .withBottom (geometry.numbers.y + 3);
}

juce::Rectangle<int> changedMeterArea (const bridge::Geometry& geometry, int meter, const MeterLook& before,
                                       const MeterLook& after)
{
    // Each of these flags changes colours across the whole meter (the well fill, the over lamp and
    // the marker), so the whole area is returned.
    if (before.present != after.present || before.own != after.own || before.duplicate != after.duplicate)
        return meterArea (geometry, meter);
    const auto m = static_cast<std::size_t> (meter);
    const auto well = toRectangle (geometry.wells[m]);
    juce::Rectangle<int> changed;
    // Both ends are clamped to the well, and empty ranges are skipped. Example: a bar top moving
    // from row 120 to row 100 adds rows 100 to 120.
    const auto rows = [&] (int from, int to) {
        from = juce::jlimit (well.getY(), well.getBottom(), from);
        to = juce::jlimit (well.getY(), well.getBottom(), to);
        if (to > from)
            changed = changed.getUnion (well.withTop (from).withBottom (to));
    };
    if (before.barTop != after.barTop)
        rows (juce::jmin (before.barTop, after.barTop), juce::jmax (before.barTop, after.barTop));
    if (before.holdRow != after.holdRow)
    {
        // Both the old and the new hold rows are added, so the old line is erased and the new one
        // drawn.
        rows (before.holdRow, before.holdRow + holdHeight);
        rows (after.holdRow, after.holdRow + holdHeight);
    }
    if (before.over != after.over)
        changed = changed.getUnion (toRectangle (geometry.overs[m]));
    // An unchanged look returns an empty rectangle, which needs no repaint.
    return changed;
}

void paintMeter (juce::Graphics& g, const bridge::Geometry& geometry, int meter, const MeterLook& look,
                 float operatingLevelDb)
{
    const auto m = static_cast<std::size_t> (meter);
    const auto well = toRectangle (geometry.wells[m]);
    // Every pixel once: the well above the bar, then the bar (a dozen times a second, for every meter that moves).
    const int barTop = look.present ? juce::jlimit (well.getY(), well.getBottom(), look.barTop) : well.getBottom();
    g.setColour (look.present ? presentWell : control);
    g.fillRect (well.withBottom (barTop));

    if (barTop < well.getBottom())
    {
        // Green up to the operating level, brass up to full scale, red past it.
        const int operatingRow = geometry.rowFor (0.0f);
        const int fullScaleRow = geometry.rowFor (-operatingLevelDb);
        // Each segment is clipped at barTop, so only the lit part of the band is painted, and an
        // empty band is skipped.
        const auto segment = [&] (int from, int to, juce::Colour colour) {
            from = juce::jmax (from, barTop);
            if (to > from)
            {
                g.setColour (colour);
                g.fillRect (well.getX(), from, well.getWidth(), to - from);
            }
        };
        // Example: a well spanning rows 10 to 200 with the operating row at 120, full scale at 60
        // and barTop at 90 gives green for rows 120 to 200 and brass for rows 90 to 120; the red
        // band is empty because it is clipped to start at row 90.
        segment (operatingRow, well.getBottom(), lampSignal);
        segment (fullScaleRow, juce::jmin (operatingRow, well.getBottom()), brass);
        segment (well.getY(), juce::jmin (fullScaleRow, well.getBottom()), lampOverload);
    }
    // The hold's height is cut at the well's bottom, so the line never spills into the over or
    // marker rows.
    if (look.present && look.holdRow < well.getBottom())
    {
        g.setColour (ink);
        g.fillRect (well.getX(), look.holdRow, well.getWidth(),
                    juce::jmin (holdHeight, well.getBottom() - look.holdRow));
    }
    // The outline is drawn after the bar and the hold, so it stays on top of them.
    if (look.own)
    {
        g.setColour (brass);
        g.drawRect (well);
    }

    // With no member, the over lamp takes the section colour and blends into the background; with
    // a member it is red when over and a dim red otherwise.
    g.setColour (! look.present ? sectionFill : (look.over ? lampOverload : overIdle));
    g.fillRect (toRectangle (geometry.overs[m]));

    const auto marker = juce::Rectangle<int> (well.getX(), geometry.numbers.y, well.getWidth(), 3);
    // The own member's brass marker takes precedence over the red duplicate marker.
    g.setColour (look.own ? brass : (look.present && look.duplicate ? lampOverload : sectionFill));
    g.fillRect (marker);
}

void configureRotary (juce::Slider& slider, const juce::String& suffix)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The false makes the value box editable, not read-only.
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 78, 22);
    slider.setTextValueSuffix (suffix);
}

void configureCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font (12.0f, juce::Font::plain).withTypefaceStyle ("Bold"));
}

juce::Colour lampColour (float level)
{
    // Example: 1.2 gives the overload colour, 0.5 the signal colour and 0.005 the idle colour.
    if (level > 1.0f)
        return lampOverload;
    if (level > 0.01f)
        return lampSignal;
    return lampIdle; // also NaN, which compares false
}

void fillSpareArea (juce::Graphics& g)
{
    g.fillAll (panel);
}

void paintEditorChrome (juce::Graphics& g, int width, int height, const juce::String& modelText, float level)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    g.fillAll (editorBackground);

    // The panel is inset 12 pixels on each side; jmax keeps its size from going negative in a tiny
    // window.
    const juce::Rectangle<float> panelArea (12.0f, 12.0f, juce::jmax (0.0f, w - 24.0f), juce::jmax (0.0f, h - 24.0f));
    g.setColour (panel);
    g.fillRoundedRectangle (panelArea, 10.0f);
    g.setColour (panelEdge);
    g.drawRoundedRectangle (panelArea, 10.0f, 1.0f);

    g.setColour (brass);
    g.setFont (juce::Font (25.0f).withTypefaceStyle ("Bold"));
    g.drawText ("VELKOR", juce::Rectangle<float> (30.0f, 23.0f, w - 60.0f, 32.0f), juce::Justification::centredLeft,
                false);

    g.setColour (ink.withAlpha (static_cast<juce::uint8> (0xc7)));
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText ("Distributed Console System", juce::Rectangle<float> (31.0f, 54.0f, w - 62.0f, 21.0f),
                juce::Justification::centredLeft, false);

    const auto modelColour = brass.withAlpha (static_cast<juce::uint8> (0xe6));
    g.setColour (modelColour);
    g.setFont (juce::Font (13.0f).withTypefaceStyle ("Bold"));
    // The model text shares the title's row, right-aligned against the left-aligned title.
    g.drawText (modelText, juce::Rectangle<float> (30.0f, 24.0f, w - 60.0f, 30.0f), juce::Justification::centredRight,
                false);

    // The rule is w - 60 pixels wide, so it is drawn only when that width is positive.
    if (w - 30.0f > 30.0f)
        g.fillRect (juce::Rectangle<float> (30.0f, 82.0f, w - 60.0f, 1.0f));

    // The section starts below a header band of up to 72 pixels inside 28-pixel margins. For
    // example, h = 400 gives hh = 344, t = 72, and a section at y = 100 with height 272; h = 100
    // gives a section of height 0.
    const auto hh = juce::jmax (0.0f, h - 56.0f);
    const auto t = juce::jmin (72.0f, hh);
    const juce::Rectangle<float> section (28.0f, 28.0f + t, juce::jmax (0.0f, w - 56.0f), hh - t);
    g.setColour (sectionFill);
    g.fillRoundedRectangle (section, 7.0f);
    g.setColour (sectionOutline);
    g.drawRoundedRectangle (section, 7.0f, 1.0f);

    // The lamp is a translucent halo with a solid lamp 2 pixels smaller inside it; the halo's
    // position comes from lampArea, so the same rectangle can be repainted on its own.
    const auto lamp = lampColour (level);
    const auto halo = lampArea (width);
    g.setColour (lamp.withAlpha (static_cast<juce::uint8> (0x59)));
    g.fillEllipse (halo);
    g.setColour (lamp);
    g.fillEllipse (halo.reduced (2.0f));
}

juce::Rectangle<float> lampArea (int width)
{
    // A 12-pixel square 50 pixels in from the right edge and 52 pixels down.
    return { static_cast<float> (width) - 50.0f, 52.0f, 12.0f, 12.0f };
}

} // namespace zemdo::velkor::plugin
