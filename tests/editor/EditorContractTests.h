// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What both editors promise, on their real processors: the window's size, limits and accessibility, every
// control usable at every allowed size, the console id field and the number slider following the processor
// whatever changes it, and the pictures. Instantiated once per editor, with a traits specialisation that names
// what differs.

#include "plugin/MeterBridgeGeometry.h"
#include "tests/editor/ConsolePageTestSupport.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace zemdo::velkor::testing
{

/** Specialised per editor: its processor, window sizes, number range, texts and picture settings. */
template <typename Editor>
struct EditorTraits;

/** A processor of the editor's plug-in on a console, with its editor open. */
template <typename Editor>
struct OpenEditor
{
    using Traits = EditorTraits<Editor>;
    using Processor = typename Traits::Processor;

    explicit OpenEditor (const juce::String& consoleId = "A") : processor (makeProcessor<Processor>())
    {
        processor->setConsoleId (consoleId);
        reopen();
    }
    ~OpenEditor() { editor.reset(); }

    void reopen() { editor.reset (dynamic_cast<Editor*> (processor->createEditor())); }
    juce::TextEditor& field() { return editor->getConsoleIdEditor(); }
    juce::Slider& numberSlider() { return Traits::numberSlider (*editor); }

    /** A project saved elsewhere, on console id and number, restored into this processor. */
    void restoreProjectOn (const juce::String& consoleId, unsigned int number)
    {
        juce::MemoryBlock other;
        {
            auto source = makeProcessor<Processor>();
            source->setConsoleId (consoleId);
            source->setLogicalId (number);
            source->getStateInformation (other);
        }
        processor->setStateInformation (other.getData(), static_cast<int> (other.getSize()));
    }

    std::unique_ptr<Processor> processor;
    std::unique_ptr<Editor> editor;
};

template <typename Editor>
class EditorContract : public ::testing::Test
{
protected:
    using TraitsOfEditor = EditorTraits<Editor>;
    using OpenEditor = testing::OpenEditor<Editor>;
};

TYPED_TEST_SUITE_P (EditorContract);

TYPED_TEST_P (EditorContract, WindowSizeLimitsAndAccessibility)
{
    using Traits = typename TestFixture::TraitsOfEditor;
    typename TestFixture::OpenEditor open;
    auto& e = *open.editor;
    EXPECT_EQ (e.getWidth(), Traits::width);
    EXPECT_EQ (e.getHeight(), Traits::height);
    EXPECT_TRUE (e.isResizable());
    EXPECT_TRUE (e.isOpaque());
    EXPECT_TRUE (e.isKeyboardFocusContainer());
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // From four fifths of the initial size to twice it, keeping the shape.
    EXPECT_EQ (constrainer->getMinimumWidth(), Traits::width * 4 / 5);
    EXPECT_EQ (constrainer->getMinimumHeight(), Traits::height * 4 / 5);
    EXPECT_EQ (constrainer->getMaximumWidth(), Traits::width * 2);
    EXPECT_EQ (constrainer->getMaximumHeight(), Traits::height * 2);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), static_cast<double> (Traits::width) / Traits::height);
    EXPECT_EQ (e.getTitle(), Traits::title);
    EXPECT_EQ (e.getStatusLabel().getTitle(), "Console status");
    EXPECT_EQ (e.getStatusLabel().getDescription(), Traits::statusDescription);
    EXPECT_EQ (e.getConsoleIdEditor().getTitle(), "Console ID");
    EXPECT_EQ (open.numberSlider().getTitle(), Traits::numberTitle);
}

