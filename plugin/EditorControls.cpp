/*
 * Helpers shared by the editors: window setup with resize limits and a fixed aspect ratio, the fit
 * of a window size to a clamped layout size plus a transform, set-up of the id field, number
 * slider and status label, and two layouts. fitEditor clamps the layout to the constrainer's
 * limits and shrinks and centres it when the window is smaller, but only centres it when larger.
 * layOutColumn shares a height shortfall among rows in proportion to their slack, gap rows first.
 * layOutControlBlock splits an area into three columns and then shrinks each caption's font with
 * fitCaption, which reads the label's bounds and so must run after they are set.
 */
#include "plugin/EditorControls.h"

#include <cmath>

namespace zemdo::velkor::plugin
{

void setUpEditorWindow (juce::AudioProcessorEditor& editor, ConsoleLookAndFeel& lookAndFeel, const juce::String& title,
                        const juce::String& description, int initialWidth, int initialHeight)
{
    editor.setLookAndFeel (&lookAndFeel);
    editor.setOpaque (true);
    editor.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    describe (editor, title, description);
    editor.setResizable (true, true);
    // Limits run from 80 % to 200 % of the initial size in integer steps: 500 × 400 gives 400 ×
    // 320 up to 1000 × 800.
    editor.setResizeLimits (initialWidth * 4 / 5, initialHeight * 4 / 5, initialWidth * 2, initialHeight * 2);
    // The ratio comes from the initial size, so every resize keeps the editor's proportions.
    editor.getConstrainer()->setFixedAspectRatio (static_cast<double> (initialWidth) / initialHeight);
    editor.setSize (initialWidth, initialHeight);
}

EditorFit fitEditor (int windowWidth, int windowHeight, const juce::ComponentBoundsConstrainer& limits)
{
    // A window of no size still gets a transform with an inverse: the framework needs one for every child.
    windowWidth = juce::jmax (1, windowWidth);
    windowHeight = juce::jmax (1, windowHeight);
    EditorFit fit;
    const int width = juce::jlimit (limits.getMinimumWidth(), limits.getMaximumWidth(), windowWidth);
    const int height = juce::jlimit (limits.getMinimumHeight(), limits.getMaximumHeight(), windowHeight);
    fit.layout = { width, height };
    fit.coversWindow = width == windowWidth && height == windowHeight;

    // Scale never exceeds 1: a window of 300 × 240 with minimum 400 × 320 lays out at 400 × 320
    // and scales by 0.75, which fills it exactly with no offset.
    const double scale =
        juce::jmin (1.0, static_cast<double> (windowWidth) / width, static_cast<double> (windowHeight) / height);
    if (scale < 1.0)
        fit.transform = juce::AffineTransform::scale (static_cast<float> (scale))
                            .translated (static_cast<float> ((windowWidth - width * scale) / 2.0),
                                         static_cast<float> ((windowHeight - height * scale) / 2.0));
    else // whole pixels, so that an unscaled editor stays sharp
        fit.transform = juce::AffineTransform::translation (static_cast<float> ((windowWidth - width) / 2),
                                                            static_cast<float> ((windowHeight - height) / 2));
    return fit;
}

void configureConsoleIdEditor (juce::TextEditor& editor, const juce::String& consoleId)
{
    // No notification, so filling in the stored id does not fire the field's own change handling.
    editor.setText (consoleId, juce::dontSendNotification);
    editor.setSelectAllWhenFocused (true);
}

void configureLogicalIdSlider (juce::Slider& slider, int highest, unsigned int current,
                               std::function<void (unsigned int)> onNumberChanged)
{
    slider.setRange (1.0, static_cast<double> (highest), 1.0);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, 24);
    // No notification, so showing the current number does not call onNumberChanged back.
    slider.setValue (static_cast<double> (current), juce::dontSendNotification);
    slider.onValueChange = [&slider, onNumberChanged = std::move (onNumberChanged)] {
        // Negative values are raised to 0 before the unsigned cast, and lround rounds to the
        // nearest whole number, so 3.6 gives 4.
        onNumberChanged (static_cast<unsigned int> (std::lround (juce::jmax (0.0, slider.getValue()))));
    };
}

void configureStatusLabel (juce::Label& label)
{
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (juce::Font (12.0f, juce::Font::plain));
}

void describe (juce::Component& component, const juce::String& title, const juce::String& description)
{
    component.setTitle (title);
    component.setDescription (description);
}

