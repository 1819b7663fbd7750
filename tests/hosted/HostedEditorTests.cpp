// SPDX-License-Identifier: GPL-3.0-or-later
// Each bundle's editor opened through JUCE's VST3 hosting, in a real window under the test display, resized to
// its limits and closed again while an audio thread keeps processing blocks.

#include "tests/support/BareDisplay.h"
#include "tools/BundleHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zemdo::velkor
{
namespace
{

    struct EditorCase
    {
        const char* bundle;
        const char* name;
        juce::Rectangle<int> initial, minimum, maximum;
    };

    class HostedEditor : public ::testing::TestWithParam<EditorCase>
    {
    };

    TEST_P (HostedEditor, OpensResizesToItsLimitsAndClosesWhileAudioRuns)
    {
        const auto& c = GetParam();
        ASSERT_TRUE (testing::prepareBareDisplayForWindows())
            << "needs a display (the test command runs these under Xvfb)";
        BundleHost host;
        juce::String error;
        auto instance = host.load (juce::File (c.bundle), c.name, VELKOR_VENDOR, 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;
        ASSERT_TRUE (setMainLayout (*instance, juce::AudioChannelSet::stereo()));
        prepareHosted (*instance, 48000.0, 256);

        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::atomic<bool> finite { true };
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int n = 0; ! stop.load(); ++n)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, 0.3f * std::sin (0.03f * static_cast<float> (n * 256 + i)));
                instance->processBlock (buffer, midi);
                if (! std::isfinite (buffer.getMagnitude (0, 256)))
                    finite = false;
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        for (int round = 0; round < 2; ++round)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->setVisible (true);
            editor->addToDesktop (juce::ComponentPeer::windowIsResizable);
            dispatchMessages (300);
            EXPECT_EQ (editor->getLocalBounds(), c.initial);

            for (const auto& size : { c.minimum, c.maximum, c.initial })
            {
                editor->setSize (size.getWidth(), size.getHeight());
                dispatchMessages (150);
                EXPECT_EQ (editor->getLocalBounds(), size);
            }

            instance->editorBeingDeleted (editor.get());
            editor.reset();
            dispatchMessages (100);
        }

        stop = true;
        audio.join();
        instance->releaseResources();
        EXPECT_GT (blocks.load(), 10);
        EXPECT_TRUE (finite.load());
    }

    INSTANTIATE_TEST_SUITE_P (
        Bundles, HostedEditor,
        ::testing::Values (
            EditorCase { VELKOR_CHANNEL_BUNDLE, "Velkor Channel", { 720, 410 }, { 576, 328 }, { 1440, 820 } },
            EditorCase { VELKOR_BUS_BUNDLE, "Velkor Bus", { 760, 440 }, { 608, 352 }, { 1520, 880 } }),
        [] (const auto& test) { return test.index == 0 ? std::string ("Channel") : std::string ("Bus"); });

} // namespace
} // namespace zemdo::velkor
