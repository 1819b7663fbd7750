/*
 * Builds the bus plug-in's window on the shared console editor. The constructor adds the role,
 * drive, trim and level controls through the base helpers, then the routing column, captions and
 * status line, binds each control to its parameter and lays everything out once. resized lets the
 * base place the routing column with a role row under it, then fills the area that is left with
 * the control block. statusText supplies the line that the base's refresh shows.
 */
#include "plugin/BusEditor.h"

#include "plugin/BusProcessor.h"

namespace zemdo::velkor
{

BusEditor::BusEditor (BusProcessor& owner)
    : ConsoleEditor (owner,
                     { "Velkor Bus editor", "Bus current-receiver controls and console routing status",
                       "BUS / C CURRENT RECEIVER", 760, 440, "BUS", "Bus Number",
                       "Logical bus number from one to thirty-two",
                       "Shared registry connection and active-bus status" })
{
    addChoiceBox (roleBox, parameters::busRole, "Bus Role", "Select the Group Bus or Main Bus continuation");
    addKnob (driveSlider, parameters::drive, "Receiving Stage Drive", "Complete receiving-path drive in decibels");
    addKnob (trimSlider, parameters::outputTrim, "Output Trim", "Post-model output trim in decibels");
    addChoiceBox (levelBox, parameters::referenceLevel, "Operating Level", "Nominal digital operating-level selector");
    addRoutingControls();

    addCaptions ({ { &roleCaption, "ROLE" },
                   { &driveCaption, "RECEIVING STAGE DRIVE" },
                   { &trimCaption, "OUTPUT TRIM" },
                   { &levelCaption, "OPERATING LEVEL" } });
    addStatusLine();

    // Bound only after addChoiceBox has filled the boxes, so each choice parameter's current value
    // has an item to select.
    roleAttachment = attach (roleBox, parameters::busRole);
    driveAttachment = attach (driveSlider, parameters::drive);
    trimAttachment = attach (trimSlider, parameters::outputTrim);
    levelAttachment = attach (levelBox, parameters::referenceLevel);

    resized();
}

void BusEditor::resized()
{
    const auto controls = layOutFrame (220, 8, 10, { { &roleCaption, 22, 16 }, { &roleBox, 32, 22 } });
    plugin::layOutControlBlock (controls, driveCaption, driveSlider, trimCaption, trimSlider, levelCaption, levelBox, 5,
                                9);
}

juce::String BusEditor::statusText (const ConsoleSnapshot& s) const
{
    // Any registered role other than the group bus reads as MAIN; e.g. a group bus seeing 3
    // channels and 1 group gives "CURRENT SUMMING ENGINE  |  GROUP  |  3 channel(s), 1 group(s)  |
    // registry shared".
    const auto role = consoleProcessor.registeredRole() == InstanceRole::groupBus ? "GROUP" : "MAIN";
    return "CURRENT SUMMING ENGINE  |  " + juce::String (role) + "  |  " + juce::String (s.channels) + " channel(s), "
        + juce::String (s.groups) + " group(s)  |  registry " + (s.shared ? "shared" : "local");
}

} // namespace zemdo::velkor
