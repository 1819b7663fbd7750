// SPDX-License-Identifier: GPL-3.0-or-later
// The console style's arithmetic: button fills and the status lamp.

#include "plugin/ConsoleLookAndFeel.h"

#include <gtest/gtest.h>

#include <limits>

namespace zemdo::velkor::plugin
{
namespace
{

    // buttonFillColour takes the base fill, then whether the mouse is over the button and whether
    // it is pressed; with neither flag the base comes back unchanged, so the resting colour is
    // exactly the configured fill.
    TEST (ConsoleLookAndFeel, ButtonFillBrightensUnderTheMouseThenDarkensWhenPressed)
    {
        const juce::Colour fill (0xff414339);
        EXPECT_EQ (buttonFillColour (fill, false, false).getARGB(), 0xff414339u);
        EXPECT_EQ (buttonFillColour (fill, true, false).getARGB(), 0xff4f5047u);
        EXPECT_EQ (buttonFillColour (fill, false, true).getARGB(), 0xff3a3b32u);
        // Pressed under the mouse sits between plain and hover on every channel: darker than
        // hover, yet not below the base.
        EXPECT_EQ (buttonFillColour (fill, true, true).getARGB(), 0xff46473fu);
    }

    TEST (ConsoleLookAndFeel, LampThresholds)
    {
        const juce::Colour overload (0xffd84930), signal (0xff6fc45f), idle (0xff323d2d);
        // Both thresholds are exclusive: 0.01 itself stays idle and 1.0 itself still shows signal,
        // so the lamp lights only strictly above 0.01 and overloads only strictly above 1.0.
        // Negative levels and NaN fall to idle, infinity to overload.
        const std::pair<float, juce::Colour> table[] = {
            { 0.0f, idle },
            { 0.01f, idle },
            { 0.0101f, signal },
            { 0.5f, signal },
            { 1.0f, signal },
            { 1.0001f, overload },
            { 64.0f, overload },
            { -1.0f, idle },
            { std::numeric_limits<float>::quiet_NaN(), idle },
            { std::numeric_limits<float>::infinity(), overload },
        };
        for (const auto& [level, colour] : table)
            EXPECT_EQ (lampColour (level), colour) << level;
    }

    TEST (ConsoleLookAndFeel, RecoloursTheStandardControls)
    {
        // A fresh instance already answers with the console colours, before any component uses it.
        ConsoleLookAndFeel lf;
        EXPECT_EQ (lf.findColour (juce::Label::textColourId), juce::Colour (0xffe9e6d6));
        EXPECT_EQ (lf.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xffd5a648));
        EXPECT_EQ (lf.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff181917));
        EXPECT_EQ (lf.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff414339));
    }

    TEST (ConsoleLookAndFeel, ControlSetUp)
    {
        juce::Slider knob;
        // A single call sets the drag style, a typeable text box below the knob and the given
        // value suffix.
        configureRotary (knob, " dB");
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.isTextBoxEditable());
        EXPECT_EQ (knob.getTextBoxWidth(), 78);
        EXPECT_EQ (knob.getTextBoxHeight(), 22);
        EXPECT_EQ (knob.getTextValueSuffix(), " dB");

        juce::Label caption;
        configureCaption (caption, "CHANNEL DNA");
        EXPECT_EQ (caption.getText(), "CHANNEL DNA");
        EXPECT_EQ (caption.getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (caption.getFont().getHeight(), 12.0f);
        EXPECT_EQ (caption.getFont().getTypefaceStyle(), "Bold");
    }

} // namespace
} // namespace zemdo::velkor::plugin
