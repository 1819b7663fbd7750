#pragma once

#include "plugin/ConsoleLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace zemdo::velkor::plugin
{

/** The window both editors share: the console look and feel, opaque, a keyboard focus container, resizable with
    a corner resizer between 80 % and 200 % of the initial size at a fixed aspect ratio, at the initial size. */
void setUpEditorWindow (juce::AudioProcessorEditor& editor, ConsoleLookAndFeel& lookAndFeel, const juce::String& title,
                        const juce::String& description, int initialWidth, int initialHeight);

/** Where an editor draws in a window whose size the host chose. LV2 hosts cannot be told an editor's limits or
    shape, and a VST3 host may ignore them, so the window can have any size: within the limits the editor lays
    out at the window's own size, whatever its shape; beyond the maximum it keeps the maximum, centred; below the
    minimum it lays out at the minimum (as close to the window's shape as the limits allow) and is scaled down to
    fit, centred. What it leaves of the window is spare area. */
struct EditorFit
{
    juce::Rectangle<int> layout;     // the area the editor lays out and paints in, at the origin
    juce::AffineTransform transform; // from that area to the window
    bool coversWindow = true;        // no spare area, no transform
};

/** The fit for a window of the given size under the editor's size limits (its aspect ratio plays no part). */
EditorFit fitEditor (int windowWidth, int windowHeight, const juce::ComponentBoundsConstrainer& limits);

/** The console id field: shows the processor's id, selects all on focus. The editor decides when to commit. */
void configureConsoleIdEditor (juce::TextEditor& editor, const juce::String& consoleId);

/** The logical-number slider 1..highest: linear, editable 48 x 24 box on the right, starts at the current
    number without notifying, and hands every change on rounded to the nearest integer. */
void configureLogicalIdSlider (juce::Slider& slider, int highest, unsigned int current,
                               std::function<void (unsigned int)> onNumberChanged);

/** The status line: centred left in a plain 12-pixel font, empty until the first refresh. */
void configureStatusLabel (juce::Label& label);

/** Sets a component's accessibility title and description. */
void describe (juce::Component& component, const juce::String& title, const juce::String& description);

/** One row of a column laid out top to bottom: a component (or a gap, without one) with the height it takes
    when there is room, the least it may be squeezed to, and a horizontal inset. */
struct ColumnRow
{
    juce::Component* component;
    int preferred;
    int minimum;
    int inset = 0;
};

/** Stacks the rows from the top of the area at their preferred heights. When they do not fit, the gaps give way
    first, then every component in proportion to what it can give, never below its minimum: at the smallest
    editor sizes every control keeps a usable height and nothing overlaps. */
void layOutColumn (juce::Rectangle<int> area, const std::vector<ColumnRow>& rows);

/** The control block of both editors: a caption row over three columns, two rotaries (shrunk by knobInset at
    their sides) and a combo box 32 pixels high at the top of the third (shrunk by boxInset, less when narrow). */
void layOutControlBlock (juce::Rectangle<int> area, juce::Label& firstCaption, juce::Component& firstKnob,
                         juce::Label& secondCaption, juce::Component& secondKnob, juce::Label& thirdCaption,
                         juce::Component& box, int knobInset, int boxInset);

/** Keeps a caption whole in the width it was given: the 12-pixel caption font while the text fits (the
    framework squeezes it to 70 % before it cuts), else smaller down to 9 pixels, on two lines if need be. */
void fitCaption (juce::Label& caption);

} // namespace zemdo::velkor::plugin
