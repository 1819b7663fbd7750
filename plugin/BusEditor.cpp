#include "plugin/BusEditor.h"

#include "plugin/BusProcessor.h"

namespace zemdo::velkor
{

BusEditor::BusEditor (BusProcessor& owner)
    : ConsoleEditor (owner, { "Velkor Bus editor", "Bus current-receiver controls and console routing status",
                              "BUS / C CURRENT RECEIVER", initialWidth, initialHeight, "BUS", "Bus Number",
                              "Logical bus number from one to thirty-two",
                              "Shared registry connection and active-bus status" }),
      processor (owner)
{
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

    addRoutingControls();

    plugin::configureCaption (roleCaption, "ROLE");
    plugin::configureCaption (driveCaption, "RECEIVING STAGE DRIVE");
    plugin::configureCaption (trimCaption, "OUTPUT TRIM");
    plugin::configureCaption (levelCaption, "OPERATING LEVEL");
    for (auto* caption : { &roleCaption, &driveCaption, &trimCaption, &levelCaption, &consoleCaption, &numberCaption })
        addAndMakeVisible (caption);

    addStatusLine();

    auto& parameters = processor.getParameters();
    roleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "busRole", roleBox);
    driveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "drive", driveSlider);
    trimAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "outputTrim", trimSlider);
    levelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "referenceLevel", levelBox);

    resized();
}

BusEditor::~BusEditor() = default;

void BusEditor::resized()
{
    const auto controls = layOutFrame (220, 8, 10, { { &roleCaption, 22, 16 }, { &roleBox, 32, 22 } });
    plugin::layOutControlBlock (controls, driveCaption, driveSlider, trimCaption, trimSlider, levelCaption, levelBox, 5, 9);
}

juce::String BusEditor::statusText (const ConsoleSnapshot& s) const
{
    const auto role = processor.registeredRole() == InstanceRole::groupBus ? "GROUP" : "MAIN";
    return "CURRENT SUMMING ENGINE  |  " + juce::String (role) + "  |  " + juce::String (s.channels) + " channel(s), "
         + juce::String (s.groups) + " group(s)  |  registry " + (s.shared ? "shared" : "local");
}

} // namespace zemdo::velkor
