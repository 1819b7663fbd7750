// SPDX-License-Identifier: GPL-3.0-or-later
// Each bundle's editor opened through JUCE's VST3 hosting, in a real window under the test display, resized to
// its limits and closed again while an audio thread keeps processing blocks; and through both hostings in
// windows of the sizes and shapes hosts give, looked at as the display shows them.

#include "tests/hosted/HostedTestSupport.h"
#include "tests/support/BareDisplay.h"
#include "tools/console/BundleHost.h"

#include <gtest/gtest.h>

#include <algorithm>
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
                // A window larger than the screen may be held smaller by the system (Wine does so for some sizes
                // without a display); it must still keep the editor's shape and limits.
                const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
                if (screen.getWidth() >= size.getWidth() && screen.getHeight() >= size.getHeight())
                {
                    EXPECT_EQ (editor->getLocalBounds(), size);
                }
                else
                {
                    EXPECT_TRUE (c.minimum.getWidth() <= editor->getWidth() && editor->getWidth() <= size.getWidth())
                        << editor->getLocalBounds().toString();
                    EXPECT_NEAR (editor->getWidth() * c.initial.getHeight(), editor->getHeight() * c.initial.getWidth(),
                                 c.initial.getWidth())
                        << editor->getLocalBounds().toString();
                }
            }

            testing::closeHostedEditor (*instance, editor);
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

    // The editor's own dark edge around its panel, and the panel colour, which also fills a window's spare area.
    constexpr std::uint32_t frameColour = 0xff111210;
    constexpr std::uint32_t panelColour = 0xff282a25;

    /** A window's pixels as the display shows them, with what the editor draws in it found by its dark edge. */
    struct Shown : testing::Screen
    {
        juce::Rectangle<int> edgeBounds() const
        {
            juce::Rectangle<int> box;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (at (x, y) == frameColour)
                        box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
            return box;
        }

        /** What is wrong with the window as shown: black left by the host's window behind the editor, an edge of
            the editor missing (cut off by the window), spare area not in the panel colour. */
        juce::StringArray faults() const
        {
            if (pixels.empty())
                return { "the window could not be read" };
            juce::StringArray found;
            const auto black = std::count (pixels.begin(), pixels.end(), 0xff000000u);
            if (black >= static_cast<long> (pixels.size() / 200))
                found.add (juce::String (black) + " black pixels");

            // The editor's dark edge at the middle of all four sides: the editor is drawn whole.
            const auto drawn = edgeBounds();
            if (drawn.isEmpty())
                return { "no edge of the editor anywhere" };
            for (const auto& p : { juce::Point<int> (drawn.getX() + 3, drawn.getCentreY()),
                                   juce::Point<int> (drawn.getRight() - 4, drawn.getCentreY()),
                                   juce::Point<int> (drawn.getCentreX(), drawn.getY() + 3),
                                   juce::Point<int> (drawn.getCentreX(), drawn.getBottom() - 4) })
                if (at (p.x, p.y) != frameColour)
                    found.add ("edge missing at " + p.toString());

            // Outside it, the panel colour (the corner resizer aside).
            int wrong = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (! drawn.contains (x, y) && ! (x >= width - 24 && y >= height - 24) && at (x, y) != panelColour)
                        ++wrong;
            if (wrong > 0)
                found.add (juce::String (wrong) + " pixels outside the editor's edge " + drawn.toString()
                           + " not in the panel colour");
            return found;
        }

        void save (const juce::String& name) const
        {
            juce::Image image (juce::Image::RGB, width, height, false);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    image.setPixelAt (x, y, juce::Colour (at (x, y)));
            const auto file = juce::File (VELKOR_SCREENSHOT_DIR).getChildFile (name + ".png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    };

    class HostedEditorWindow : public ::testing::TestWithParam<testing::HostedPlugin>
    {
    };

    TEST_P (HostedEditorWindow, DrawsWholeInsideWindowsOfAnyShapeAndFillsTheRestWithThePanel)
    {
        ASSERT_TRUE (testing::prepareBareDisplayForWindows())
            << "needs a display (the test command runs these under Xvfb)";
        const auto& plugin = GetParam();
        const bool lv2 = BundleHost::isLv2Bundle (juce::File (plugin.bundle));
        BundleHost host;
        juce::String error;
        auto instance = host.load (juce::File (plugin.bundle), plugin.name, VELKOR_VENDOR, 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;
        prepareHosted (*instance, 48000.0, 256);

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);

        // Sizes hosts gave (Ardour, jalv), past the largest editor, below the smallest; all on the test screen.
        for (const auto& size : { juce::Rectangle<int> (1100, 666), juce::Rectangle<int> (1200, 450),
                                  juce::Rectangle<int> (1100, 1000), juce::Rectangle<int> (400, 250) })
        {
            editor->setSize (size.getWidth(), size.getHeight());
            const juce::String context = juce::String (size.getWidth()) + " x " + juce::String (size.getHeight());
            SCOPED_TRACE (context.toStdString());

            // The plug-in's view repaints in its own time (a loaded machine can take seconds): look until the
            // window shows no fault, and report the faults of the last look.
            Shown shown;
            juce::StringArray faults;
            for (int look = 0; look < 20 && (look == 0 || ! faults.isEmpty()); ++look)
            {
                dispatchMessages (look == 0 ? 500 : 250);
                shown = Shown { { editor->getWidth(), editor->getHeight(), {} } };
                shown.pixels = testing::captureWindow (editor->getWindowHandle(), shown.width, shown.height);
                faults = shown.faults();
            }
            EXPECT_TRUE (faults.isEmpty()) << faults.joinIntoString ("; ");
            shown.save (juce::String ("hosted-") + testing::hostedPluginName ({ plugin, 0 }) + "-"
                        + juce::String (size.getWidth()) + "x" + juce::String (size.getHeight()));

            // An LV2 host cannot learn the editor's limits and keeps its size; JUCE's VST3 hosting asks the view
            // and settles on a size the editor allows.
            if (lv2)
            {
                EXPECT_EQ (editor->getLocalBounds(), size);
            }
        }

        testing::closeHostedEditor (*instance, editor);
        instance->releaseResources();
    }

    INSTANTIATE_TEST_SUITE_P (Bundles, HostedEditorWindow, ::testing::ValuesIn (testing::hostedInEveryFormat()),
                              [] (const auto& test) { return testing::hostedPluginName (test); });

} // namespace
} // namespace zemdo::velkor
