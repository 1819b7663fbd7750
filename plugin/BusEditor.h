#pragma once

#include "plugin/ConsoleEditor.h"

namespace zemdo::velkor
{

class BusProcessor;

/** The bus plug-in's window: role, receiving-stage drive, output trim and operating level; console id and bus
    number; a status line with the role and the channels and groups on the console, and the activity lamp. */
class BusEditor final : public ConsoleEditor
{
public:
    explicit BusEditor (BusProcessor&);

    void resized() override;

    /** For tests and screenshots: the controls as the user sees them. */
    juce::ComboBox& getRoleBox() noexcept { return roleBox; }
    juce::Slider& getDriveSlider() noexcept { return driveSlider; }
    juce::Slider& getTrimSlider() noexcept { return trimSlider; }
    juce::ComboBox& getLevelBox() noexcept { return levelBox; }
    juce::Slider& getBusSlider() noexcept { return busSlider; }

private:
    juce::String statusText (const ConsoleSnapshot& snapshot) const override;

    // The shared number row under the bus's own names: the logical bus number and its caption.
    juce::Slider& busSlider = numberSlider;
    juce::Label& busCaption = numberCaption;
    juce::ComboBox roleBox;
    juce::Slider driveSlider;
    juce::Slider trimSlider;
    juce::ComboBox levelBox;
    juce::Label roleCaption;
    juce::Label driveCaption;
    juce::Label trimCaption;
    juce::Label levelCaption;
    std::unique_ptr<ComboBoxAttachment> roleAttachment;
    std::unique_ptr<SliderAttachment> driveAttachment;
    std::unique_ptr<SliderAttachment> trimAttachment;
    std::unique_ptr<ComboBoxAttachment> levelAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusEditor)
};

} // namespace zemdo::velkor