// From the largest size down to the smallest every control stays usable: the gaps give way first, then every
// control in proportion, and captions and combo boxes get a smaller font rather than losing their text.
TYPED_TEST_P (EditorContract, EveryControlIsUsableAtEveryAllowedSize)
{
    using Traits = typename TestFixture::TraitsOfEditor;
    typename TestFixture::OpenEditor open;
    auto& e = *open.editor;
    e.refreshStatus();
    for (const bool consolePage : { false, true })
    {
        e.showConsolePage (consolePage);
        for (int height : Traits::usableHeights)
        {
            setHeightKeepingAspect (e, height, Traits::width, Traits::height);
            expectUsable (
                e, juce::String (consolePage ? "console page" : "controls") + ", height " + juce::String (height));
        }
    }

    // The smallest bridge: every meter keeps a bar wider than the gap beside it and a scale of over a pixel a dB.
    setHeightKeepingAspect (e, Traits::height * 4 / 5, Traits::width, Traits::height);
    const auto& geometry = e.getMeterBridge().getGeometry();
    for (std::size_t m = 0; m + 1 < geometry.wells.size(); ++m)
    {
        EXPECT_GE (geometry.wells[m].width, 3) << m;
        EXPECT_LT (geometry.wells[m].right(), geometry.wells[m + 1].x) << m;
    }
    EXPECT_GT (geometry.wells[0].height, static_cast<int> (plugin::bridge::topDb - plugin::bridge::floorDb));
}

TYPED_TEST_P (EditorContract, ConsoleIdIsCommittedOnReturnAndOnFocusLossAsTheProcessorKeepsIt)
{
    typename TestFixture::OpenEditor open;
    auto& field = open.field();
    EXPECT_EQ (field.getText(), "A");

    field.setText ("   Mixdown room twelve  ");
    ASSERT_TRUE (static_cast<bool> (field.onReturnKey)); // what pressing Return runs
    field.onReturnKey();
    EXPECT_EQ (open.processor->getConsoleId(), "Mixdown room twe");
    EXPECT_EQ (field.getText(), "Mixdown room twe");

    field.setText ("   ");
    open.editor->commitConsoleId();
    EXPECT_EQ (field.getText(), "A");
    ASSERT_TRUE (static_cast<bool> (field.onFocusLost));
    field.setText (" b "); // typed, then the focus moves on
    field.onFocusLost();
    EXPECT_EQ (open.processor->getConsoleId(), "b");
    EXPECT_EQ (field.getText(), "b");
}

// A host preset, undo or A/B compare changes the console behind the open editor: the fields follow at the next
// refresh, and moving the focus away afterwards must not write the old id back.
TYPED_TEST_P (EditorContract, FieldsFollowARestoreAndFocusLossDoesNotUndoIt)
{
    typename TestFixture::OpenEditor open ("Strings");
    open.processor->setLogicalId (3);
    open.restoreProjectOn ("Brass", 12);
    open.editor->refreshStatus();
    EXPECT_EQ (open.field().getText(), "Brass");
    EXPECT_EQ (open.numberSlider().getValue(), 12.0);

    open.field().onFocusLost();
    EXPECT_EQ (open.processor->getConsoleId(), "Brass");
    EXPECT_EQ (open.processor->getMembership().getLogicalId(), 12u);

    // Even before a refresh, a focus change without typing writes nothing, and the field then shows the new id.
    open.processor->setConsoleId ("Winds");
    open.field().onFocusLost();
    EXPECT_EQ (open.processor->getConsoleId(), "Winds");
    EXPECT_EQ (open.field().getText(), "Winds");
}

