#pragma once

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
};

/** Rotary drag in both directions, an editable 78 x 22 value box below the knob, and the unit suffix. */
void configureRotary (juce::Slider& slider, const juce::String& suffix);

/** A centred caption in a bold 12-pixel font of the default typeface. */
void configureCaption (juce::Label& label, const juce::String& text);

/** The fill of a text button: brightened by 0.08 under the mouse, then darkened by 0.12 when pressed. */
juce::Colour buttonFillColour (juce::Colour base, bool highlighted, bool down);

/** The status lamp: overload above 1.0, signal above 0.01, idle otherwise (also for NaN). */
juce::Colour lampColour (float level);

/** Everything an editor paints behind its controls: background, panel, title block with the model text,
    rule, control section and status lamp. Scales only through width and height. */
void paintEditorChrome (juce::Graphics& g, int width, int height, const juce::String& modelText, float level);

/** Hands the typed console id to the processor and shows back the id it kept (trimmed, cut, never empty). */
template <typename Processor>
void commitConsoleId (juce::TextEditor& field, Processor& processor)
{
    processor.setConsoleId (field.getText());
    field.setText (processor.getConsoleId(), juce::dontSendNotification);
}

/** The console id field: shows the processor's id, selects all on focus, commits on Return and focus loss. */
void configureConsoleIdEditor (juce::TextEditor& editor, const juce::String& consoleId, std::function<void()> commit);

/** The logical-number slider 1..highest: linear, editable 48 x 24 box on the right, starts at the current
    number without notifying, and hands every change on rounded to the nearest integer. */
void configureLogicalIdSlider (juce::Slider& slider, int highest, unsigned int current,
                               std::function<void (unsigned int)> onNumberChanged);

/** The status line: centred left in a plain 12-pixel font, empty until the first refresh. */
void configureStatusLabel (juce::Label& label);

/** The window both editors share: the console look and feel, opaque, a keyboard focus container, resizable with
    a corner resizer between 80 % and 200 % of the initial size at a fixed aspect ratio, at the initial size. */
void setUpEditorWindow (juce::AudioProcessorEditor& editor, ConsoleLookAndFeel& lookAndFeel, const juce::String& title,
                        const juce::String& description, int initialWidth, int initialHeight);

/** The control block of both editors: a caption row over three columns, two rotaries (shrunk by knobInset at
    their sides) and a combo box 32 pixels high at the top of the third (shrunk by boxInset). */
void layOutControlBlock (juce::Rectangle<int> area, juce::Component& firstCaption, juce::Component& firstKnob,
                         juce::Component& secondCaption, juce::Component& secondKnob, juce::Component& thirdCaption,
                         juce::Component& box, int knobInset, int boxInset);

/** Sets a component's accessibility title and description. */
void describe (juce::Component& component, const juce::String& title, const juce::String& description);

} // namespace zemdo::velkor::plugin
