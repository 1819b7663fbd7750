#pragma once

#include "plugin/ConsoleLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zemdo::velkor
{

class ChannelProcessor;

/** The channel plug-in's window: drive, Channel DNA and operating level; console id, channel number and AUTO
    ASSIGN; a status line of the console as the shared table sees it, and the activity lamp. */
class ChannelEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int initialWidth = 720;
    static constexpr int initialHeight = 410;

    explicit ChannelEditor (ChannelProcessor&);
    ~ChannelEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Hands the typed console id to the processor and shows the id it kept. */
    void commitConsoleId();
    /** Takes the lowest channel number no other channel of this console holds. */
    void autoAssign();

    /** For tests and screenshots: the controls as the user sees them. */
    juce::Slider& getDriveSlider() noexcept { return driveSlider; }
    juce::Slider& getDnaSlider() noexcept { return dnaSlider; }
    juce::ComboBox& getLevelBox() noexcept { return levelBox; }
    juce::TextEditor& getConsoleIdEditor() noexcept { return consoleIdEditor; }
    juce::Slider& getChannelSlider() noexcept { return channelSlider; }
    juce::TextButton& getAutoAssignButton() noexcept { return autoAssignButton; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    /** Runs the status refresh now instead of waiting for the timer. */
    void refreshStatus() { timerCallback(); }

private:
    void timerCallback() override;

    ChannelProcessor& processor;
    plugin::ConsoleLookAndFeel lookAndFeel;
    juce::Slider driveSlider;
    juce::Slider dnaSlider;
    juce::ComboBox levelBox;
    juce::TextEditor consoleIdEditor;
    juce::Slider channelSlider;
    juce::TextButton autoAssignButton { "AUTO ASSIGN" };
    juce::Label driveCaption;
    juce::Label dnaCaption;
    juce::Label levelCaption;
    juce::Label consoleCaption;
    juce::Label channelCaption;
    juce::Label statusLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> driveAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> dnaAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> levelAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelEditor)
};

} // namespace zemdo::velkor
