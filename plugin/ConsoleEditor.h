#pragma once

#include "plugin/ConsoleLookAndFeel.h"
#include "plugin/ConsoleProcessor.h"
#include "plugin/EditorControls.h"
#include "plugin/MeterBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zemdo::velkor
{

/** The window both console plug-ins share: the painted chrome with the activity lamp, the console id field, the
    logical-number slider, the status line and its 83 ms refresh, and the console page, a meter bridge of every
    member of the console that the header's CONSOLE button shows in place of the controls (the controls are what
    a window opens with; the page shown is not part of the plug-in's state). Each editor adds its own controls,
    its layout of them and its status text.

    Each refresh reads the console's members from the shared table once, for the status line and the page alike,
    and allocates nothing unless the status line's text changes.

    The fields follow the processor: whenever its console id or number changes by another path (a restored
    project, a host preset, undo, A/B compare), the next refresh shows the new values. A console id is committed
    on Return, on focus loss when the user typed something, and when the editor closes with typing pending; a
    focus change alone never writes an id back, and once focus has left, the field shows the processor's id. */
class ConsoleEditor
    : public juce::AudioProcessorEditor
    , private juce::Timer
{
public:
    ~ConsoleEditor() override;

    void paint (juce::Graphics&) override;

    /** Hands the typed console id to the processor and shows the id it kept. */
    void commitConsoleId();

    juce::TextEditor& getConsoleIdEditor() noexcept { return consoleIdEditor; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    /** Runs the status refresh now instead of waiting for the timer. */
    void refreshStatus() { timerCallback(); }

    /** Shows the console page (true) or the controls (false), as the CONSOLE button does. */
    void showConsolePage (bool shown);
    bool isShowingConsolePage() const noexcept { return bridge.isVisible(); }
    juce::TextButton& getPageButton() noexcept { return pageButton; }
    const plugin::MeterBridge& getMeterBridge() const noexcept { return bridge; }

protected:
    struct Identity
    {
        const char* title;
        const char* description;
        const char* modelText;
        int initialWidth;
        int initialHeight;
        const char* numberCaption; // "CHANNEL" or "BUS"
        const char* numberTitle;
        const char* numberDescription;
        const char* statusDescription;
    };

    ConsoleEditor (ConsoleProcessor& owner, const Identity& identity);

    /** The status line for a snapshot of this instance's console. */
    virtual juce::String statusText (const ConsoleSnapshot& snapshot) const = 0;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    /** Adds a knob for a float parameter in the console style: its unit after the value, a double-click back to its
        default, the accessibility texts. Bind it with attach once every control is in place. */
    void addKnob (juce::Slider& knob, const ParameterDefinition& row, const juce::String& title,
                  const juce::String& description);
    /** Adds a combo box holding a choice parameter's texts. */
    void addChoiceBox (juce::ComboBox& box, const ParameterDefinition& row, const juce::String& title,
                       const juce::String& description);
    /** Adds the editor's own captions in the console style, in the order given, then the routing column's. */
    void addCaptions (std::initializer_list<std::pair<juce::Label*, const char*>> captions);
    std::unique_ptr<SliderAttachment> attach (juce::Slider& knob, const ParameterDefinition& row);
    std::unique_ptr<ComboBoxAttachment> attach (juce::ComboBox& box, const ParameterDefinition& row);

    /** Add the shared controls as children: the console id field and the number slider, and the status line
        (their captions come with addCaptions). Editors call them where those belong in their child order. */
    void addRoutingControls();
    void addStatusLine();

    /** Fits the editor into the window (plugin::fitEditor), lays out what both editors share (header band,
        status strip, the routing column's id and number rows followed by the editor's own rows) and returns the
        area left for the editor's control block, in the fitted layout's coordinates. The routing column keeps its
        width from the initial size up and narrows with the layout below it. */
    juce::Rectangle<int> layOutFrame (int routingWidth, int gapAfterId, int gapAfterNumber,
                                      const std::vector<plugin::ColumnRow>& extraRows);

    ConsoleProcessor& consoleProcessor;
    plugin::ConsoleLookAndFeel lookAndFeel;
    juce::TextEditor consoleIdEditor;
    juce::Slider numberSlider;
    juce::Label consoleCaption;
    juce::Label numberCaption;
    juce::Label statusLabel;

private:
    void timerCallback() override;
    /** Shows the processor's console id and number when they changed behind the editor's back. */
    void followMembership();
    /** Rewrites the status line when what it says has changed. */
    void showStatus (const ConsoleSnapshot& snapshot);

    /** The field holds something other than the processor's id: the user typed. */
    bool idTyped() const { return consoleIdEditor.getText() != heldId; }

    const Identity identity;
    plugin::EditorFit fit; // where the editor draws in the window the host gave it
    std::uint32_t shownRevision = 0;
    juce::String heldId; // the id the processor holds, as last read

    juce::TextButton pageButton;
    plugin::MeterBridge bridge;
    ConsoleMembers members; // the last read of the table, kept here so that a refresh allocates nothing
    ConsoleSnapshot statusShown;
    InstanceRole statusRole = InstanceRole::channel;
    bool statusWritten = false;
    juce::Colour shownLamp; // the lamp's colour as last repainted

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleEditor)
};

} // namespace zemdo::velkor
