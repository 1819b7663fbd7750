// SPDX-License-Identifier: GPL-3.0-or-later
// The channel editor, built on its real processor: what only the channel's window has (its controls and their
// layout, AUTO ASSIGN, the status line), plus the contract both editors keep.

#include "plugin/ChannelEditor.h"
#include "plugin/ChannelProcessor.h"
#include "tests/editor/EditorContractTests.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace zemdo::velkor
{

namespace testing
{
    // Everything the shared EditorContract suite reads that differs for the channel editor.
    template <>
    struct EditorTraits<ChannelEditor>
    {
        using Processor = ChannelProcessor;
        // This gives a minimum of 720*4/5 = 576 by 410*4/5 = 328 and a maximum of 1440 by 820.
        // Those are the two ends of usableHeights.
        static constexpr int width = 720, height = 410;
        // The contract sets 64 + 8 = 72 and expects it clamped to 64.
        static constexpr unsigned int highestNumber = 64;
        static constexpr const char* title = "Velkor Channel editor";
        static constexpr const char* numberTitle = "Channel Number";
        static constexpr const char* statusDescription = "Shared registry connection and active-channel status";
        // The largest and initial sizes, and the heights where the routing column's rows start to give way.
        static constexpr int usableHeights[] = { 820, 600, 410, 375, 360, 344, 335, 328 };
        // Gives the generic contract code the channel slider under the name every editor shares.
        static juce::Slider& numberSlider (ChannelEditor& e) { return e.getChannelSlider(); }
        static constexpr const char* screenshotName = "channel-editor";
        // The logical id shown in the screenshots. The bus uses 2.
        static constexpr unsigned int screenshotNumber = 12;
        static constexpr double screenshotPeak = 0.3, screenshotFrequency = 440.0;
    };

    // Runs every registered EditorContract test against ChannelEditor, under the prefix Channel.
    INSTANTIATE_TYPED_TEST_SUITE_P (Channel, EditorContract, ChannelEditor);
} // namespace testing

namespace
{

    using testing::makeProcessor;

    using OpenEditor = testing::OpenEditor<ChannelEditor>;

    TEST (ChannelEditor, OwnControlsAccessibility)
    {
        OpenEditor open;
        EXPECT_EQ (open.editor->getDriveSlider().getTitle(), "Amplifier B Drive");
        EXPECT_EQ (open.editor->getAutoAssignButton().getDescription(),
                   "Choose the first unused channel number on this console");
    }

    TEST (ChannelEditor, ControlsFollowTheParameters)
    {
        OpenEditor open;
        auto& e = *open.editor;
        EXPECT_EQ (e.getDriveSlider().getValue(), 0.0);
        EXPECT_EQ (e.getDnaSlider().getValue(), 35.0);
        // A double-click returns the DNA slider to its initial value of 35.
        EXPECT_EQ (e.getDnaSlider().getDoubleClickReturnValue(), 35.0);
        // The second level item is selected at first. Item 0 is -20 dBFS, the level the contract
        // sets with plain value 0.
        EXPECT_EQ (e.getLevelBox().getSelectedId(), 2);
        EXPECT_EQ (e.getLevelBox().getItemText (0), "-20 dBFS");
        EXPECT_EQ (e.getChannelSlider().getMinimum(), 1.0);
        EXPECT_EQ (e.getChannelSlider().getMaximum(), 64.0);
        // Values are shown with two decimals and a dB suffix.
        EXPECT_EQ (e.getDriveSlider().getTextFromValue (6.0), "6.00 dB");

        e.getDriveSlider().setValue (-4.5, juce::sendNotificationSync);
        // The synchronous notification has already passed -4.5 to the engine parameters.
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

    // AUTO ASSIGN sets the number itself and moves the slider without the slider setting it a second time.
    TEST (ChannelEditor, AutoAssignMovesTheSliderWithoutASecondCall)
    {
        OpenEditor open;
        auto& slider = open.editor->getChannelSlider();
        // This first move goes through the editor's own callback, before the counting wrapper is
        // installed.
        slider.setValue (17.0, juce::sendNotificationSync);
        int calls = 0;
        // The wrapper keeps the editor's callback and still calls it, so each notified change is
        // counted once.
        auto original = slider.onValueChange;
        slider.onValueChange = [&] {
            ++calls;
            original();
        };
        open.editor->autoAssign();
        // Zero calls shows that autoAssign moved the slider without a notification.
        EXPECT_EQ (calls, 0);
        EXPECT_EQ (slider.getValue(), static_cast<double> (open.processor->getMembership().getLogicalId()));
    }

    TEST (ChannelEditor, AutoAssignTakesTheLowestFreeChannel)
    {
        // Held in a vector, so each one stays on the table until the test ends.
        std::vector<std::unique_ptr<ChannelProcessor>> others;
        for (unsigned int number : { 1u, 2u, 4u })
        {
            others.push_back (makeProcessor<ChannelProcessor>());
            others.back()->setConsoleId ("assign");
            others.back()->setLogicalId (number);
            // Preparing puts each on the table. Numbers 1, 2 and 4 leave 3 as the lowest gap.
            others.back()->prepareToPlay (48000.0, 64);
        }
        OpenEditor open ("assign");
        // This instance holds 9, above the gap. Auto-assign still picks 3.
        open.processor->setLogicalId (9);
        open.processor->prepareToPlay (48000.0, 64);
        open.editor->autoAssign();
        EXPECT_EQ (open.editor->getChannelSlider().getValue(), 3.0);
        EXPECT_EQ (open.processor->getMembership().getLogicalId(), 3u);

        // A console of one: auto-assign moves 5 to 1. A second call stays at 1, so the instance's
        // own entry does not count as taken.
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
        // This processor has not been prepared yet, so it is not counted: 0 channels.
        EXPECT_EQ (open.editor->getStatusLabel().getText(),
                   "CURRENT SUMMING ENGINE  |  0 channel(s) on console  |  registry shared");

        auto other = makeProcessor<ChannelProcessor>();
        other->setConsoleId ("STATUS"); // the same console: ASCII case does not matter
        other->prepareToPlay (48000.0, 64);
        // Now this processor and the "STATUS" one are counted, giving 2. The one on "another" is
        // left out.
        open.processor->prepareToPlay (48000.0, 64);
        auto elsewhere = makeProcessor<ChannelProcessor>();
        elsewhere->setConsoleId ("another");
        elsewhere->prepareToPlay (48000.0, 64);

        open.editor->refreshStatus();
        EXPECT_EQ (open.editor->getStatusLabel().getText(),
                   "CURRENT SUMMING ENGINE  |  2 channel(s) on console  |  registry shared");
    }
} // namespace
} // namespace zemdo::velkor
