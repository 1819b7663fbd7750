// SPDX-License-Identifier: GPL-3.0-or-later
// The bus editor, built on its real processor: what only the bus's window has (its controls and their layout,
// the role, the status line), plus the contract both editors keep.

#include "plugin/BusEditor.h"
#include "plugin/BusProcessor.h"
#include "registry/ConsoleRegistry.h"
#include "tests/editor/EditorContractTests.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace zemdo::velkor
{

namespace testing
{
    // Everything the shared EditorContract suite reads that differs for the bus editor, so the
    // typed tests can stay generic.
    template <>
    struct EditorTraits<BusEditor>
    {
        using Processor = BusProcessor;
        // The contract derives the size limits from these numbers: minimum 760*4/5 = 608 by
        // 440*4/5 = 352, maximum 1520 by 880, aspect 760/440. That is why usableHeights runs from
        // 880 down to 352.
        static constexpr int width = 760, height = 440;
        // The slider's top value. The contract sets 32 + 8 = 40 and expects it clamped to 32. It
        // also builds the console id "bridge 32".
        static constexpr unsigned int highestNumber = 32;
        static constexpr const char* title = "Velkor Bus editor";
        static constexpr const char* numberTitle = "Bus Number";
        // Compared exactly with the status label's accessibility description.
        static constexpr const char* statusDescription = "Shared registry connection and active-bus status";
        // The largest and initial sizes, and the heights where the routing column's rows start to give way.
        static constexpr int usableHeights[] = { 880, 600, 440, 394, 370, 362, 352 };
        // Gives the generic contract code the bus slider under the name every editor shares.
        static juce::Slider& numberSlider (BusEditor& e) { return e.getBusSlider(); }
        static constexpr const char* screenshotName = "bus-editor";
        // The logical id set before the screenshots are drawn, so it shows in the reference
        // pictures.
        static constexpr unsigned int screenshotNumber = 2;
        // A sine at this peak and frequency, 48 kHz, is processed before drawing, so the pictures
        // depend on both values.
        static constexpr double screenshotPeak = 0.5, screenshotFrequency = 220.0;
    };

    // Runs every test registered for EditorContract against BusEditor, under the prefix Bus.
    INSTANTIATE_TYPED_TEST_SUITE_P (Bus, EditorContract, BusEditor);
} // namespace testing

namespace
{

    using testing::makeProcessor;

    using OpenEditor = testing::OpenEditor<BusEditor>;

    TEST (BusEditor, OwnControlsAccessibility)
    {
        OpenEditor open;
        EXPECT_EQ (open.editor->getRoleBox().getTitle(), "Bus Role");
        EXPECT_EQ (open.editor->getTrimSlider().getDescription(), "Post-model output trim in decibels");
    }

    TEST (BusEditor, ControlsFollowTheParameters)
    {
        OpenEditor open;
        auto& e = *open.editor;
        // Id 2 is the initial role; item 0 is "Group Bus", so id 1 is Group Bus. The status test
        // shows id 2 reads MAIN.
        EXPECT_EQ (e.getRoleBox().getSelectedId(), 2);
        EXPECT_EQ (e.getRoleBox().getItemText (0), "Group Bus");
        EXPECT_EQ (e.getTrimSlider().getMinimum(), -18.0);
        EXPECT_EQ (e.getTrimSlider().getMaximum(), 18.0);
        EXPECT_EQ (e.getBusSlider().getMaximum(), 32.0);

        // The synchronous notification runs the box's callback before the next line, so the
        // processor's role is already updated when it is checked.
        e.getRoleBox().setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (open.processor->registeredRole(), InstanceRole::groupBus);
        e.getTrimSlider().setValue (-7.25, juce::sendNotificationSync);
        // -7.25 lies inside the -18 to 18 range and reaches the engine parameters unchanged.
        EXPECT_EQ (open.processor->currentEngineParameters().outputTrimDb, -7.25);
    }

    TEST (BusEditor, LayoutAtTheInitialSize)
    {
        OpenEditor open;
        auto& e = *open.editor;
        const auto caption = [&] (const char* text) { return testing::findCaption (e, text); };
        // The bounds are x, y, width, height at the initial 760 by 440.
        testing::expectLayout ({
            { "driveCaption", caption ("RECEIVING STAGE DRIVE"), { 44, 124, 150, 24 } },
            { "driveSlider", &e.getDriveSlider(), { 49, 148, 140, 204 } },
            { "trimCaption", caption ("OUTPUT TRIM"), { 194, 124, 150, 24 } },
            { "trimSlider", &e.getTrimSlider(), { 199, 148, 140, 204 } },
            { "levelCaption", caption ("OPERATING LEVEL"), { 344, 124, 152, 24 } },
            { "levelBox", &e.getLevelBox(), { 353, 148, 134, 32 } },
            { "consoleCaption", caption ("CONSOLE ID"), { 512, 124, 200, 22 } },
            { "consoleIdEditor", &e.getConsoleIdEditor(), { 512, 146, 200, 32 } },
            { "busCaption", caption ("BUS"), { 512, 186, 200, 22 } },
            { "busSlider", &e.getBusSlider(), { 512, 208, 200, 34 } },
            { "roleCaption", caption ("ROLE"), { 512, 252, 200, 22 } },
            { "roleBox", &e.getRoleBox(), { 512, 274, 200, 32 } },
            { "statusLabel", &e.getStatusLabel(), { 46, 369, 668, 24 } },
        });
    }

    // After a restore the role box and the status line follow the restored role.
    TEST (BusEditor, RoleFollowsARestore)
    {
        OpenEditor open ("Mix");
        juce::MemoryBlock other;
        {
            // The source lives only in this block. It is destroyed before its saved state is
            // restored into the open processor.
            auto source = makeProcessor<BusProcessor>();
            source->setConsoleId ("Stems");
            source->setLogicalId (7);
            // Plain value 0 is the first role, which the box shows as id 1 (Group Bus).
            testing::setPlainValue (source->getParameters(), "busRole", 0.0f);
            source->getStateInformation (other);
        }
        open.processor->setStateInformation (other.getData(), static_cast<int> (other.getSize()));
        // The editor takes up the restored role only at a refresh, so the checks come after this
        // call.
        open.editor->refreshStatus();
        EXPECT_EQ (open.editor->getRoleBox().getSelectedId(), 1);
        EXPECT_TRUE (open.editor->getStatusLabel().getText().contains ("GROUP"));
    }

    TEST (BusEditor, StatusLineNamesTheRoleAndCountsChannelsAndGroups)
    {
        OpenEditor open ("status");
        EXPECT_EQ (open.editor->getStatusLabel().getText(), "");
        open.editor->getRoleBox().setSelectedId (1, juce::sendNotificationSync); // Group Bus
        // Once prepared, this bus is counted, so the expected line's "1 group(s)" is the bus
        // itself.
        open.processor->prepareToPlay (48000.0, 64);

        // Two channel instances of the same console, as the channel plug-in's module would register them.
        const auto console = ConsoleRegistry::hashConsoleId ("status");
        // These raw entries go straight onto the process-wide table. They must be disconnected at
        // the end, or later tests on "status" would count them.
        const auto first = ConsoleRegistry::connect (console, 1, InstanceRole::channel);
        const auto second = ConsoleRegistry::connect (console, 2, InstanceRole::channel);

        open.editor->refreshStatus();
        EXPECT_EQ (open.editor->getStatusLabel().getText(),
                   "CURRENT SUMMING ENGINE  |  GROUP  |  2 channel(s), 1 group(s)  |  registry shared");

        // The role word follows the parameter at once, before the processor has played a block.
        open.editor->getRoleBox().setSelectedId (2, juce::sendNotificationSync);
        open.editor->refreshStatus();
        // The counts stay "1 group(s)" while the role word already reads MAIN.
        EXPECT_EQ (open.editor->getStatusLabel().getText(),
                   "CURRENT SUMMING ENGINE  |  MAIN  |  2 channel(s), 1 group(s)  |  registry shared");

        ConsoleRegistry::disconnect (first);
        ConsoleRegistry::disconnect (second);
    }
} // namespace
} // namespace zemdo::velkor
