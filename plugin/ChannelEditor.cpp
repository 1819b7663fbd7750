/*
 * Builds the channel plug-in's window on the shared console editor: drive, Channel DNA and level
 * controls, the routing column with an AUTO ASSIGN button, captions and a status line, each
 * control bound to its parameter after it is added. resized hands the base the button as an extra
 * routing row and fills the remaining area with the control block. The processor is kept as its
 * own type so that autoAssign can reach autoAssignLogicalId.
 */
#include "plugin/ChannelEditor.h"

#include "plugin/ChannelProcessor.h"

namespace zemdo::velkor
{

ChannelEditor::ChannelEditor (ChannelProcessor& owner)
    : ConsoleEditor (owner,
                     { "Velkor Channel editor", "Channel current-driver controls and console routing status",
                       "CHANNEL / B CURRENT DRIVER", 720, 410, "CHANNEL", "Channel Number",
                       "Logical channel number from one to sixty-four",
                       "Shared registry connection and active-channel status" }),
      processor (owner)
{
    addKnob (driveSlider, parameters::drive, "Amplifier B Drive", "Amplifier B operating-point drive in decibels");
    addKnob (dnaSlider, parameters::dnaAmount, "Channel DNA", "Deterministic component-tolerance amount in percent");
    addChoiceBox (levelBox, parameters::referenceLevel, "Operating Level", "Nominal digital operating-level selector");
    addRoutingControls();

    // The lambda captures this; the button is a member of the editor and is destroyed with it.
    autoAssignButton.onClick = [this] { autoAssign(); };
    plugin::describe (autoAssignButton, "Auto Assign Channel",
                      "Choose the first unused channel number on this console");
    addAndMakeVisible (autoAssignButton);

    addCaptions ({ { &driveCaption, "AMPLIFIER B DRIVE" },
                   { &dnaCaption, "CHANNEL DNA" },
                   { &levelCaption, "OPERATING LEVEL" } });
    addStatusLine();

    driveAttachment = attach (driveSlider, parameters::drive);
    dnaAttachment = attach (dnaSlider, parameters::dnaAmount);
    levelAttachment = attach (levelBox, parameters::referenceLevel);

    resized();
}

void ChannelEditor::resized()
{
    const auto controls = layOutFrame (238, 10, 12, { { &autoAssignButton, 31, 22, 16 } });
    plugin::layOutControlBlock (controls, driveCaption, driveSlider, dnaCaption, dnaSlider, levelCaption, levelBox, 8,
                                12);
}

void ChannelEditor::autoAssign()
{
    processor.autoAssignLogicalId();
    // The slider is set without notification, so its change callback does not send the new number
    // back to the processor a second time.
    channelSlider.setValue (static_cast<double> (processor.getMembership().getLogicalId()), juce::dontSendNotification);
}

juce::String ChannelEditor::statusText (const ConsoleSnapshot& s) const
{
    // Only channels are counted here; e.g. "CURRENT SUMMING ENGINE  |  5 channel(s) on console  |
    // registry local".
    return "CURRENT SUMMING ENGINE  |  " + juce::String (s.channels) + " channel(s) on console  |  registry "
        + (s.shared ? "shared" : "local");
}

} // namespace zemdo::velkor