// Typing, a restore under the typing, then the text edited back to the id the field showed before the restore:
// once the focus leaves, the field shows the id the processor holds, never a stale one.
TYPED_TEST_P (EditorContract, AfterFocusLeavesTheFieldShowsTheProcessorsIdWhateverWasTyped)
{
    struct Case
    {
        const char* what;
        const char* typedAfterRestore; // the field's text when the focus leaves
    };
    const Case cases[] = {
        { "typed back to the id before the restore", "Strings" },
        { "typed back to the restored id", "Brass" },
        { "typed something else", "Keys" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        typename TestFixture::OpenEditor open ("Strings");
        open.field().setText ("Stri"); // typing under way
        open.restoreProjectOn ("Brass", 4);
        open.editor->refreshStatus();
        EXPECT_EQ (open.field().getText(), "Stri") << "what is being typed stays while the field has the focus";

        open.field().setText (c.typedAfterRestore);
        open.field().onFocusLost();
        EXPECT_EQ (open.field().getText(), open.processor->getConsoleId());
        EXPECT_EQ (open.processor->getConsoleId(), c.typedAfterRestore) << "what was typed is committed";
        open.editor->refreshStatus();
        EXPECT_EQ (open.field().getText(), open.processor->getConsoleId());
    }
}

TYPED_TEST_P (EditorContract, AnIdTypedButNotCommittedIsKeptWhenTheEditorCloses)
{
    typename TestFixture::OpenEditor open;
    open.field().setText ("Drums  ");
    open.editor.reset();
    EXPECT_EQ (open.processor->getConsoleId(), "Drums");
}

TYPED_TEST_P (EditorContract, MovingTheSliderSetsTheNumberOnceWithinItsRange)
{
    using Traits = typename TestFixture::TraitsOfEditor;
    typename TestFixture::OpenEditor open;
    auto& slider = open.numberSlider();
    EXPECT_EQ (slider.getMinimum(), 1.0);
    EXPECT_EQ (slider.getMaximum(), static_cast<double> (Traits::highestNumber));
    int calls = 0;
    auto original = slider.onValueChange;
    slider.onValueChange = [&] {
        ++calls;
        original();
    };
    slider.setValue (12.0, juce::sendNotificationSync);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (open.processor->getMembership().getLogicalId(), 12u);
    slider.setValue (Traits::highestNumber + 8.0, juce::sendNotificationSync);
    EXPECT_EQ (slider.getValue(), static_cast<double> (Traits::highestNumber));
    slider.setValue (-3.0, juce::sendNotificationSync);
    EXPECT_EQ (slider.getValue(), 1.0);
    EXPECT_EQ (open.processor->getMembership().getLogicalId(), 1u);
}

// The editor as drawn, at its initial, minimum and maximum size, against the pictures kept in the repository
// (tests/editor/reference; VELKOR_UPDATE_SCREENSHOTS=1 replaces them after a deliberate change of the look).
TYPED_TEST_P (EditorContract, ScreenshotsMatchTheReferencePictures)
{
    using Traits = typename TestFixture::TraitsOfEditor;
    typename TestFixture::OpenEditor open ("Studio A");
    open.processor->setLogicalId (Traits::screenshotNumber);
    open.processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    fillSine (buffer, Traits::screenshotPeak, Traits::screenshotFrequency, 48000.0);
    processInBlocks (*open.processor, buffer, 512); // lights the lamp
    open.reopen();
    open.editor->refreshStatus();

    for (const auto& [name, height] :
         { std::pair { "initial", Traits::height }, std::pair { "minimum", Traits::height * 4 / 5 },
           std::pair { "maximum", Traits::height * 2 } })
    {
        setHeightKeepingAspect (*open.editor, height, Traits::width, Traits::height);
        expectScreenshotMatchesReference (*open.editor, juce::String (Traits::screenshotName) + "-" + name);
    }
}

// The CONSOLE button in the header: reachable from the keyboard and by assistive technology, it shows the meter
// bridge in the controls' place and the controls again. A window opens on the controls; the page shown is no part
// of the plug-in's state.
TYPED_TEST_P (EditorContract, ConsoleButtonSwitchesPagesAndThePageIsNotSaved)
{
    typename TestFixture::OpenEditor open;
    auto& e = *open.editor;
    auto& button = e.getPageButton();
    EXPECT_EQ (button.getTitle(), "Console Page");
    EXPECT_EQ (button.getDescription(),
               "Switch between the controls and a meter bridge of every member of this console");
    EXPECT_FALSE (e.isShowingConsolePage());
    EXPECT_TRUE (button.isVisible());
    EXPECT_TRUE (open.field().isVisible());
    EXPECT_LE (button.getBottom(), 38 + 78) << "in the header band";
    EXPECT_EQ (button.getBounds(), plugin::toRectangle (plugin::bridge::pageButtonArea (e.getWidth())))
        << "where the hosted tests click it";

    const auto reachable = e.createKeyboardFocusTraverser()->getAllComponents (&e);
    EXPECT_NE (std::find (reachable.begin(), reachable.end(), &button), reachable.end());
    EXPECT_TRUE (static_cast<juce::Component&> (button).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)))
        << "Return clicks it";

    juce::MemoryBlock before;
    open.processor->getStateInformation (before);

    e.addToDesktop (0); // assistive technology sees a component on the screen
    auto* access = button.getAccessibilityHandler();
    ASSERT_NE (access, nullptr);
    EXPECT_TRUE (access->getCurrentState().isCheckable());
    EXPECT_FALSE (access->getCurrentState().isChecked());
    ASSERT_TRUE (access->getActions().invoke (juce::AccessibilityActionType::toggle));

    EXPECT_TRUE (e.isShowingConsolePage());
    EXPECT_TRUE (access->getCurrentState().isChecked());
    EXPECT_EQ (e.getMeterBridge().getBounds(),
               plugin::toRectangle (plugin::bridge::pageArea (e.getWidth(), e.getHeight())));
    EXPECT_FALSE (open.field().isVisible());
    EXPECT_FALSE (open.numberSlider().isVisible());
    EXPECT_TRUE (e.getStatusLabel().isVisible());
    EXPECT_TRUE (button.isVisible());

    juce::MemoryBlock after;
    open.processor->getStateInformation (after);
    EXPECT_EQ (after, before);

    ASSERT_TRUE (access->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_FALSE (e.isShowingConsolePage());
    EXPECT_FALSE (e.getMeterBridge().isVisible());
    EXPECT_TRUE (open.field().isVisible());
    EXPECT_TRUE (open.numberSlider().isVisible());
    e.removeFromDesktop();

    e.showConsolePage (true);
    open.reopen();
    EXPECT_FALSE (open.editor->isShowingConsolePage());
}