void layOutColumn (juce::Rectangle<int> area, const std::vector<ColumnRow>& rows)
{
    std::vector<int> heights;
    int total = 0;
    for (const auto& row : rows)
    {
        heights.push_back (row.preferred);
        total += row.preferred;
    }

    // Rows of 100, 20 and 100 in an area 200 high leave an excess of 20.
    int excess = total - area.getHeight();
    // Shrinks only the rows of one kind (gap rows have no component), each in proportion to its
    // preferred minus minimum and never below its minimum, then lowers the excess by the amount
    // taken.
    const auto giveWay = [&] (bool gaps) {
        if (excess <= 0)
            return;
        const auto matches = [gaps] (const ColumnRow& row) { return (row.component == nullptr) == gaps; };
        int slack = 0;
        for (const auto& row : rows)
            if (matches (row))
                slack += juce::jmax (0, row.preferred - row.minimum);
        if (slack == 0)
            return;
        const int take = juce::jmin (excess, slack);
        int given = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (matches (rows[i]))
            {
                // With take 5 and slacks of 3 and 4, both shares round down to 2; the loop below
                // takes the missing 1 from the top row.
                const int share = take * juce::jmax (0, rows[i].preferred - rows[i].minimum) / slack;
                heights[i] -= share;
                given += share;
            }
        for (std::size_t i = 0; i < rows.size() && given < take; ++i) // what the division left, from the top
            if (matches (rows[i]) && heights[i] > rows[i].minimum)
            {
                --heights[i];
                ++given;
            }
        excess -= take;
    };
    // Gaps give way first; component rows shrink only for what the gaps could not absorb.
    giveWay (true);
    giveWay (false);

    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        // If the rows still overflow, the last strips are cut to what remains, down to zero
        // height.
        const auto strip = area.removeFromTop (juce::jmin (heights[i], area.getHeight()));
        if (rows[i].component != nullptr)
            rows[i].component->setBounds (strip.reduced (rows[i].inset, 0));
    }
}

void layOutControlBlock (juce::Rectangle<int> area, juce::Label& firstCaption, juce::Component& firstKnob,
                         juce::Label& secondCaption, juce::Component& secondKnob, juce::Label& thirdCaption,
                         juce::Component& box, int knobInset, int boxInset)
{
    auto controls = area.reduced (6, 8);
    auto captions = controls.removeFromTop (24);
    // The first two columns each get a third of the width; the third caption takes whatever
    // remains.
    const int column = controls.getWidth() / 3;
    firstCaption.setBounds (captions.removeFromLeft (column));
    firstKnob.setBounds (controls.removeFromLeft (column).reduced (knobInset, 0));
    const int second = juce::jmin (column, captions.getWidth());
    secondCaption.setBounds (captions.removeFromLeft (second));
    secondKnob.setBounds (controls.removeFromLeft (second).reduced (knobInset, 0));
    thirdCaption.setBounds (captions);
    for (auto* caption : { &firstCaption, &secondCaption, &thirdCaption })
        fitCaption (*caption);

    // A narrow column gives up its margin before the box gives up room for its text.
    const auto boxStrip = controls.removeFromTop (32);
    // A 160-wide strip with a box inset of 40 gets an inset of only 30, leaving the box 100 wide;
    // strips narrower than 100 get no inset at all.
    box.setBounds (boxStrip.reduced (juce::jlimit (0, boxInset, (boxStrip.getWidth() - 100) / 2), 0));
}

void fitCaption (juce::Label& caption)
{
    // The framework squeezes a line to 70 % of its width before it cuts it short with an ellipsis.
    constexpr float squeeze = 0.7f;
    const auto text = caption.getText();
    const auto border = caption.getBorderSize();
    const auto room = static_cast<float> (caption.getWidth() - border.getLeftAndRight());
    const auto height = static_cast<float> (caption.getHeight() - border.getTopAndBottom());

    // For two lines: the longer half when split at the space nearest the middle.
    auto longerHalf = text;
    // Searches outward from the middle, checking the earlier position first: in "Output Trim" the
    // space at 6 splits the text into "Output" and "Trim", and "Output" is the longer half.
    const int middle = text.length() / 2;
    for (int offset = 0; offset <= middle; ++offset)
    {
        const int before = middle - offset;
        const int after = middle + offset;
        const int at = text[before] == ' ' ? before : (after < text.length() && text[after] == ' ' ? after : -1);
        // A space at position 0 gives no split, so the whole text stays the longer half.
        if (at > 0)
        {
            const auto left = text.substring (0, at);
            const auto right = text.substring (at + 1);
            longerHalf = left.length() >= right.length() ? left : right;
            break;
        }
    }

    auto font = juce::Font (12.0f, juce::Font::plain).withTypefaceStyle ("Bold");
    // Takes the first size, in half-point steps from 12, at which the text fits on one line or on
    // two lines; if none fits, the font stays at 9.
    for (float size = 12.0f; size >= 9.0f; size -= 0.5f)
    {
        font.setHeight (size);
        if (font.getStringWidthFloat (text) * squeeze <= room)
            break;
        if (2.0f * font.getHeight() <= height && font.getStringWidthFloat (longerHalf) * squeeze <= room)
            break;
    }
    caption.setFont (font);
}

} // namespace zemdo::velkor::plugin
