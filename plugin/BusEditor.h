#pragma once

#include "plugin/ConsoleLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zemdo::velkor
{

class BusProcessor;

/** The bus plug-in's window: role, receiving-stage drive, output trim and operating level; console id and bus
    number; a status line naming the role and counting the console's channels and groups, and the lamp. */
class BusEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int initialWidth = 760;
    static constexpr int initialHeight = 440;

    explicit BusEditor (BusProcessor&);
    ~BusEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Hands the typed console id to the processor and shows the id it kept. */
    void commitConsoleId();

    /** For tests and screenshots: the controls as the user sees them. */
    juce::ComboBox& getRoleBox() noexcept { return roleBox; }
    juce::Slider& getDriveSlider() noexcept { return driveSlider; }
    juce::Slider& getTrimSlider() noexcept { return trimSlider; }
    juce::ComboBox& getLevelBox() noexcept { return levelBox; }
    juce::TextEditor& getConsoleIdEditor() noexcept { return consoleIdEditor; }
    juce::Slider& getBusSlider() noexcept { return busSlider; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    /** Runs the status refresh now instead of waiting for the timer. */
    void refreshStatus() { timerCallback(); }

private:
    void timerCallback() override;

    BusProcessor& processor;
    plugin::ConsoleLookAndFeel lookAndFeel;
    juce::ComboBox roleBox;
    juce::Slider driveSlider;
    juce::Slider trimSlider;
    juce::ComboBox levelBox;
    juce::TextEditor consoleIdEditor;
    juce::Slider busSlider;
    juce::Label roleCaption;
    juce::Label driveCaption;
    juce::Label trimCaption;
    juce::Label levelCaption;
    juce::Label consoleCaption;
    juce::Label busCaption;
    juce::Label statusLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> roleAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> driveAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> trimAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> levelAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusEditor)
};

} // namespace zemdo::velkor
