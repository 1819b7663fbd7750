#include "plugin/BusEditor.h"

#include "plugin/BusProcessor.h"

namespace zemdo::velkor
{

BusEditor::BusEditor (BusProcessor& owner)
    : ConsoleEditor (owner, { "Velkor Bus editor", "Bus current-receiver controls and console routing status",
                              "BUS / C CURRENT RECEIVER", initialWidth, initialHeight, "BUS", "Bus Number",
                              "Logical bus number from one to thirty-two",
                              "Shared registry connection and active-bus status" })
{
    configureChoiceBox (roleBox, parameters::busRole);
    plugin::describe (roleBox, "Bus Role", "Select the Group Bus or Main Bus continuation");
    addAndMakeVisible (roleBox);

    configureKnob (driveSlider, parameters::drive);
    plugin::describe (driveSlider, "Receiving Stage Drive", "Complete receiving-path drive in decibels");
    addAndMakeVisible (driveSlider);

    configureKnob (trimSlider, parameters::outputTrim);
    plugin::describe (trimSlider, "Output Trim", "Post-model output trim in decibels");
    addAndMakeVisible (trimSlider);

    configureChoiceBox (levelBox, parameters::referenceLevel);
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

    roleAttachment = attach (roleBox, parameters::busRole);
    driveAttachment = attach (driveSlider, parameters::drive);
    trimAttachment = attach (trimSlider, parameters::outputTrim);
    levelAttachment = attach (levelBox, parameters::referenceLevel);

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
    const auto role = consoleProcessor.registeredRole() == InstanceRole::groupBus ? "GROUP" : "MAIN";
    return "CURRENT SUMMING ENGINE  |  " + juce::String (role) + "  |  " + juce::String (s.channels) + " channel(s), "
         + juce::String (s.groups) + " group(s)  |  registry " + (s.shared ? "shared" : "local");
}

} // namespace zemdo::velkor
