#include "plugin/BusEditor.h"

#include "plugin/BusProcessor.h"

namespace zemdo::velkor
{

BusEditor::BusEditor (BusProcessor& owner)
    : AudioProcessorEditor (owner), processor (owner)
{
    plugin::setUpEditorWindow (*this, lookAndFeel, "Velkor Bus editor",
                               "Bus current-receiver controls and console routing status", initialWidth, initialHeight);

    roleBox.addItemList ({ "Group Bus", "Main Bus" }, 1);
    plugin::describe (roleBox, "Bus Role", "Select the Group Bus or Main Bus continuation");
    addAndMakeVisible (roleBox);

    plugin::configureRotary (driveSlider, " dB");
    driveSlider.setDoubleClickReturnValue (true, 0.0);
    plugin::describe (driveSlider, "Receiving Stage Drive", "Complete receiving-path drive in decibels");
    addAndMakeVisible (driveSlider);

    plugin::configureRotary (trimSlider, " dB");
    trimSlider.setDoubleClickReturnValue (true, 0.0);
    plugin::describe (trimSlider, "Output Trim", "Post-model output trim in decibels");
    addAndMakeVisible (trimSlider);

    levelBox.addItemList ({ "-20 dBFS", "-18 dBFS", "-16 dBFS" }, 1);
    plugin::describe (levelBox, "Operating Level", "Nominal digital operating-level selector");
    addAndMakeVisible (levelBox);

    plugin::configureConsoleIdEditor (consoleIdEditor, processor.getConsoleId(), [this] { commitConsoleId(); });
    plugin::describe (consoleIdEditor, "Console ID", "Shared logical console identifier, up to sixteen characters");
    addAndMakeVisible (consoleIdEditor);

    plugin::configureLogicalIdSlider (busSlider, BusProcessor::highestLogicalId, processor.getMembership().getLogicalId(),
                                      [this] (unsigned int number) { processor.setLogicalId (number); });
    plugin::describe (busSlider, "Bus Number", "Logical bus number from one to thirty-two");
    addAndMakeVisible (busSlider);

    plugin::configureCaption (roleCaption, "ROLE");
    plugin::configureCaption (driveCaption, "RECEIVING STAGE DRIVE");
    plugin::configureCaption (trimCaption, "OUTPUT TRIM");
    plugin::configureCaption (levelCaption, "OPERATING LEVEL");
    plugin::configureCaption (consoleCaption, "CONSOLE ID");
    plugin::configureCaption (busCaption, "BUS");
    for (auto* caption : { &roleCaption, &driveCaption, &trimCaption, &levelCaption, &consoleCaption, &busCaption })
        addAndMakeVisible (caption);

    plugin::configureStatusLabel (statusLabel);
    plugin::describe (statusLabel, "Console status", "Shared registry connection and active-bus status");
    addAndMakeVisible (statusLabel);

    auto& parameters = processor.getParameters();
    roleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "busRole", roleBox);
    driveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "drive", driveSlider);
    trimAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "outputTrim", trimSlider);
    levelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "referenceLevel", levelBox);

    startTimer (83);
}

BusEditor::~BusEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void BusEditor::paint (juce::Graphics& g)
{
    plugin::paintEditorChrome (g, getWidth(), getHeight(), "BUS / C CURRENT RECEIVER", processor.getOutputPeak());
}

void BusEditor::resized()
{
    auto area = getLocalBounds().reduced (38);
    area.removeFromTop (78);
    statusLabel.setBounds (area.removeFromBottom (42).reduced (8, 9));

    auto routing = area.removeFromRight (220).reduced (10, 8);
    consoleCaption.setBounds (routing.removeFromTop (22));
    consoleIdEditor.setBounds (routing.removeFromTop (32));
    routing.removeFromTop (8);
    busCaption.setBounds (routing.removeFromTop (22));
    busSlider.setBounds (routing.removeFromTop (34));
    routing.removeFromTop (10);
    roleCaption.setBounds (routing.removeFromTop (22));
    roleBox.setBounds (routing.removeFromTop (32));

    plugin::layOutControlBlock (area, driveCaption, driveSlider, trimCaption, trimSlider, levelCaption, levelBox, 5, 9);
}

void BusEditor::commitConsoleId()
{
    plugin::commitConsoleId (consoleIdEditor, processor);
}

void BusEditor::timerCallback()
{
    const auto s = processor.getMembership().snapshot();
    const auto role = processor.registeredRole() == InstanceRole::groupBus ? "GROUP" : "MAIN";
    statusLabel.setText ("CURRENT SUMMING ENGINE  |  " + juce::String (role) + "  |  " + juce::String (s.channels)
                             + " channel(s), " + juce::String (s.groups) + " group(s)  |  registry "
                             + (s.shared ? "shared" : "local"),
                         juce::dontSendNotification);
    repaint();
}

} // namespace zemdo::velkor
