// SPDX-License-Identifier: GPL-3.0-or-later
// A short soak: a full console (64 channels, two group buses, the main bus) rendering a minute of audio with
// every parameter moving, twice at once. Both runs must write the same file, and neither may grow in memory.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace zemdo::velkor
{
namespace
{

    juce::StringArray soakArguments (const juce::File& output)
    {
        juce::StringArray groupOne, groupTwo;
        for (int t = 1; t <= 16; ++t)
        {
            groupOne.add (juce::String (t));
            groupTwo.add (juce::String (t + 16));
        }
        return { VELKOR_RENDER_TOOL,
                 "--tracks",
                 "64",
                 "--length",
                 "60",
                 "--automate",
                 "--report-memory",
                 "--bits",
                 "32",
                 "--no-progress",
                 "--group",
                 "1:" + groupOne.joinIntoString (","),
                 "--group",
                 "2:" + groupTwo.joinIntoString (","),
                 "-o",
                 output.getFullPathName() };
    }

    /** Resident megabytes the tool reported at the given quarter of the render. */
    double memoryAt (const juce::String& output, int percent)
    {
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.contains ("memory") && line.contains (juce::String (percent) + "% rendered"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
        ADD_FAILURE() << "no memory report at " << percent << "% in\n" << output;
        return 0.0;
    }

    TEST (RenderSoak, FullConsoleWithAutomationIsRepeatableAndDoesNotGrow)
    {
        const juce::TemporaryFile first (".wav"), second (".wav");
        juce::ChildProcess a, b;
        ASSERT_TRUE (a.start (soakArguments (first.getFile())));
        ASSERT_TRUE (b.start (soakArguments (second.getFile())));
        const auto outputA = a.readAllProcessOutput();
        const auto outputB = b.readAllProcessOutput();
        ASSERT_EQ (a.getExitCode(), 0u) << outputA;
        ASSERT_EQ (b.getExitCode(), 0u) << outputB;
        EXPECT_TRUE (outputA.contains ("64 channel(s), 2 group(s), 1 main(s)")) << outputA;

        juce::MemoryBlock fileA, fileB;
        ASSERT_TRUE (first.getFile().loadFileAsData (fileA));
        ASSERT_TRUE (second.getFile().loadFileAsData (fileB));
        EXPECT_GT (fileA.getSize(), 60u * 48000u * 2u * 4u);
        EXPECT_TRUE (fileA == fileB) << "two identical soaks wrote different audio";

        // After the first quarter everything that will ever be allocated is allocated.
        for (const auto* output : { &outputA, &outputB })
            EXPECT_LT (memoryAt (*output, 100) - memoryAt (*output, 25), 4.0) << *output;
    }

} // namespace
} // namespace zemdo::velkor
