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
    configureKnob (driveSlider, parameters::drive);
    plugin::describe (driveSlider, "Amplifier B Drive", "Amplifier B operating-point drive in decibels");
    addAndMakeVisible (driveSlider);

    configureKnob (dnaSlider, parameters::dnaAmount);
    plugin::describe (dnaSlider, "Channel DNA", "Deterministic component-tolerance amount in percent");
    addAndMakeVisible (dnaSlider);

    configureChoiceBox (levelBox, parameters::referenceLevel);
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

    driveAttachment = attach (driveSlider, parameters::drive);
    dnaAttachment = attach (dnaSlider, parameters::dnaAmount);
    levelAttachment = attach (levelBox, parameters::referenceLevel);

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
