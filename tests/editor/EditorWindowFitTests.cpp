// SPDX-License-Identifier: GPL-3.0-or-later
// The editor in a window whose size the host chose without asking: LV2 hosts cannot be told an editor's limits or
// shape, and a VST3 host may size the view without checking. Built into both editor test executables; the
// processor under test comes from the build (VELKOR_PROCESSOR, VELKOR_PROCESSOR_HEADER).

#include VELKOR_PROCESSOR_HEADER
#include "tests/editor/EditorTestSupport.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace zemdo::velkor
{
namespace
{

    const juce::Colour frame { 0xff111210 }; // the editor's own dark edge, around its panel
    const juce::Colour panel { 0xff282a25 }; // the panel, which also fills a window's spare area

    struct Probe
    {
        float x, y;          // in proportion of the editor's drawn area (0..1)
        juce::Colour colour; // expected there
    };

    /** Points on the editor's dark edge, three pixels in, at the middle of each side: all four are visible only
        when the editor is drawn whole inside the window. */
    void expectEdgeVisible (const juce::Image& image, juce::Rectangle<float> drawn, const juce::String& context)
    {
        const auto cx = drawn.getCentreX();
        const auto cy = drawn.getCentreY();
        for (const auto& p :
             { juce::Point<float> (drawn.getX() + 3.0f, cy), juce::Point<float> (drawn.getRight() - 4.0f, cy),
               juce::Point<float> (cx, drawn.getY() + 3.0f), juce::Point<float> (cx, drawn.getBottom() - 4.0f) })
            EXPECT_EQ (image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y)).getARGB(), frame.getARGB())
                << context << ": the edge at " << p.toString() << " is not drawn";
    }

    struct FitCase
    {
        const char* name;
        int width, height;
    };

    class EditorWindowFit : public ::testing::TestWithParam<FitCase>
    {
    };

    TEST_P (EditorWindowFit, EverythingIsDrawnInsideAWindowOfAnySizeAndTheRestInThePanelColour)
    {
        const auto& c = GetParam();
        auto processor = testing::makeProcessor<VELKOR_PROCESSOR>();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        ASSERT_NE (editor, nullptr);
        const auto& limits = *editor->getConstrainer();
        const juce::String context = juce::String (c.width) + " x " + juce::String (c.height);

        editor->setSize (c.width, c.height); // as a host does: not through the editor's constrainer
        ASSERT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (c.width, c.height));

        // The area the editor draws in: the window itself within the limits; beyond the maximum the maximum,
        // centred; below the minimum the minimum scaled down to fit, centred.
        const int w = juce::jlimit (limits.getMinimumWidth(), limits.getMaximumWidth(), c.width);
        const int h = juce::jlimit (limits.getMinimumHeight(), limits.getMaximumHeight(), c.height);
        const float scale = juce::jmin (1.0f, static_cast<float> (c.width) / static_cast<float> (w),
                                        static_cast<float> (c.height) / static_cast<float> (h));
        const auto drawn = juce::Rectangle<float> (static_cast<float> (w) * scale, static_cast<float> (h) * scale)
                               .withCentre (editor->getLocalBounds().toFloat().getCentre());

        // Every control inside the drawn area (so inside the window), and none on another (the page not shown is
        // hidden).
        std::vector<juce::Rectangle<int>> placed;
        for (auto* child : editor->getChildren())
        {
            if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr || ! child->isVisible())
                continue;
            const auto bounds = child->getBoundsInParent();
            EXPECT_TRUE (drawn.expanded (1.0f).contains (bounds.toFloat()))
                << context << ": " << child->getTitle() << " " << bounds.toString() << " outside " << drawn.toString();
            // Overlaps in the layout's own coordinates: scaled bounds round outwards and touch.
            const auto laidOut = child->getBounds();
            if (laidOut.isEmpty())
                continue;
            for (const auto& other : placed)
                EXPECT_FALSE (other.intersects (laidOut))
                    << context << ": " << laidOut.toString() << " overlaps " << other.toString();
            placed.push_back (laidOut);
        }

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        testing::writeScreenshot (*editor,
                                  juce::String ("fit-") + VELKOR_PROCESSOR_NAME + "-" + juce::String (c.width) + "x"
                                      + juce::String (c.height));
        expectEdgeVisible (image, drawn, context);

        // Spare area: the panel colour, sampled across every strip the drawn area leaves (never black).
        const auto window = editor->getLocalBounds().toFloat();
        for (const auto& strip : { window.withRight (drawn.getX()), window.withLeft (drawn.getRight()),
                                   window.withBottom (drawn.getY()), window.withTop (drawn.getBottom()) })
        {
            if (strip.getWidth() < 2.0f || strip.getHeight() < 2.0f)
                continue;
            const auto inner = strip.reduced (1.0f);
            for (float fx : { 0.1f, 0.5f, 0.9f })
                for (float fy : { 0.1f, 0.5f, 0.9f })
                {
                    const auto x = juce::roundToInt (inner.getX() + fx * inner.getWidth());
                    const auto y = juce::roundToInt (inner.getY() + fy * inner.getHeight());
                    if (x > c.width - 24 && y > c.height - 24)
                        continue; // the corner resizer
                    EXPECT_EQ (image.getPixelAt (x, y).getARGB(), panel.getARGB())
                        << context << ": spare area at " << x << ", " << y;
                }
        }
    }

    INSTANTIATE_TEST_SUITE_P (HostSizes, EditorWindowFit,
                              ::testing::Values (FitCase { "Ardour", 1100, 666 }, FitCase { "Jalv", 1200, 450 },
                                                 FitCase { "Large", 2000, 2000 }, FitCase { "Small", 400, 250 },
                                                 FitCase { "Narrow", 300, 700 }),
                              [] (const auto& test) { return std::string (test.param.name); });

} // namespace
} // namespace zemdo::velkor
