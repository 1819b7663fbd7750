#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zemdo::velkor::testing
{

struct ExpectedBounds
{
    const char* name;
    juce::Component* component;
    juce::Rectangle<int> bounds;
};

inline void expectLayout (std::initializer_list<ExpectedBounds> table)
{
    for (const auto& row : table)
        EXPECT_EQ (row.component->getBounds(), row.bounds)
            << row.name << " is at " << row.component->getBounds().toString();
}

/** No two of a component's visible children overlap (children squeezed to nothing take no room; the corner resizer
    sits on top by design; the page not shown is hidden). */
inline void expectChildrenDoNotOverlap (juce::Component& parent, const juce::String& context)
{
    std::vector<juce::Component*> children;
    for (auto* c : parent.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (c) == nullptr && ! c->getBounds().isEmpty()
            && c->isVisible())
            children.push_back (c);
    for (std::size_t i = 0; i < children.size(); ++i)
        for (std::size_t j = i + 1; j < children.size(); ++j)
            EXPECT_FALSE (children[i]->getBounds().intersects (children[j]->getBounds()))
                << context << ": " << children[i]->getBounds().toString() << " overlaps "
                << children[j]->getBounds().toString();
}

/** The text a label really draws, laid out as the look and feel draws labels: a caption cut short with an
    ellipsis or a combo box showing "-..." differs from its own text. */
inline juce::String drawnText (juce::Label& label)
{
    const auto area =
        label.getLookAndFeel().getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).toFloat();
    const auto font = label.getLookAndFeel().getLabelFont (label);
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          label.getJustificationType(),
                          juce::jmax (1, static_cast<int> (area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    juce::String shown;
    for (const auto& glyph : glyphs)
        if (! glyph.isWhitespace())
            shown << juce::String::charToString (glyph.getCharacter());
    return shown;
}

/** What the user needs of an editor at any allowed size: every visible control inside the window, at least 20 pixels
    high, overlapping nothing; every caption, combo box and the status line showing its text whole. */
inline void expectUsable (juce::Component& editor, const juce::String& context)
{
    expectChildrenDoNotOverlap (editor, context);
    for (auto* child : editor.getChildren())
    {
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr || ! child->isVisible())
            continue;
        SCOPED_TRACE ((context + ", " + child->getTitle() + " " + child->getBounds().toString()).toStdString());
        EXPECT_TRUE (editor.getLocalBounds().contains (child->getBounds()));
        auto* label = dynamic_cast<juce::Label*> (child);
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            for (auto* part : box->getChildren())
                if (auto* shown = dynamic_cast<juce::Label*> (part))
                    label = shown;
        if (label != nullptr)
        {
            EXPECT_EQ (drawnText (*label), label->getText().removeCharacters (" "));
        }
        if (dynamic_cast<juce::Label*> (child) == nullptr)
        {
            EXPECT_GE (child->getHeight(), 20);
        }
    }
}

/** The caption label with this text. */
inline juce::Component* findCaption (juce::Component& parent, const juce::String& text)
{
    for (auto* c : parent.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getText() == text)
            return c;
    ADD_FAILURE() << "no caption " << text;
    static juce::Component nothing;
    return &nothing;
}

/** Renders a component with everything it holds into a PNG in the build tree, and returns the picture. */
inline juce::Image writeScreenshot (juce::Component& component, const juce::String& name)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto file = juce::File (VELKOR_SCREENSHOT_DIR).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    EXPECT_TRUE (png.writeImageToStream (image, out));
    return image;
}

/** The component as drawn now looks like the reference picture of that name: the same size, and no more than a
    few pixels apart by more than a faint shade (text drawn a pixel aside, a lamp a shade brighter). A control
    that moves, vanishes or changes colour fails. With VELKOR_UPDATE_SCREENSHOTS set, the picture becomes the new
    reference instead. A build without reference pictures for its system's text (VELKOR_SCREENSHOT_REFERENCE_DIR
    empty) only writes the picture and reports the comparison skipped. */
inline void expectScreenshotMatchesReference (juce::Component& component, const juce::String& name)
{
    const auto shot = writeScreenshot (component, name);
    const juce::String references (VELKOR_SCREENSHOT_REFERENCE_DIR);
    if (references.isEmpty())
        GTEST_SKIP() << "no reference pictures of text as this system draws it; " << name << ".png written";
    const auto referenceFile = juce::File (references).getChildFile (name + ".png");
    if (juce::SystemStats::getEnvironmentVariable ("VELKOR_UPDATE_SCREENSHOTS", {}).isNotEmpty())
    {
        referenceFile.deleteFile();
        juce::FileOutputStream out (referenceFile);
        juce::PNGImageFormat png;
        ASSERT_TRUE (out.openedOk() && png.writeImageToStream (shot, out)) << referenceFile.getFullPathName();
        return;
    }
    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);
    ASSERT_TRUE (reference.isValid()) << "no reference picture " << referenceFile.getFullPathName();
    ASSERT_EQ (shot.getBounds(), reference.getBounds()) << name;

    int farApart = 0;
    double totalDifference = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
        {
            const auto a = shot.getPixelAt (x, y);
            const auto b = reference.getPixelAt (x, y);
            const int difference =
                juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                            std::abs (a.getBlue() - b.getBlue()));
            totalDifference += difference;
            if (difference > 40)
                ++farApart;
        }
    const double pixels = static_cast<double> (shot.getWidth()) * shot.getHeight();
    EXPECT_LE (farApart / pixels, 0.002) << name << ": " << farApart << " pixels differ from the reference";
    EXPECT_LE (totalDifference / pixels, 1.0) << name << ": mean difference " << totalDifference / pixels;
}

/** The editor at a height, with the width its fixed aspect ratio gives. */
inline void setHeightKeepingAspect (juce::Component& editor, int height, int initialWidth, int initialHeight)
{
    editor.setSize (juce::roundToInt (height * static_cast<double> (initialWidth) / initialHeight), height);
}

} // namespace zemdo::velkor::testing
