// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What both editors promise, on their real processors: the window's size, limits and accessibility, every
// control usable at every allowed size, the console id field and the number slider following the processor
// whatever changes it, and the pictures. Instantiated once per editor, with a traits specialisation that names
// what differs.

#include "tests/editor/EditorTestSupport.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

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
    for (int height : Traits::usableHeights)
    {
        setHeightKeepingAspect (e, height, Traits::width, Traits::height);
        expectUsable (e, "height " + juce::String (height));
    }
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

REGISTER_TYPED_TEST_SUITE_P (EditorContract, WindowSizeLimitsAndAccessibility, EveryControlIsUsableAtEveryAllowedSize,
                             ConsoleIdIsCommittedOnReturnAndOnFocusLossAsTheProcessorKeepsIt,
                             FieldsFollowARestoreAndFocusLossDoesNotUndoIt,
                             AfterFocusLeavesTheFieldShowsTheProcessorsIdWhateverWasTyped,
                             AnIdTypedButNotCommittedIsKeptWhenTheEditorCloses,
                             MovingTheSliderSetsTheNumberOnceWithinItsRange, ScreenshotsMatchTheReferencePictures);

} // namespace zemdo::velkor::testing
