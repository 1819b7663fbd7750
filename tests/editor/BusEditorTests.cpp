// SPDX-License-Identifier: GPL-3.0-or-later
// The bus editor, built on its real processor: layout, limits, membership controls, status line, pictures.

#include "plugin/BusEditor.h"
#include "plugin/BusProcessor.h"
#include "registry/ConsoleRegistry.h"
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
        explicit OpenEditor (const juce::String& consoleId = "A") : processor (makeProcessor<BusProcessor>())
        {
            processor->setConsoleId (consoleId);
            editor.reset (dynamic_cast<BusEditor*> (processor->createEditor()));
        }
        ~OpenEditor() { editor.reset(); }

        std::unique_ptr<BusProcessor> processor;
        std::unique_ptr<BusEditor> editor;
    };

    TEST (BusEditor, WindowSizeLimitsAndAccessibility)
    {
        OpenEditor open;
        auto& e = *open.editor;
        EXPECT_EQ (e.getWidth(), 760);
        EXPECT_EQ (e.getHeight(), 440);
        EXPECT_TRUE (e.isResizable());
        EXPECT_TRUE (e.isOpaque());
        auto* constrainer = e.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 608);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1520);
        EXPECT_EQ (constrainer->getMinimumHeight(), 352);
        EXPECT_EQ (constrainer->getMaximumHeight(), 880);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 760.0 / 440.0);
        EXPECT_EQ (e.getTitle(), "Velkor Bus editor");
        EXPECT_EQ (e.getRoleBox().getTitle(), "Bus Role");
        EXPECT_EQ (e.getTrimSlider().getDescription(), "Post-model output trim in decibels");
        EXPECT_EQ (e.getStatusLabel().getDescription(), "Shared registry connection and active-bus status");
    }

    TEST (BusEditor, ControlsFollowTheParameters)
    {
        OpenEditor open;
        auto& e = *open.editor;
        EXPECT_EQ (e.getRoleBox().getSelectedId(), 2);
        EXPECT_EQ (e.getRoleBox().getItemText (0), "Group Bus");
        EXPECT_EQ (e.getTrimSlider().getMinimum(), -18.0);
        EXPECT_EQ (e.getTrimSlider().getMaximum(), 18.0);
        EXPECT_EQ (e.getBusSlider().getMaximum(), 32.0);

        e.getRoleBox().setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (open.processor->registeredRole(), InstanceRole::groupBus);
        e.getTrimSlider().setValue (-7.25, juce::sendNotificationSync);
        EXPECT_EQ (open.processor->currentEngineParameters().outputTrimDb, -7.25);
    }

    TEST (BusEditor, LayoutAtTheInitialSize)
    {
        OpenEditor open;
        auto& e = *open.editor;
        const auto caption = [&] (const char* text) { return testing::findCaption (e, text); };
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

    // The routing column squeezes its gaps, then every row, instead of dropping the role box; captions and combo
    // boxes keep their text whole at every size.
    TEST (BusEditor, EveryControlIsUsableAtEveryAllowedSize)
    {
        OpenEditor open;
        auto& e = *open.editor;
        e.refreshStatus();
        for (int height : { 880, 600, 440, 394, 370, 362, 352 })
        {
            testing::setHeightKeepingAspect (e, height, 760, 440);
            testing::expectUsable (e, "height " + juce::String (height));
        }
    }

    // After a restore the number and the role follow; the id field follows too and a focus change leaves it be.
    TEST (BusEditor, FieldsFollowARestore)
    {
        OpenEditor open ("Mix");
        juce::MemoryBlock other;
        {
            auto source = makeProcessor<BusProcessor>();
            source->setConsoleId ("Stems");
            source->setLogicalId (7);
            testing::setPlainValue (source->getParameters(), "busRole", 0.0f);
            source->getStateInformation (other);
        }
        open.processor->setStateInformation (other.getData(), static_cast<int> (other.getSize()));
        open.editor->refreshStatus();
        EXPECT_EQ (open.editor->getConsoleIdEditor().getText(), "Stems");
        EXPECT_EQ (open.editor->getBusSlider().getValue(), 7.0);
        EXPECT_EQ (open.editor->getRoleBox().getSelectedId(), 1);
        EXPECT_TRUE (open.editor->getStatusLabel().getText().contains ("GROUP"));
        open.editor->getConsoleIdEditor().onFocusLost();
        EXPECT_EQ (open.processor->getConsoleId(), "Stems");
    }

    TEST (BusEditor, ConsoleIdCommitShowsWhatTheProcessorKept)
    {
        OpenEditor open;
        auto& field = open.editor->getConsoleIdEditor();
        field.setText ("  group bus number seventeen ");
        ASSERT_TRUE (static_cast<bool> (field.onReturnKey)); // what pressing Return runs
        field.onReturnKey();
        EXPECT_EQ (field.getText(), "group bus number");
        EXPECT_EQ (open.processor->getConsoleId(), "group bus number");
    }

    TEST (BusEditor, MovingTheSliderSetsTheNumberOnceWithinOneToThirtyTwo)
    {
        OpenEditor open;
        auto& slider = open.editor->getBusSlider();
        int calls = 0;
        auto original = slider.onValueChange;
        slider.onValueChange = [&] {
            ++calls;
            original();
        };
        slider.setValue (12.0, juce::sendNotificationSync);
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (open.processor->getMembership().getLogicalId(), 12u);
        slider.setValue (40.0, juce::sendNotificationSync);
        EXPECT_EQ (slider.getValue(), 32.0);
        slider.setValue (-3.0, juce::sendNotificationSync);
        EXPECT_EQ (slider.getValue(), 1.0);
    }

    TEST (BusEditor, StatusLineNamesTheRoleAndCountsChannelsAndGroups)
    {
        OpenEditor open ("status");
        EXPECT_EQ (open.editor->getStatusLabel().getText(), "");
        open.editor->getRoleBox().setSelectedId (1, juce::sendNotificationSync); // Group Bus
        open.processor->prepareToPlay (48000.0, 64);

        // Two channel instances of the same console, as the channel plug-in's module would register them.
        const auto console = ConsoleRegistry::hashConsoleId ("status");
        const auto first = ConsoleRegistry::connect (console, 1, InstanceRole::channel);
        const auto second = ConsoleRegistry::connect (console, 2, InstanceRole::channel);

        open.editor->refreshStatus();
        EXPECT_EQ (open.editor->getStatusLabel().getText(),
                   "CURRENT SUMMING ENGINE  |  GROUP  |  2 channel(s), 1 group(s)  |  registry shared");

        // The role word follows the parameter at once, before the processor has played a block.
        open.editor->getRoleBox().setSelectedId (2, juce::sendNotificationSync);
        open.editor->refreshStatus();
        EXPECT_EQ (open.editor->getStatusLabel().getText(),
                   "CURRENT SUMMING ENGINE  |  MAIN  |  2 channel(s), 1 group(s)  |  registry shared");

        ConsoleRegistry::disconnect (first);
        ConsoleRegistry::disconnect (second);
    }

    TEST (BusEditor, ScreenshotsAtInitialMinimumAndMaximumSize)
    {
        OpenEditor open ("Studio A");
        open.processor->setLogicalId (2);
        open.processor->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        testing::fillSine (buffer, 0.5, 220.0, 48000.0);
        testing::processInBlocks (*open.processor, buffer, 512); // lights the lamp
        open.editor.reset (dynamic_cast<BusEditor*> (open.processor->createEditor()));
        open.editor->refreshStatus();

        for (const auto& [name, height] :
             { std::pair { "initial", 440 }, std::pair { "minimum", 352 }, std::pair { "maximum", 880 } })
        {
            testing::setHeightKeepingAspect (*open.editor, height, 760, 440);
            testing::writeScreenshot (*open.editor, juce::String ("bus-editor-") + name);
        }
        EXPECT_TRUE (juce::File (VELKOR_SCREENSHOT_DIR).getChildFile ("bus-editor-initial.png").existsAsFile());
    }

} // namespace
} // namespace zemdo::velkor