// The bridge shows every member of its own console where its role and number put it, in dB relative to the
// operating level chosen in this editor, and nothing of other consoles; a member that moves away leaves it.
TYPED_TEST_P (EditorContract, ConsolePageShowsItsConsoleRelativeToTheOperatingLevel)
{
    using Traits = typename TestFixture::TraitsOfEditor;
    const juce::String console = "bridge " + juce::String (Traits::highestNumber); // ids keep 16 characters
    typename TestFixture::OpenEditor open (console);
    TableMembers table (console);
    const auto second = table.add (InstanceRole::channel, 2, -30.0f);
    table.add (InstanceRole::channel, 1, -18.0f); // at the operating level
    table.add (InstanceRole::channel, 3, 0.5f);   // past full scale
    table.add (InstanceRole::channel, 64, -6.0f);
    table.add (InstanceRole::channel, 7, -20.0f); // number 7 twice: the louder shows
    table.add (InstanceRole::channel, 7, -10.0f);
    table.add (InstanceRole::channel, 0, -1.0f); // being auto-assigned: on no meter
    table.add (InstanceRole::groupBus, 4, -12.0f);
    table.add (InstanceRole::mainBus, 2, -3.0f);
    TableMembers elsewhere (console + " too");
    elsewhere.add (InstanceRole::channel, 5, -6.0f);

    auto& e = *open.editor;
    e.showConsolePage (true); // a refresh
    e.refreshStatus();
    const auto& bridge = e.getMeterBridge();
    const std::pair<int, float> shown[] = { { 0, 0.0f },
                                            { 1, -12.0f },
                                            { 2, 18.5f },
                                            { 63, 12.0f },
                                            { 6, 8.0f },
                                            { 64 + 3, 6.0f },
                                            { plugin::bridge::mainMeter, 15.0f } };
    for (const auto& [meter, db] : shown)
    {
        EXPECT_NEAR (bridge.shownDb (meter), db, 1.0e-3) << "meter " << meter;
        EXPECT_NEAR (bridge.holdDb (meter), db, 1.0e-3) << "meter " << meter;
    }
    EXPECT_FALSE (bridge.getMeter (4).present) << "channel 5 is on another console";
    int present = 0;
    for (int m = 0; m < plugin::bridge::meterCount; ++m)
        present += bridge.getMeter (m).present ? 1 : 0;
    EXPECT_EQ (present, 7);
    EXPECT_TRUE (bridge.getMeter (6).duplicate);
    EXPECT_FALSE (bridge.getMeter (0).duplicate);
    EXPECT_TRUE (bridge.getMeter (2).overLeft > 0);
    EXPECT_FALSE (bridge.getMeter (63).overLeft > 0);
    EXPECT_EQ (
        bridge.getOwnMeter(),
        plugin::bridge::meterFor (open.processor->registeredRole(), open.processor->getMembership().getLogicalId()));
    EXPECT_TRUE (e.getStatusLabel().getText().contains ("7 channel(s)")) << e.getStatusLabel().getText();

    // The operating level chosen here moves every meter.
    testing::setPlainValue (open.processor->getParameters(), "referenceLevel", 0.0f); // -20 dBFS
    e.refreshStatus();
    EXPECT_NEAR (bridge.shownDb (0), 2.0f, 1.0e-3);

    // A channel moved to another console leaves the bridge at the next refresh.
    table.moveTo (second, console + " too", 2, InstanceRole::channel);
    e.refreshStatus();
    EXPECT_FALSE (bridge.getMeter (1).present);
    EXPECT_TRUE (e.getStatusLabel().getText().contains ("6 channel(s)")) << e.getStatusLabel().getText();
}

