/*
 * Shared base of the console plug-ins' windows. The constructor sets up the console id field, the
 * logical number slider, captions, the status label and the page button with its hidden meter
 * bridge, then starts a timer; derived editors add their controls through the add and attach
 * helpers and lay out through layOutFrame. Each tick follows membership changes made behind the
 * editor, reads the console's members once, and feeds the status line and either the bridge or a
 * lamp repaint. Typed ids are committed on Return, on focus loss and at close.
 */
#include "plugin/ConsoleEditor.h"

namespace zemdo::velkor
{

ConsoleEditor::ConsoleEditor (ConsoleProcessor& owner, const Identity& id)
    : AudioProcessorEditor (owner),
      consoleProcessor (owner),
      identity (id)
{
    plugin::setUpEditorWindow (*this, lookAndFeel, identity.title, identity.description, identity.initialWidth,
                               identity.initialHeight);

    heldId = consoleProcessor.getConsoleId();
    plugin::configureConsoleIdEditor (consoleIdEditor, heldId);
    consoleIdEditor.onReturnKey = [this] { commitConsoleId(); };
    consoleIdEditor.onFocusLost = [this] {
        followMembership(); // a change behind the editor since the last refresh counts before the field is judged
        if (idTyped())
            commitConsoleId();
        else
            consoleIdEditor.setText (heldId, juce::dontSendNotification);
    };
    plugin::describe (consoleIdEditor, "Console ID", "Shared logical console identifier, up to sixteen characters");

    // The slider spans logical ids up to the processor's highest (32 for the bus, 64 for the
    // channel) and starts at the membership's current id; moving it sends the number to
    // setLogicalId.
    plugin::configureLogicalIdSlider (numberSlider, static_cast<int> (consoleProcessor.getHighestLogicalId()),
                                      consoleProcessor.getMembership().getLogicalId(),
                                      [this] (unsigned int number) { consoleProcessor.setLogicalId (number); });
    plugin::describe (numberSlider, identity.numberTitle, identity.numberDescription);

    plugin::configureCaption (consoleCaption, "CONSOLE ID");
    plugin::configureCaption (numberCaption, identity.numberCaption);

    plugin::configureStatusLabel (statusLabel);
    plugin::describe (statusLabel, "Console status", identity.statusDescription);

    plugin::configurePageButton (pageButton);
    pageButton.onClick = [this] { showConsolePage (pageButton.getToggleState()); };
    plugin::describe (pageButton, "Console Page",
                      "Switch between the controls and a meter bridge of every member of this console");
    addAndMakeVisible (pageButton);
    // Added hidden; showConsolePage swaps it with the controls.
    addChildComponent (bridge);

    // Taken now so that the first tick does not treat the present membership as a change and
    // overwrite the field.
    shownRevision = consoleProcessor.getMembership().getRevision();
    // Refreshes every 83 ms through timerCallback.
    startTimer (83);
}

ConsoleEditor::~ConsoleEditor()
{
    // Stopped first so that no refresh runs while the editor is being taken apart.
    stopTimer();
    // Closing the window must not lose what was typed, and tearing the field down must not commit anything else.
    consoleIdEditor.onFocusLost = nullptr;
    consoleIdEditor.onReturnKey = nullptr;
    if (idTyped())
        commitConsoleId();
    // Unhooks the lookAndFeel member, which was given to the window at setup, before that member
    // is destroyed with the editor.
    setLookAndFeel (nullptr);
}

void ConsoleEditor::addKnob (juce::Slider& knob, const ParameterDefinition& row, const juce::String& title,
                             const juce::String& description)
{
    plugin::configureRotary (knob, " " + juce::String (row.unit));
    // Double-clicking the knob returns it to the row's default.
    knob.setDoubleClickReturnValue (true, static_cast<double> (row.defaultValue));
    plugin::describe (knob, title, description);
    addAndMakeVisible (knob);
}

void ConsoleEditor::addChoiceBox (juce::ComboBox& box, const ParameterDefinition& row, const juce::String& title,
                                  const juce::String& description)
{
    // Item ids start at 1, because a ComboBox reserves 0 for no selection.
    box.addItemList (choiceTexts (row), 1);
    plugin::describe (box, title, description);
    addAndMakeVisible (box);
}

void ConsoleEditor::addCaptions (std::initializer_list<std::pair<juce::Label*, const char*>> captions)
{
    for (const auto& [caption, text] : captions)
    {
        plugin::configureCaption (*caption, text);
        addAndMakeVisible (caption);
    }
    // Both routing captions are made visible here, so each derived editor gets them by calling
    // addCaptions.
    addAndMakeVisible (consoleCaption);
    addAndMakeVisible (numberCaption);
}

std::unique_ptr<ConsoleEditor::SliderAttachment> ConsoleEditor::attach (juce::Slider& knob,
                                                                        const ParameterDefinition& row)
{
    // The attachment holds the control by reference; derived editors declare their attachments
    // after their controls, so the attachments are destroyed first.
    return std::make_unique<SliderAttachment> (consoleProcessor.getParameters(), row.id, knob);
}

std::unique_ptr<ConsoleEditor::ComboBoxAttachment> ConsoleEditor::attach (juce::ComboBox& box,
                                                                          const ParameterDefinition& row)
{
    return std::make_unique<ComboBoxAttachment> (consoleProcessor.getParameters(), row.id, box);
}

void ConsoleEditor::addRoutingControls()
{
    addAndMakeVisible (consoleIdEditor);
    addAndMakeVisible (numberSlider);
}

void ConsoleEditor::addStatusLine()
{
    addAndMakeVisible (statusLabel);
}

void ConsoleEditor::paint (juce::Graphics& g)
{
    // When the fitted layout does not fill the window, the spare area is filled and drawing moves
    // into the layout's transform and bounds.
    if (! fit.coversWindow)
    {
        plugin::fillSpareArea (g);
        g.addTransform (fit.transform);
        g.reduceClipRegion (fit.layout);
    }
    plugin::paintEditorChrome (g, fit.layout.getWidth(), fit.layout.getHeight(), identity.modelText,
                               consoleProcessor.getOutputPeak());
}

juce::Rectangle<int> ConsoleEditor::layOutFrame (int routingWidth, int gapAfterId, int gapAfterNumber,
                                                 const std::vector<plugin::ColumnRow>& extraRows)
{
    // fit is used by paint and by the lamp repaint in timerCallback; the derived constructors call
    // resized so that it is set before either runs.
    fit = plugin::fitEditor (getWidth(), getHeight(), *getConstrainer());
    for (auto* child : getChildren())
        if (child != resizableCorner.get()) // the corner stays in the window's corner
            child->setTransform (fit.transform);

    const int layoutWidth = fit.layout.getWidth();
    pageButton.setBounds (plugin::toRectangle (plugin::bridge::pageButtonArea (layoutWidth)));

    auto area = fit.layout.reduced (38);
    area.removeFromTop (78);
    statusLabel.setBounds (area.removeFromBottom (42).reduced (8, 9));
    // The console page, where the controls and the routing column are.
    bridge.setBounds (plugin::toRectangle (plugin::bridge::pageArea (fit.layout.getWidth(), fit.layout.getHeight())));

    // The routing column keeps its full width from the initial width up and shrinks proportionally
    // below it: e.g. 220 at a layout width of 570 against 760 gives 220 * 570 / 760 = 165.
    const int width =
        layoutWidth >= identity.initialWidth ? routingWidth : routingWidth * layoutWidth / identity.initialWidth;
    std::vector<plugin::ColumnRow> rows { { &consoleCaption, 22, 16 }, { &consoleIdEditor, 32, 22 },
                                          { nullptr, gapAfterId, 2 },  { &numberCaption, 22, 16 },
                                          { &numberSlider, 34, 22 },   { nullptr, gapAfterNumber, 2 } };
    rows.insert (rows.end(), extraRows.begin(), extraRows.end());
    plugin::layOutColumn (area.removeFromRight (width).reduced (10, 8), rows);
    // What remains to the left of the routing column is for the derived editor to fill.
    return area;
}

void ConsoleEditor::commitConsoleId()
{
    consoleProcessor.setConsoleId (consoleIdEditor.getText());
    heldId = consoleProcessor.getConsoleId();
    // The field shows the id the processor holds after setting it, which may differ from what was
    // typed.
    consoleIdEditor.setText (heldId, juce::dontSendNotification);
    // Recorded so that any revision change caused by this commit is not taken by followMembership
    // as a change made behind the editor.
    shownRevision = consoleProcessor.getMembership().getRevision();
}

void ConsoleEditor::followMembership()
{
    const auto revision = consoleProcessor.getMembership().getRevision();
    // With no change since the last look, an edit in progress and the slider are left alone, so
    // they are not reset every tick.
    if (revision == shownRevision)
        return;
    shownRevision = revision;
    // What the user is typing stays until they commit or leave it; whether they typed is then judged against the
    // id the processor holds now, so typing the old id back over a restored one still counts as typing.
    const bool typing = idTyped();
    heldId = consoleProcessor.getConsoleId();
    if (! typing)
        consoleIdEditor.setText (heldId, juce::dontSendNotification);
    // Set without notification, so the slider does not send the number back through setLogicalId.
    numberSlider.setValue (static_cast<double> (consoleProcessor.getMembership().getLogicalId()),
                           juce::dontSendNotification);
}

void ConsoleEditor::showStatus (const ConsoleSnapshot& s)
{
    const auto role = consoleProcessor.registeredRole();
    // The label is rewritten only on the first call, or when a count, the shared flag or the role
    // has changed.
    if (statusWritten && s.channels == statusShown.channels && s.groups == statusShown.groups
        && s.mains == statusShown.mains && s.shared == statusShown.shared && role == statusRole)
        return;
    statusLabel.setText (statusText (s), juce::dontSendNotification);
    statusShown = s;
    statusRole = role;
    statusWritten = true;
}

void ConsoleEditor::showConsolePage (bool shown)
{
    pageButton.setToggleState (shown, juce::dontSendNotification);
    // When the requested page is already showing, only the toggle is brought in line.
    if (shown == bridge.isVisible())
        return;
    // Every other child, controls and routing alike, is hidden while the bridge shows and shown
    // again when it hides.
    for (auto* child : getChildren())
        if (child != &statusLabel && child != &pageButton && child != &bridge && child != resizableCorner.get())
            child->setVisible (! shown);
    bridge.clear();
    bridge.setVisible (shown);
    if (shown)
        refreshStatus(); // the page shows the console at once, not one refresh later
    repaint();
}

void ConsoleEditor::timerCallback()
{
    followMembership();
    // One read of the table a refresh serves the status line and the console page alike.
    ConsoleRegistry::readMembers (consoleProcessor.getMembership().getConsoleHash(), members);
    showStatus (members.summary());
    const auto lamp = plugin::lampColour (consoleProcessor.getOutputPeak());
    if (! bridge.isVisible())
    {
        // On the controls page the whole editor is repainted every tick, which redraws the lamp
        // along with everything else.
        shownLamp = lamp;
        repaint();
        return;
    }
    const auto own =
        plugin::bridge::meterFor (consoleProcessor.registeredRole(), consoleProcessor.getMembership().getLogicalId());
    // The bridge also gets this instance's own meter and the engine's current reference level as a
    // float.
    bridge.update (members, static_cast<float> (consoleProcessor.currentEngineParameters().referenceLevelDb), own);
    // The bridge repaints the meters that changed; of the chrome only the lamp can change.
    if (lamp != shownLamp)
    {
        shownLamp = lamp;
        // The lamp's layout rectangle is moved into window coordinates, rounded out to whole
        // pixels and widened by one pixel so that its edges are included.
        repaint (plugin::lampArea (fit.layout.getWidth())
                     .transformedBy (fit.transform)
                     .getSmallestIntegerContainer()
                     .expanded (1));
    }
}

} // namespace zemdo::velkor
