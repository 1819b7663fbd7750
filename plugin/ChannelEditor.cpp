#include "plugin/ChannelEditor.h"

#include "plugin/ChannelProcessor.h"

namespace zemdo::velkor
{

ChannelEditor::ChannelEditor (ChannelProcessor& owner)
    : AudioProcessorEditor (owner), processor (owner)
{
    plugin::setUpEditorWindow (*this, lookAndFeel, "Velkor Channel editor",
                               "Channel current-driver controls and console routing status", initialWidth, initialHeight);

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

    plugin::configureConsoleIdEditor (consoleIdEditor, processor.getConsoleId(), [this] { commitConsoleId(); });
    plugin::describe (consoleIdEditor, "Console ID", "Shared logical console identifier, up to sixteen characters");
    addAndMakeVisible (consoleIdEditor);

    plugin::configureLogicalIdSlider (channelSlider, ChannelProcessor::highestLogicalId, processor.getMembership().getLogicalId(),
                                      [this] (unsigned int number) { processor.setLogicalId (number); });
    plugin::describe (channelSlider, "Channel Number", "Logical channel number from one to sixty-four");
    addAndMakeVisible (channelSlider);

    autoAssignButton.onClick = [this] { autoAssign(); };
    plugin::describe (autoAssignButton, "Auto Assign Channel", "Choose the first unused channel number on this console");
    addAndMakeVisible (autoAssignButton);

    plugin::configureCaption (driveCaption, "AMPLIFIER B DRIVE");
    plugin::configureCaption (dnaCaption, "CHANNEL DNA");
    plugin::configureCaption (levelCaption, "OPERATING LEVEL");
    plugin::configureCaption (consoleCaption, "CONSOLE ID");
    plugin::configureCaption (channelCaption, "CHANNEL");
    for (auto* caption : { &driveCaption, &dnaCaption, &levelCaption, &consoleCaption, &channelCaption })
        addAndMakeVisible (caption);

    plugin::configureStatusLabel (statusLabel);
    plugin::describe (statusLabel, "Console status", "Shared registry connection and active-channel status");
    addAndMakeVisible (statusLabel);

    auto& parameters = processor.getParameters();
    driveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "drive", driveSlider);
    dnaAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "dnaAmount", dnaSlider);
    levelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "referenceLevel", levelBox);

    startTimer (83);
}

ChannelEditor::~ChannelEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void ChannelEditor::paint (juce::Graphics& g)
{
    plugin::paintEditorChrome (g, getWidth(), getHeight(), "CHANNEL / B CURRENT DRIVER", processor.getOutputPeak());
}

void ChannelEditor::resized()
{
    auto area = getLocalBounds().reduced (38);
    area.removeFromTop (78);
    statusLabel.setBounds (area.removeFromBottom (42).reduced (8, 9));

    auto routing = area.removeFromRight (238).reduced (10, 8);
    consoleCaption.setBounds (routing.removeFromTop (22));
    consoleIdEditor.setBounds (routing.removeFromTop (32));
    routing.removeFromTop (10);
    channelCaption.setBounds (routing.removeFromTop (22));
    channelSlider.setBounds (routing.removeFromTop (34));
    routing.removeFromTop (12);
    autoAssignButton.setBounds (routing.removeFromTop (31).reduced (16, 0));

    plugin::layOutControlBlock (area, driveCaption, driveSlider, dnaCaption, dnaSlider, levelCaption, levelBox, 8, 12);
}

void ChannelEditor::commitConsoleId()
{
    plugin::commitConsoleId (consoleIdEditor, processor);
}

void ChannelEditor::autoAssign()
{
    processor.autoAssignLogicalId();
    channelSlider.setValue (static_cast<double> (processor.getMembership().getLogicalId()), juce::dontSendNotification);
}

void ChannelEditor::timerCallback()
{
    const auto s = processor.getMembership().snapshot();
    statusLabel.setText ("CURRENT SUMMING ENGINE  |  " + juce::String (s.channels) + " channel(s) on console  |  registry "
                             + (s.shared ? "shared" : "local"),
                         juce::dontSendNotification);
    repaint();
}

} // namespace zemdo::velkor
