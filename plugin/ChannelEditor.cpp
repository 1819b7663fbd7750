#include "plugin/ChannelEditor.h"

#include "plugin/ChannelProcessor.h"

namespace zemdo::velkor
{

ChannelEditor::ChannelEditor (ChannelProcessor& owner)
    : ConsoleEditor (owner, { "Velkor Channel editor", "Channel current-driver controls and console routing status",
                              "CHANNEL / B CURRENT DRIVER", initialWidth, initialHeight, "CHANNEL", "Channel Number",
                              "Logical channel number from one to sixty-four",
                              "Shared registry connection and active-channel status" }),
      processor (owner)
{
    plugin::configureRotary (driveSlider, " dB");
    driveSlider.setDoubleClickReturnValue (true, 0.0);
    plugin::describe (driveSlider, "Amplifier B Drive", "Amplifier B operating-point drive in decibels");
    addAndMakeVisible (driveSlider);

    plugin::configureRotary (dnaSlider, " %");
    dnaSlider.setDoubleClickReturnValue (true, 35.0);
    plugin::describe (dnaSlider, "Channel DNA", "Deterministic component-tolerance amount in percent");
    addAndMakeVisible (dnaSlider);

    levelBox.addItemList ({ "-20 dBFS", "-18 dBFS", "-16 dBFS" }, 1);
    plugin::describe (levelBox, "Operating Level", "Nominal digital operating-level selector");
    addAndMakeVisible (levelBox);

    addRoutingControls();

    autoAssignButton.onClick = [this] { autoAssign(); };
    plugin::describe (autoAssignButton, "Auto Assign Channel", "Choose the first unused channel number on this console");
    addAndMakeVisible (autoAssignButton);

    plugin::configureCaption (driveCaption, "AMPLIFIER B DRIVE");
    plugin::configureCaption (dnaCaption, "CHANNEL DNA");
    plugin::configureCaption (levelCaption, "OPERATING LEVEL");
    for (auto* caption : { &driveCaption, &dnaCaption, &levelCaption, &consoleCaption, &numberCaption })
        addAndMakeVisible (caption);

    addStatusLine();

    auto& parameters = processor.getParameters();
    driveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "drive", driveSlider);
    dnaAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "dnaAmount", dnaSlider);
    levelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "referenceLevel", levelBox);

    resized();
}

ChannelEditor::~ChannelEditor() = default;

void ChannelEditor::resized()
{
    const auto controls = layOutFrame (238, 10, 12, { { &autoAssignButton, 31, 22, 16 } });
    plugin::layOutControlBlock (controls, driveCaption, driveSlider, dnaCaption, dnaSlider, levelCaption, levelBox, 8, 12);
}

void ChannelEditor::autoAssign()
{
    processor.autoAssignLogicalId();
    numberSlider.setValue (static_cast<double> (processor.getMembership().getLogicalId()), juce::dontSendNotification);
}

juce::String ChannelEditor::statusText (const ConsoleSnapshot& s) const
{
    return "CURRENT SUMMING ENGINE  |  " + juce::String (s.channels) + " channel(s) on console  |  registry "
         + (s.shared ? "shared" : "local");
}

} // namespace zemdo::velkor