// A refresh reads the table once and allocates nothing, on either page, as long as the status line says the same.
TYPED_TEST_P (EditorContract, ARefreshAllocatesNothing)
{
    const juce::String console = "refresh";
    typename TestFixture::OpenEditor open (console);
    TableMembers table (console);
    const auto loud = table.add (InstanceRole::channel, 1, -6.0f);
    table.add (InstanceRole::groupBus, 1, -12.0f);
    for (const bool consolePage : { false, true })
    {
        open.editor->showConsolePage (consolePage);
        open.editor->refreshStatus();
        ScopedAllocationCounter counter;
        for (int i = 0; i < 30; ++i)
        {
            table.publish (loud, -6.0f - static_cast<float> (i % 7)); // meters move, the counts stay
            open.editor->refreshStatus();
        }
        EXPECT_EQ (counter.allocations(), 0u) << (consolePage ? "console page" : "controls");
    }
}

// Eight editors showing the console page, refreshed and painted on the message thread while eight instances play:
// the audio thread still allocates nothing.
TYPED_TEST_P (EditorContract, EightOpenConsolePagesAddNoAllocationOnTheAudioThread)
{
    std::vector<std::unique_ptr<typename TestFixture::OpenEditor>> opened;
    for (int i = 0; i < 8; ++i)
    {
        opened.push_back (std::make_unique<typename TestFixture::OpenEditor> ("eight"));
        opened.back()->processor->setLogicalId (static_cast<unsigned int> (i + 1));
        opened.back()->processor->prepareToPlay (48000.0, 256);
        opened.back()->editor->showConsolePage (true);
    }

    std::atomic<bool> stop { false };
    std::atomic<std::size_t> audioAllocations { 0 };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        fillSine (buffer, 0.25, 440.0, 48000.0);
        juce::MidiBuffer midi;
        ScopedAllocationCounter counter;
        while (! stop.load() || blocks.load() < 64)
        {
            for (auto& o : opened)
                o->processor->processBlock (buffer, midi);
            ++blocks;
        }
        audioAllocations = counter.allocations();
    });
    juce::Image canvas (juce::Image::RGB, 1600, 900, true);
    for (int tick = 0; tick < 24; ++tick)
        for (auto& o : opened)
        {
            o->editor->refreshStatus();
            juce::Graphics g (canvas);
            o->editor->paintEntireComponent (g, false);
        }
    stop = true;
    audio.join();
    EXPECT_EQ (audioAllocations.load(), 0u);
    const auto fourth = plugin::bridge::meterFor (opened[3]->processor->registeredRole(), 4);
    EXPECT_TRUE (opened.front()->editor->getMeterBridge().getMeter (fourth).present) << "the pages saw the console";
}

