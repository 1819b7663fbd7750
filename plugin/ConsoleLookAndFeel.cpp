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
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (buttonFillColour (backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (shouldDrawButtonAsDown ? brass : panelEdge);
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void ConsoleLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto d = static_cast<float> (juce::jmin (width, height) - 10);
    const auto rx = static_cast<float> (x) + (static_cast<float> (width) - d) / 2.0f;
    const auto ry = static_cast<float> (y) + (static_cast<float> (height) - d) / 2.0f;
    const auto r = d / 2.0f;
    const juce::Point<float> centre { rx + r, ry + r };

    g.setColour (knobShadow);
    g.fillEllipse (rx, ry + 3.0f, d, d);

    g.setGradientFill (juce::ColourGradient (knobFaceLight, rx, ry, control, rx + d, ry + d, false));
    g.fillEllipse (rx, ry, d, d);

    g.setColour (panelEdge);
    g.drawEllipse (rx, ry, d, d, 1.2f);

    juce::Path pointer;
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
    if (widest > room && widest > 0.0f)
        font.setHeight (juce::jmax (10.0f, font.getHeight() * juce::jmax (0.0f, room) / widest));
    return font;
}

void configureRotary (juce::Slider& slider, const juce::String& suffix)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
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
    g.drawText (modelText, juce::Rectangle<float> (30.0f, 24.0f, w - 60.0f, 30.0f), juce::Justification::centredRight,
                false);

    if (w - 30.0f > 30.0f)
        g.fillRect (juce::Rectangle<float> (30.0f, 82.0f, w - 60.0f, 1.0f));

    const auto hh = juce::jmax (0.0f, h - 56.0f);
    const auto t = juce::jmin (72.0f, hh);
    const juce::Rectangle<float> section (28.0f, 28.0f + t, juce::jmax (0.0f, w - 56.0f), hh - t);
    g.setColour (sectionFill);
    g.fillRoundedRectangle (section, 7.0f);
    g.setColour (sectionOutline);
    g.drawRoundedRectangle (section, 7.0f, 1.0f);

    const auto lamp = lampColour (level);
    g.setColour (lamp.withAlpha (static_cast<juce::uint8> (0x59)));
    g.fillEllipse (w - 50.0f, 52.0f, 12.0f, 12.0f);
    g.setColour (lamp);
    g.fillEllipse (w - 48.0f, 54.0f, 8.0f, 8.0f);
}

} // namespace zemdo::velkor::plugin
