// SPDX-License-Identifier: GPL-3.0-or-later
// velkor-render.exe as a Windows user runs it: its own process, Windows' file names, the Linux build's sound.

#include "tests/support/AudioFileHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <windows.h>

#include <cmath>
#include <iostream>

namespace zemdo::velkor
{
namespace
{
    struct ToolRun
    {
        int exitCode;
        juce::String output;
    };

    void startTool (juce::ChildProcess& process, juce::StringArray arguments)
    {
        arguments.insert (0, "--no-progress");
        arguments.insert (0, VELKOR_RENDER_TOOL);
        EXPECT_TRUE (process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    }

    ToolRun finishTool (juce::ChildProcess& process)
    {
        const auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (180000);
        return { static_cast<int> (process.getExitCode()), text };
    }

    ToolRun runTool (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        startTool (process, arguments);
        return finishTool (process);
    }

    juce::AudioBuffer<float> readAudio (const juce::File& file, double* rate = nullptr)
    {
        return test::readAudio (file.createInputStream(), rate);
    }

    void writeTone (const juce::File& file, juce::AudioFormat& format, int channels, double frequency)
    {
        test::writeTone (file, format, 48000.0, channels, 0.3, frequency, 0.5);
    }

    using WindowsRender = test::ScratchFolderTest;

    TEST_F (WindowsRender, WithTolerancesOffMatchesTheLinuxBuildsRender)
    {
#ifndef VELKOR_LINUX_REFERENCE
        GTEST_SKIP() << "no Linux build tree was given (VELKOR_LINUX_BUILD_DIR) to render the reference";
#else
        const auto output = folder.getChildFile ("windows.wav");
        const auto run = runTool ({ "--dna", "0", "--bits", "32", "-o", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        double windowsRate = 0.0, linuxRate = 0.0;
        const auto windows = readAudio (output, &windowsRate);
        const auto onLinux = readAudio (juce::File (VELKOR_LINUX_REFERENCE), &linuxRate);
        ASSERT_EQ (windows.getNumChannels(), onLinux.getNumChannels());
        ASSERT_EQ (windows.getNumSamples(), onLinux.getNumSamples());
        ASSERT_GT (windows.getNumSamples(), 0);
        EXPECT_EQ (windowsRate, linuxRate);

        double peakDifference = 0.0, peak = 0.0;
        int differing = 0;
        for (int c = 0; c < windows.getNumChannels(); ++c)
            for (int i = 0; i < windows.getNumSamples(); ++i)
            {
                const auto a = static_cast<double> (windows.getSample (c, i));
                const auto b = static_cast<double> (onLinux.getSample (c, i));
                peakDifference = std::max (peakDifference, std::abs (a - b));
                peak = std::max (peak, std::abs (b));
                differing += a != b ? 1 : 0;
            }
        const auto differenceDb = peakDifference > 0.0 ? 20.0 * std::log10 (peakDifference) : -1000.0;
        std::cout << "Windows against Linux: "
                  << (differing == 0 ? juce::String ("identical")
                                     : "peak difference " + juce::String (differenceDb, 1) + " dBFS")
                  << ", " << differing << " of " << windows.getNumChannels() * windows.getNumSamples()
                  << " samples differ (output peak " << juce::String (20.0 * std::log10 (peak), 2) << " dBFS)\n";
        EXPECT_GT (peak, 0.1); // the demo's sum, not silence
        EXPECT_LT (differenceDb, -120.0);
#endif
    }

    // Windows hands main() its arguments in the ANSI code page, which cannot spell these names: the tool must take
    // them from the UTF-16 command line, and open, create and rename its files through the wide calls.
    TEST_F (WindowsRender, ReadsAndWritesFilesInAFolderWithANonAsciiName)
    {
        const auto wideFolder = folder.getChildFile (juce::CharPointer_UTF8 ("Mischpult \xc3\x9c"
                                                                             "berspielung "
                                                                             "\xe3\x83\x9f\xe3\x83\x83\xe3\x82\xaf"
                                                                             "\xe3\x82\xb9"));
        const auto plainFolder = folder.getChildFile ("plain");
        ASSERT_TRUE (wideFolder.createDirectory());
        ASSERT_TRUE (plainFolder.createDirectory());
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        const juce::String kick = juce::CharPointer_UTF8 ("Kick \xc3\xbc.wav");
        const juce::String bass = juce::CharPointer_UTF8 ("Bass \xe3\x83\x9f.flac");
        const juce::String mix = juce::CharPointer_UTF8 ("Mix \xc3\x9f.flac");
        writeTone (wideFolder.getChildFile (kick), wav, 1, 60.0);
        writeTone (wideFolder.getChildFile (bass), flac, 2, 110.0);
        writeTone (plainFolder.getChildFile ("kick.wav"), wav, 1, 60.0);
        writeTone (plainFolder.getChildFile ("bass.flac"), flac, 2, 110.0);
        // An output that is already there is replaced whole.
        ASSERT_TRUE (wideFolder.getChildFile (mix).replaceWithText ("an older mix"));

        const auto wideRun = runTool ({ wideFolder.getChildFile (kick).getFullPathName(),
                                        wideFolder.getChildFile (bass).getFullPathName(), "--dna", "0", "-o",
                                        wideFolder.getChildFile (mix).getFullPathName() });
        ASSERT_EQ (wideRun.exitCode, 0) << wideRun.output;
        EXPECT_TRUE (wideRun.output.contains (kick.upToLastOccurrenceOf (".", false, false))) << wideRun.output;
        const auto plainRun = runTool ({ plainFolder.getChildFile ("kick.wav").getFullPathName(),
                                         plainFolder.getChildFile ("bass.flac").getFullPathName(), "--dna", "0", "-o",
                                         plainFolder.getChildFile ("mix.flac").getFullPathName() });
        ASSERT_EQ (plainRun.exitCode, 0) << plainRun.output;

        const auto wide = readAudio (wideFolder.getChildFile (mix));
        const auto plain = readAudio (plainFolder.getChildFile ("mix.flac"));
        ASSERT_EQ (wide.getNumSamples(), 24000);
        ASSERT_EQ (wide.getNumChannels(), plain.getNumChannels());
        EXPECT_GT (wide.getMagnitude (0, 0, wide.getNumSamples()), 0.1f);
        for (int c = 0; c < wide.getNumChannels(); ++c)
            for (int i = 0; i < wide.getNumSamples(); ++i)
                ASSERT_EQ (wide.getSample (c, i), plain.getSample (c, i)) << "channel " << c << ", sample " << i;
        // Nothing left beside it: no partial file.
        EXPECT_EQ (wideFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);

        // A copy cut short is found by its Unicode name too (libFLAC decodes it to the end to say how much is there).
        const auto cut = wideFolder.getChildFile (juce::CharPointer_UTF8 ("Bass \xe3\x83\x9f cut.flac"));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (wideFolder.getChildFile (bass).loadFileAsData (bytes));
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
        const auto cutRun =
            runTool ({ cut.getFullPathName(), "-o", wideFolder.getChildFile ("cut.wav").getFullPathName() });
        EXPECT_EQ (cutRun.exitCode, 3) << cutRun.output;
        EXPECT_TRUE (cutRun.output.contains ("is truncated: its header promises 0.500 s (24000 frames)"))
            << cutRun.output;
    }

    // Two different renders started together into one output: whichever exits 0 has its own render standing there,
    // and one that lost the race says so (the folder's lock, the output's identity and the replacing move on
    // Windows). Twenty seconds each, so that they overlap well beyond Wine's start-up time.
    TEST_F (WindowsRender, OfTwoRendersIntoOneOutputTheOneThatSucceedsIsTheOneThatStands)
    {
        const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
        juce::StringArray a { "--tracks", "2", "--length", "20", "-o", path ("first.wav") };
        juce::StringArray b { "--tracks", "3", "--length", "20", "-o", path ("second.wav") };
        ASSERT_EQ (runTool (a).exitCode, 0);
        ASSERT_EQ (runTool (b).exitCode, 0);

        a.set (a.size() - 1, path ("mix.wav"));
        b.set (b.size() - 1, path ("mix.wav"));
        juce::ChildProcess one, two;
        startTool (one, a);
        startTool (two, b);
        const ToolRun runs[] = { finishTool (one), finishTool (two) };
        int succeeded = 0;
        for (const auto& run : runs)
        {
            ASSERT_TRUE (run.exitCode == 0 || run.exitCode == 5) << run.output;
            if (run.exitCode == 5)
            {
                EXPECT_TRUE (run.output.contains ("was written by something else")) << run.output;
            }
            succeeded += run.exitCode == 0 ? 1 : 0;
        }
        ASSERT_GE (succeeded, 1);
        // With both succeeding, one finished after the other had replaced the file (it says it replaced one), and
        // its render stands.
        int standing = runs[0].exitCode == 0 ? 0 : 1;
        if (succeeded == 2)
        {
            const bool replaced[] = { runs[0].output.contains ("replacing the file that was there"),
                                      runs[1].output.contains ("replacing the file that was there") };
            ASSERT_NE (replaced[0], replaced[1]) << "exactly one of them found the other's output there";
            standing = replaced[0] ? 0 : 1;
        }
        juce::MemoryBlock mix, standingBytes;
        ASSERT_TRUE (folder.getChildFile ("mix.wav").loadFileAsData (mix));
        ASSERT_TRUE (folder.getChildFile (standing == 0 ? "first.wav" : "second.wav").loadFileAsData (standingBytes));
        EXPECT_EQ (mix, standingBytes);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3); // no partial file left
    }

    // Another program holding the name of a folder's lock (as something that is not a lock): the render cannot
    // make sure it finishes alone, so it says so and replaces nothing.
    TEST_F (WindowsRender, ALockItCannotTakeIsRefusedAndNothingIsReplaced)
    {
        const auto look = CreateFileW (folder.getFullPathName().toWideCharPointer(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE (look, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info {};
        ASSERT_TRUE (GetFileInformationByHandle (look, &info));
        CloseHandle (look);
        // The lock's name as the tool makes it: the folder's volume and file number.
        const auto name = "Local\\velkor-render-folder-"
            + juce::String::toHexString (static_cast<juce::int64> (info.dwVolumeSerialNumber)) + "-"
            + juce::String::toHexString (static_cast<juce::int64> (info.nFileIndexHigh)) + "-"
            + juce::String::toHexString (static_cast<juce::int64> (info.nFileIndexLow));
        const auto squatter = CreateEventW (nullptr, FALSE, FALSE, name.toWideCharPointer());
        ASSERT_NE (squatter, nullptr);

        const auto mix = folder.getChildFile ("mix.wav");
        ASSERT_TRUE (mix.replaceWithText ("yesterday's mix"));
        const auto run = runTool ({ "--length", "0.1", "-o", mix.getFullPathName() });
        CloseHandle (squatter);
        EXPECT_EQ (run.exitCode, 5) << run.output;
        EXPECT_TRUE (run.output.contains ("cannot lock the folder")) << run.output;
        EXPECT_EQ (mix.loadFileAsString(), "yesterday's mix");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no partial file left
    }

    // Tracks and an output deeper than MAX_PATH (260 characters). Wine opens such paths whatever they look like, so
    // here this only guards the long form the tool hands Windows.
    TEST_F (WindowsRender, ReadsAndWritesFilesDeeperThanMaxPath)
    {
        auto deep = folder;
        while (deep.getFullPathName().length() < 300)
            deep = deep.getChildFile ("a folder with a rather long name to make the path long");
        ASSERT_TRUE (deep.createDirectory());
        juce::WavAudioFormat wav;
        writeTone (deep.getChildFile ("kick.wav"), wav, 1, 60.0);
        const auto mix = deep.getChildFile ("mix.wav");
        ASSERT_TRUE (mix.replaceWithText ("an older mix"));
        const auto run = runTool ({ deep.getChildFile ("kick.wav").getFullPathName(), "-o", mix.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readAudio (mix).getNumSamples(), 24000);
        EXPECT_EQ (deep.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2); // no partial file left
    }

    struct Refusal
    {
        const char* what;
        std::vector<juce::String> arguments; // "@" stands for the scratch folder
        int exitCode;
        const char* message;
    };

    class WindowsRenderRefusal
        : public WindowsRender
        , public ::testing::WithParamInterface<Refusal>
    {
    };

    // The Windows counterparts of the file checks answer with the same codes and words as on Linux.
    TEST_P (WindowsRenderRefusal, SaysWhyWithTheSameExitCode)
    {
        juce::WavAudioFormat wav;
        writeTone (folder.getChildFile ("kick.wav"), wav, 1, 60.0);
        juce::StringArray arguments;
        for (const auto& argument : GetParam().arguments)
            arguments.add (argument.replace ("@", folder.getFullPathName()));
        const auto run = runTool (arguments);
        EXPECT_EQ (run.exitCode, GetParam().exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (GetParam().message)) << run.output;
    }

    INSTANTIATE_TEST_SUITE_P (
        Cases, WindowsRenderRefusal,
        ::testing::Values (
            Refusal { "badOption", { "--drive", "3-" }, 2, "--drive" },
            Refusal {
                "missingBundle", { "--channel-bundle", "@\\missing.vst3", "-o", "@\\out.wav" }, 4, "bundle not found" },
            Refusal { "missingTrack", { "@\\none.wav", "-o", "@\\out.wav" }, 3, "none.wav" },
            Refusal { "outputIsAFolder", { "@\\kick.wav", "--format", "wav", "-o", "@" }, 5, "it is a folder" },
            Refusal { "outputIsTheInput", { "@\\kick.wav", "-o", "@\\KICK.WAV" }, 2, "is the input" }),
        [] (const auto& test) { return std::string (test.param.what); });

} // namespace
} // namespace zemdo::velkor