// The console page as drawn from a table with known members, at the initial, minimum and maximum size: channels
// at their levels (one that went past full scale a moment ago, one whose peak hold stays above its bar), a group,
// the main bus, and this editor's own member marked.
TYPED_TEST_P (EditorContract, ConsolePageScreenshotsMatchTheReferencePictures)
{
    using Traits = typename TestFixture::TraitsOfEditor;
    const juce::String console = "page " + juce::String (Traits::highestNumber);
    typename TestFixture::OpenEditor open (console);
    open.processor->setLogicalId (Traits::screenshotNumber);
    open.processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    fillSine (buffer, Traits::screenshotPeak, Traits::screenshotFrequency, 48000.0);
    processInBlocks (*open.processor, buffer, 512); // its own meter and lamp

    TableMembers table (console);
    const auto kick = table.add (InstanceRole::channel, 1, -4.0f);
    table.add (InstanceRole::channel, 2, -14.0f);
    table.add (InstanceRole::channel, 3, -22.0f);
    table.add (InstanceRole::channel, 4, -31.0f);
    const auto snare = table.add (InstanceRole::channel, 5, 0.4f);
    table.add (InstanceRole::channel, 6, -16.5f);
    table.add (InstanceRole::groupBus, 1, -9.0f);
    if (open.processor->registeredRole() != InstanceRole::mainBus)
        table.add (InstanceRole::mainBus, 1, -4.5f);

    auto& e = *open.editor;
    e.showConsolePage (true);
    table.publish (kick, -9.0f); // the bar falls a dB a refresh and leaves the hold behind
    table.publish (snare, -12.0f);
    for (int refresh = 0; refresh < 4; ++refresh)
        e.refreshStatus();

    for (const auto& [name, height] :
         { std::pair { "initial", Traits::height }, std::pair { "minimum", Traits::height * 4 / 5 },
           std::pair { "maximum", Traits::height * 2 } })
    {
        setHeightKeepingAspect (e, height, Traits::width, Traits::height);
        expectScreenshotMatchesReference (e, juce::String (Traits::screenshotName) + "-console-" + name);
    }
}

REGISTER_TYPED_TEST_SUITE_P (EditorContract, WindowSizeLimitsAndAccessibility, EveryControlIsUsableAtEveryAllowedSize,
                             ConsoleIdIsCommittedOnReturnAndOnFocusLossAsTheProcessorKeepsIt,
                             FieldsFollowARestoreAndFocusLossDoesNotUndoIt,
                             AfterFocusLeavesTheFieldShowsTheProcessorsIdWhateverWasTyped,
                             AnIdTypedButNotCommittedIsKeptWhenTheEditorCloses,
                             MovingTheSliderSetsTheNumberOnceWithinItsRange, ScreenshotsMatchTheReferencePictures,
                             ConsoleButtonSwitchesPagesAndThePageIsNotSaved,
                             ConsolePageShowsItsConsoleRelativeToTheOperatingLevel, ARefreshAllocatesNothing,
                             EightOpenConsolePagesAddNoAllocationOnTheAudioThread,
                             ConsolePageScreenshotsMatchTheReferencePictures);

} // namespace zemdo::velkor::testing
