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

    /** The framework's combo-box font, made smaller (down to 10 pixels) when the longest item would not fit the
        box: at the smallest editor sizes "-18 dBFS" stays readable instead of turning into "-...". */
    juce::Font getComboBoxFont (juce::ComboBox&) override;
};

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

/** Everything an editor paints behind its controls: background, panel, title block with the model text,
    rule, control section and status lamp. Scales only through width and height. */
void paintEditorChrome (juce::Graphics& g, int width, int height, const juce::String& modelText, float level);

} // namespace zemdo::velkor::plugin
