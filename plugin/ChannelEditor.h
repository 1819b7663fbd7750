#pragma once

#include "plugin/ConsoleEditor.h"

namespace zemdo::velkor
{

class ChannelProcessor;

/** The channel plug-in's window: drive, Channel DNA and operating level; console id, channel number and AUTO
    ASSIGN; a status line of the console as the shared table sees it, and the activity lamp. */
class ChannelEditor final : public ConsoleEditor
{
public:
    explicit ChannelEditor (ChannelProcessor&);

    void resized() override;

    /** Takes the lowest channel number no other channel of this console holds. */
    void autoAssign();

    /** For tests and screenshots: the controls as the user sees them. */
    juce::Slider& getDriveSlider() noexcept { return driveSlider; }
    juce::Slider& getDnaSlider() noexcept { return dnaSlider; }
    juce::ComboBox& getLevelBox() noexcept { return levelBox; }
    juce::Slider& getChannelSlider() noexcept { return channelSlider; }
    juce::TextButton& getAutoAssignButton() noexcept { return autoAssignButton; }

private:
    juce::String statusText (const ConsoleSnapshot& snapshot) const override;

    ChannelProcessor& processor;
    // The shared number row under the channel's own names: the logical channel number and its caption.
    juce::Slider& channelSlider = numberSlider;
    juce::Label& channelCaption = numberCaption;
    juce::Slider driveSlider;
    juce::Slider dnaSlider;
    juce::ComboBox levelBox;
    juce::TextButton autoAssignButton { "AUTO ASSIGN" };
    juce::Label driveCaption;
    juce::Label dnaCaption;
    juce::Label levelCaption;
    std::unique_ptr<SliderAttachment> driveAttachment;
    std::unique_ptr<SliderAttachment> dnaAttachment;
    std::unique_ptr<ComboBoxAttachment> levelAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelEditor)
};

} // namespace zemdo::velkor
