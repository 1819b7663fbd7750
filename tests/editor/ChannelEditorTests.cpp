// SPDX-License-Identifier: GPL-3.0-or-later
// The channel editor, built on its real processor: layout, limits, membership controls, status line, pictures.

#include "plugin/ChannelEditor.h"
#include "plugin/ChannelProcessor.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace zemdo::velkor
{
namespace
{

    using testing::makeProcessor;

    struct OpenEditor
    {
        explicit OpenEditor (const juce::String& consoleId = "A") : processor (makeProcessor<ChannelProcessor>())
        {
            processor->setConsoleId (consoleId);
            editor.reset (dynamic_cast<ChannelEditor*> (processor->createEditor()));
        }
        ~OpenEditor() { editor.reset(); }

        std::unique_ptr<ChannelProcessor> processor;
        std::unique_ptr<ChannelEditor> editor;
    };

    TEST (ChannelEditor, WindowSizeLimitsAndAccessibility)
    {
        OpenEditor open;
        auto& e = *open.editor;
        EXPECT_EQ (e.getWidth(), 720);
        EXPECT_EQ (e.getHeight(), 410);
        EXPECT_TRUE (e.isResizable());
        EXPECT_TRUE (e.isOpaque());
        auto* constrainer = e.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 576);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1440);
        EXPECT_EQ (constrainer->getMinimumHeight(), 328);
        EXPECT_EQ (constrainer->getMaximumHeight(), 820);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 720.0 / 410.0);
        EXPECT_EQ (e.getTitle(), "Velkor Channel editor");
        EXPECT_EQ (e.getDriveSlider().getTitle(), "Amplifier B Drive");
        EXPECT_EQ (e.getAutoAssignButton().getDescription(), "Choose the first unused channel number on this console");
        EXPECT_EQ (e.getStatusLabel().getTitle(), "Console status");
        EXPECT_TRUE (e.isKeyboardFocusContainer());
    }

    TEST (ChannelEditor, ControlsFollowTheParameters)
    {
        OpenEditor open;
        auto& e = *open.editor;
        EXPECT_EQ (e.getDriveSlider().getValue(), 0.0);
        EXPECT_EQ (e.getDnaSlider().getValue(), 35.0);
        EXPECT_EQ (e.getDnaSlider().getDoubleClickReturnValue(), 35.0);
        EXPECT_EQ (e.getLevelBox().getSelectedId(), 2);
        EXPECT_EQ (e.getLevelBox().getItemText (0), "-20 dBFS");
        EXPECT_EQ (e.getChannelSlider().getMinimum(), 1.0);
        EXPECT_EQ (e.getChannelSlider().getMaximum(), 64.0);
        EXPECT_EQ (e.getDriveSlider().getTextFromValue (6.0), "6.00 dB");

        e.getDriveSlider().setValue (-4.5, juce::sendNotificationSync);
        EXPECT_EQ (open.processor->currentEngineParameters().driveDb, -4.5);
    }

    TEST (ChannelEditor, LayoutAtTheInitialSize)
    {
        OpenEditor open;
        auto& e = *open.editor;
        const auto caption = [&] (const char* text) { return testing::findCaption (e, text); };
        testing::expectLayout ({
            { "driveCaption", caption ("AMPLIFIER B DRIVE"), { 44, 124, 131, 24 } },
            { "driveSlider", &e.getDriveSlider(), { 52, 148, 115, 174 } },
            { "dnaCaption", caption ("CHANNEL DNA"), { 175, 124, 131, 24 } },
            { "dnaSlider", &e.getDnaSlider(), { 183, 148, 115, 174 } },
            { "levelCaption", caption ("OPERATING LEVEL"), { 306, 124, 132, 24 } },
            { "levelBox", &e.getLevelBox(), { 318, 148, 108, 32 } },
            { "consoleCaption", caption ("CONSOLE ID"), { 454, 124, 218, 22 } },
            { "consoleIdEditor", &e.getConsoleIdEditor(), { 454, 146, 218, 32 } },
            { "channelCaption", caption ("CHANNEL"), { 454, 188, 218, 22 } },
            { "channelSlider", &e.getChannelSlider(), { 454, 210, 218, 34 } },
            { "autoAssignButton", &e.getAutoAssignButton(), { 470, 256, 186, 31 } },
            { "statusLabel", &e.getStatusLabel(), { 46, 339, 628, 24 } },
        });
    }

    // From the largest size down to the smallest every control stays usable: the gaps give way first, then every
    // control in proportion, and captions and the level box get a smaller font rather than losing their text.
    TEST (ChannelEditor, EveryControlIsUsableAtEveryAllowedSize)
    {
        OpenEditor open;
        auto& e = *open.editor;
        e.refreshStatus();
        for (int height : { 820, 600, 410, 375, 360, 344, 335, 328 })
        {
            testing::setHeightKeepingAspect (e, height, 720, 410);
            testing::expectUsable (e, "height " + juce::String (height));
        }
    }

    TEST (ChannelEditor, ConsoleIdIsCommittedOnReturnAndOnFocusLossAsTheProcessorKeepsIt)
    {
        OpenEditor open;
        auto& field = open.editor->getConsoleIdEditor();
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
    }

    // A host preset, undo or A/B compare changes the console behind the open editor: the fields follow at the next
    // refresh, and moving the focus away afterwards must not write the old id back.
    TEST (ChannelEditor, FieldsFollowARestoreAndFocusLossDoesNotUndoIt)
    {
        OpenEditor open ("Strings");
        open.processor->setLogicalId (3);
        juce::MemoryBlock other;
        {
            auto source = makeProcessor<ChannelProcessor>();
            source->setConsoleId ("Brass");
            source->setLogicalId (12);
            source->getStateInformation (other);
        }
        open.processor->setStateInformation (other.getData(), static_cast<int> (other.getSize()));
        open.editor->refreshStatus();
        EXPECT_EQ (open.editor->getConsoleIdEditor().getText(), "Brass");
        EXPECT_EQ (open.editor->getChannelSlider().getValue(), 12.0);

        open.editor->getConsoleIdEditor().onFocusLost();
        EXPECT_EQ (open.processor->getConsoleId(), "Brass");
        EXPECT_EQ (open.processor->getMembership().getLogicalId(), 12u);

        // Even before a refresh, a focus change without typing writes nothing.
        open.processor->setConsoleId ("Winds");
        open.editor->getConsoleIdEditor().onFocusLost();
        EXPECT_EQ (open.processor->getConsoleId(), "Winds");
    }

    TEST (ChannelEditor, AnIdTypedButNotCommittedIsKeptWhenTheEditorCloses)
    {
        OpenEditor open;
        open.editor->getConsoleIdEditor().setText ("Drums  ");
        open.editor.reset();
        EXPECT_EQ (open.processor->getConsoleId(), "Drums");
    }

    TEST (ChannelEditor, MovingTheSliderSetsTheNumberOnce)
    {
        OpenEditor open;
        auto& slider = open.editor->getChannelSlider();
        int calls = 0;
        auto original = slider.onValueChange;
        slider.onValueChange = [&] {
            ++calls;
            original();
        };
        slider.setValue (17.0, juce::sendNotificationSync);
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (open.processor->getMembership().getLogicalId(), 17u);

        // AUTO ASSIGN sets the number itself and moves the slider without a second call.
        open.editor->autoAssign();
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (slider.getValue(), static_cast<double> (open.processor->getMembership().getLogicalId()));
    }

    TEST (ChannelEditor, AutoAssignTakesTheLowestFreeChannel)
    {
        std::vector<std::unique_ptr<ChannelProcessor>> others;
        for (unsigned int number : { 1u, 2u, 4u })
        {
            others.push_back (makeProcessor<ChannelProcessor>());
            others.back()->setConsoleId ("assign");
            others.back()->setLogicalId (number);
            others.back()->prepareToPlay (48000.0, 64);
        }
        OpenEditor open ("assign");
        open.processor->setLogicalId (9);
        open.processor->prepareToPlay (48000.0, 64);
        open.editor->autoAssign();
        EXPECT_EQ (open.editor->getChannelSlider().getValue(), 3.0);
        EXPECT_EQ (open.processor->getMembership().getLogicalId(), 3u);

        OpenEditor alone ("alone");
        alone.processor->setLogicalId (5);
        alone.processor->prepareToPlay (48000.0, 64);
        alone.editor->autoAssign();
        EXPECT_EQ (alone.processor->getMembership().getLogicalId(), 1u);
        alone.editor->autoAssign();
        EXPECT_EQ (alone.processor->getMembership().getLogicalId(), 1u);
    }

    TEST (ChannelEditor, StatusLineCountsThePlayingChannelsOfItsConsole)
    {
        OpenEditor open ("status");
        EXPECT_EQ (open.editor->getStatusLabel().getText(), ""); // until the first refresh
        open.editor->refreshStatus();
        EXPECT_EQ (open.editor->getStatusLabel().getText(),
                   "CURRENT SUMMING ENGINE  |  0 channel(s) on console  |  registry shared");

        auto other = makeProcessor<ChannelProcessor>();
        other->setConsoleId ("STATUS"); // the same console: ASCII case does not matter
        other->prepareToPlay (48000.0, 64);
        open.processor->prepareToPlay (48000.0, 64);
        auto elsewhere = makeProcessor<ChannelProcessor>();
        elsewhere->setConsoleId ("another");
        elsewhere->prepareToPlay (48000.0, 64);

        open.editor->refreshStatus();
        EXPECT_EQ (open.editor->getStatusLabel().getText(),
                   "CURRENT SUMMING ENGINE  |  2 channel(s) on console  |  registry shared");
    }

    TEST (ChannelEditor, ScreenshotsAtInitialMinimumAndMaximumSize)
    {
        OpenEditor open ("Studio A");
        open.processor->setLogicalId (12);
        open.processor->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        testing::fillSine (buffer, 0.3, 440.0, 48000.0);
        testing::processInBlocks (*open.processor, buffer, 512); // lights the lamp
        open.editor.reset (dynamic_cast<ChannelEditor*> (open.processor->createEditor()));
        open.editor->refreshStatus();

        for (const auto& [name, height] :
             { std::pair { "initial", 410 }, std::pair { "minimum", 328 }, std::pair { "maximum", 820 } })
        {
            testing::setHeightKeepingAspect (*open.editor, height, 720, 410);
            testing::writeScreenshot (*open.editor, juce::String ("channel-editor-") + name);
        }
        EXPECT_TRUE (juce::File (VELKOR_SCREENSHOT_DIR).getChildFile ("channel-editor-initial.png").existsAsFile());
    }

} // namespace
} // namespace zemdo::velkor
