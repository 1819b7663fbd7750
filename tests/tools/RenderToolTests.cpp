// SPDX-License-Identifier: GPL-3.0-or-later
// velkor-render as a user runs it: a separate process, its files, its messages and its exit codes.

#include "tests/support/AudioFileHelpers.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zemdo::velkor
{
namespace
{

    // One finished run: the exit code and the tool's standard output and standard error, read
    // together as one text.
    struct ToolRun
    {
        int exitCode;
        juce::String output;
    };

    /** The render tool started with posix_spawn, for what juce::ChildProcess cannot do: signal it, or keep its
    standard output apart from its standard error. Standard error goes to a file; standard output to the same
    file or, when asked, to a pipe. */
    class SpawnedTool
    {
    public:
        // The file actions run in the order they are added: change into folder, open errorFile as
        // standard error (created or emptied), then point standard output at the pipe's write end
        // or at that same file. The dup2 onto standard error must come after the open, or it would
        // copy the test's own standard error.
        SpawnedTool (const juce::StringArray& arguments, const juce::File& folder, const juce::File& errorFile,
                     bool pipeStandardOut)
        {
            // Without a pipe both ends stay -1, so standardOut remains -1 and the destructor has
            // nothing to close.
            int pipeEnds[2] = { -1, -1 };
            if (pipeStandardOut)
            {
                EXPECT_EQ (::pipe (pipeEnds), 0);
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            // The child starts in the scratch folder, so relative names resolve there, and this
            // process's own working directory is left untouched.
            posix_spawn_file_actions_addchdir_np (&actions, folder.getFullPathName().toRawUTF8());
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorFile.getFullPathName().toRawUTF8(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (pipeStandardOut)
            {
                posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
                // The child keeps only the write end, which is now its standard output.
                posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
            }
            else
            {
                posix_spawn_file_actions_adddup2 (&actions, STDERR_FILENO, STDOUT_FILENO);
            }
            // argv[0] is the tool's path and the given arguments follow. The strings live in
            // words, so the char pointers in argv stay valid for the spawn call, and argv ends
            // with the null entry posix_spawn needs.
            std::vector<std::string> words { VELKOR_RENDER_TOOL };
            for (const auto& a : arguments)
                words.push_back (a.toStdString());
            std::vector<char*> argv;
            for (auto& w : words)
                argv.push_back (w.data());
            argv.push_back (nullptr);
            // The child inherits this process's environment; a failed spawn is recorded as a test
            // failure.
            EXPECT_EQ (posix_spawn (&pid, VELKOR_RENDER_TOOL, &actions, nullptr, argv.data(), environ), 0);
            posix_spawn_file_actions_destroy (&actions);
            // The parent's copy of the write end is closed, so a read sees end of file once the
            // child exits or closes its standard output. While that copy stays open,
            // readStandardOut would block forever.
            if (pipeStandardOut)
            {
                ::close (pipeEnds[1]);
                standardOut = pipeEnds[0];
            }
        }

        // Reaps the child when no one called wait, so none is left as a zombie; this blocks until
        // the child ends.
        ~SpawnedTool()
        {
            // The read end is closed before waiting, so a child still writing gets an error on the
            // pipe instead of blocking on a full one.
            if (standardOut >= 0)
                ::close (standardOut);
            if (pid > 0)
                wait();
        }

        /** Everything the tool writes to the pipe, until it closes it. */
        juce::MemoryBlock readStandardOut()
        {
            // Reads in 64 KiB chunks until read returns 0 (every write end closed) or -1 (an
            // error); whatever arrived up to then is returned.
            juce::MemoryOutputStream bytes;
            char chunk[65536];
            for (ssize_t n; (n = ::read (standardOut, chunk, sizeof (chunk))) > 0;)
                bytes.write (chunk, static_cast<size_t> (n));
            return bytes.getMemoryBlock();
        }

        // Sends the given signal to the child; the caller then uses wait to learn how it ended.
        void signal (int number) { ::kill (pid, number); }

        /** The exit code, or 128 + the signal that ended it. */
        int wait()
        {
            // Blocks until the child ends and resets pid, so the destructor does not wait again.
            // Example: a tool ended by SIGTERM (15) gives 128 + 15 = 143, the way a shell reports
            // it.
            int status = 0;
            ::waitpid (pid, &status, 0);
            pid = -1;
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }

    private:
        pid_t pid = -1;
        int standardOut = -1;
    };

    using test::readAudio;

    /** A command the tool must refuse: its exit code and what its message says. */
    struct ErrorCase
    {
        // A label for the test trace. The arguments come before any extras. The exit code must
        // match exactly, and the message may appear anywhere in the combined output.
        const char* what;
        std::vector<const char*> arguments;
        int exitCode;
        const char* message;
    };

    // Each test gets a fresh scratch folder, and every run uses it as the tool's working
    // directory, so relative names in arguments and in what the tool writes land there.
    class RenderTool : public test::ScratchFolderTest
    {
    protected:
        // arguments is taken by value, so inserting into it leaves the caller's list alone.
        // Example: { "analyze", "-o", "p.png" } becomes { program, "analyze", "--no-progress",
        // "-o", "p.png" }, and { "-o", "out.wav", "--", "-dash.wav" } becomes { program,
        // "--no-progress", "-o", "out.wav", "--", "-dash.wav" }.
        ToolRun run (juce::StringArray arguments, const juce::String& program = VELKOR_RENDER_TOOL)
        {
            // Before the arguments, which may end the options with "--".
            arguments.insert (arguments[0] == "analyze" ? 1 : 0, "--no-progress");
            // Inserted after --no-progress, so the program name ends up first.
            arguments.insert (0, program);
            juce::ChildProcess process;
            // The child takes this process's working directory when it starts, so the switch to
            // the scratch folder only brackets start and is undone right after.
            const auto previous = juce::File::getCurrentWorkingDirectory();
            folder.setAsCurrentWorkingDirectory();
            EXPECT_TRUE (process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
            previous.setAsCurrentWorkingDirectory();
            // All output is read until the child closes it, and only then waited on; the wait is
            // capped at two minutes (120000 ms).
            const auto text = process.readAllProcessOutput();
            process.waitForProcessToFinish (120000);
            // JUCE reports the exit code unsigned; it is cast back to int for comparing with the
            // cases' codes.
            return { static_cast<int> (process.getExitCode()), text };
        }

        // Names may hold subfolders, as in "takes/mix.wav" or "session/a.wav".
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        /** Runs a command that must be refused, with further arguments, and checks the exit code and message. */
        void expectRefused (const ErrorCase& refused, const juce::StringArray& more = {})
        {
            // The case's own arguments come first and the extras after them, so an extra "-o
            // out.wav" never comes between an option and its value.
            juce::StringArray arguments;
            for (const auto* a : refused.arguments)
                arguments.add (a);
            arguments.addArray (more);
            const auto result = run (arguments);
            EXPECT_EQ (result.exitCode, refused.exitCode) << result.output;
            EXPECT_TRUE (result.output.contains (refused.message)) << result.output;
        }

        /** Writes a test tone file in the given format. */
        void writeTone (const juce::String& name, juce::AudioFormat& format, double rate, int channels,
                        double amplitude, double frequency, double seconds, int bits = 24)
        {
            // The name is resolved inside the scratch folder before the shared helper writes the
            // tone.
            test::writeTone (file (name), format, rate, channels, amplitude, frequency, seconds, bits);
        }

        /** Cuts a file short by the given fraction of its bytes, as an interrupted copy does. */
        void truncate (const juce::String& name, double keep)
        {
            // keep is the fraction that stays, rounded down to whole bytes by the cast. Example:
            // cut.wav holds half a second of 24-bit stereo at 48 kHz, 144000 bytes of audio after
            // its header, and keeping 0.6 of the file leaves about 0.3 s, the length its error
            // case expects.
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file (name).loadFileAsData (bytes));
            bytes.setSize (static_cast<size_t> (static_cast<double> (bytes.getSize()) * keep));
            ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize()));
        }

        juce::AudioBuffer<float> read (const juce::String& name, double* rate = nullptr,
                                       juce::String* formatName = nullptr)
        {
            // The format is found from the bytes through readAudio, whatever the extension says.
            return readAudio (file (name).createInputStream(), rate, formatName);
        }

        juce::MemoryBlock bytesOf (const juce::String& name) const
        {
            // A file that cannot be loaded fails the test and gives an empty block.
            juce::MemoryBlock bytes;
            EXPECT_TRUE (file (name).loadFileAsData (bytes)) << name;
            return bytes;
        }

        /** Nothing was left in the folder but what the test itself wrote. */
        void expectNoOutputBesides (const juce::StringArray& ownFiles)
        {
            // The first pass checks every visible entry at the top level, files and folders,
            // against ownFiles by bare name; what lies inside a listed folder is not examined.
            for (const auto& entry : juce::RangedDirectoryIterator (
                     folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
                EXPECT_TRUE (ownFiles.contains (entry.getFile().getFileName()))
                    << "left behind: " << entry.getFile().getFileName();
            // The second pass catches entries whose names start with a dot, which the first pass
            // skips, such as a leftover .mix.wav.*.partial.
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*"))
                ADD_FAILURE() << "left behind: " << entry.getFile().getFileName();
        }
    };

    /** The number after the given text in the first line of the output that contains it (and the line's mark). */
    double numberAfter (const juce::String& output, const juce::String& text, const juce::String& lineMark = {})
    {
        // Takes the first line holding both text and lineMark, cuts everything up to the end of
        // text's first occurrence, and parses the number that follows. Example: text "peak out"
        // and mark "dBFS" on the line "peak out    -3.2 dBFS" give -3.2.
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.contains (text) && line.contains (lineMark))
                return line.fromFirstOccurrenceOf (text, false, false).trimStart().getDoubleValue();
        // Returns 0 after recording the failure, so the caller's own expectation still runs and
        // reports its line.
        ADD_FAILURE() << "no \"" << text << "\" in\n" << output;
        return 0.0;
    }

    TEST_F (RenderTool, DemoRendersFiniteNonSilentAndIdenticallyTwice)
    {
        // 32-bit float output, so both byte comparisons and sample checks see the mix without
        // integer rounding.
        const auto first = run ({ "-o", "first.wav", "--bits", "32" });
        ASSERT_EQ (first.exitCode, 0) << first.output;
        EXPECT_TRUE (first.output.contains ("tracks       5"));
        EXPECT_TRUE (first.output.contains ("console      A: 5 channel(s), 0 group(s), 1 main(s); registry shared"))
            << first.output;
        EXPECT_TRUE (first.output.contains ("x real time")) << first.output;
        const auto second = run ({ "-o", "second.wav", "--bits", "32" });
        ASSERT_EQ (second.exitCode, 0) << second.output;
        // Two separate processes must write the same bytes: rendering repeats exactly from run to
        // run.
        EXPECT_EQ (bytesOf ("first.wav"), bytesOf ("second.wav"));

        const auto audio = read ("first.wav");
        ASSERT_EQ (audio.getNumChannels(), 2);
        // With no input files the tool renders its demo, which these expectations pin at 5 tracks,
        // stereo, 3 s at 48 kHz.
        EXPECT_EQ (audio.getNumSamples(), 3 * 48000);
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (audio.getSample (c, i)));
            // An RMS above 0.02 rules out silence, and a magnitude below 1 means no sample reached
            // full scale.
            EXPECT_GT (audio.getRMSLevel (c, 0, audio.getNumSamples()), 0.02f);
            EXPECT_LT (audio.getMagnitude (c, 0, audio.getNumSamples()), 1.0f);
        }
    }

    TEST_F (RenderTool, EveryThreadCountWritesTheSameBytes)
    {
        // Groups and direct tracks, so that both parallel stages and the delay of the direct tracks take part.
        const juce::StringArray session { "--tracks", "12",      "--length", "1.5",    "--group",
                                          "1:1,2,3",  "--group", "2:6,7",    "--bits", "32" };
        // Each thread count writes its own file, and the summary must name the count it ran on;
        // the files for 2 and 3 threads are then compared with the one for 1, byte for byte.
        for (const auto* threads : { "1", "2", "3" })
        {
            auto arguments = session;
            arguments.addArray ({ "--threads", threads, "-o", juce::String ("threads-") + threads + ".wav" });
            const auto result = run (arguments);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (result.output.contains (juce::String ("on ") + threads + " thread")) << result.output;
        }
        EXPECT_EQ (bytesOf ("threads-2.wav"), bytesOf ("threads-1.wav"));
        EXPECT_EQ (bytesOf ("threads-3.wav"), bytesOf ("threads-1.wav"));
    }

    // The LV2 and VST3 builds process alike. Every new instance draws its own tolerance seed, and the hostings
    // draw a different number of throwaway instances, so the formats are compared with the tolerances off: then
    // the seeds do not matter, and the two renders must be the same to the bit.
    TEST_F (RenderTool, BothPluginFormatsRenderTheSameSession)
    {
        // The session passes --dna 0, the setting these renders are compared under.
        const juce::StringArray session { "--tracks", "4", "--length", "1", "--dna", "0", "--bits", "32" };
        for (const auto* format : { "vst3", "lv2" })
        {
            auto arguments = session;
            arguments.addArray ({ "--plugin-format", format, "-o", juce::String (format) + ".wav" });
            const auto result = run (arguments);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (result.output.contains (juce::String ("Velkor Channel.") + format)) << result.output;
        }
        EXPECT_EQ (bytesOf ("lv2.wav"), bytesOf ("vst3.wav"));
        // A plug-in format the tool does not host is a usage error, exit code 2, like the refused
        // options further down.
        EXPECT_EQ (run ({ "--plugin-format", "clap" }).exitCode, 2);
    }

    TEST_F (RenderTool, QuietToneComesOutAlignedAndAtTheSameLevel)
    {
        juce::WavAudioFormat wav;
        // Amplitude 0.01 is -40 dBFS (20 × log10 0.01).
        writeTone ("tone.wav", wav, 48000.0, 2, 0.01, 1000.0, 1.0, 32);
        const auto result = run ({ "tone.wav", "-o", "out.wav", "--bits", "32" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto in = read ("tone.wav");
        const auto out = read ("out.wav");
        ASSERT_EQ (out.getNumSamples(), in.getNumSamples());

        // The best-matching shift is no shift at all: the latency is compensated exactly.
        int bestLag = 99;
        // bestLag starts outside the searched range, so if no lag ever beats the starting error
        // the expectation fails visibly.
        double bestError = 1e9;
        for (int lag = -3; lag <= 3; ++lag)
        {
            double error = 0.0;
            // Samples 12000 to 35999 (0.25 s to 0.75 s at 48 kHz) stay clear of both ends of the
            // one-second tone, and with a lag of at most 3 the index i - lag stays inside the
            // input. A positive lag means the output trails the input.
            for (int i = 12000; i < 36000; ++i)
                error += std::pow (out.getSample (0, i) - in.getSample (0, i - lag), 2.0);
            if (error < bestError)
            {
                bestError = error;
                bestLag = lag;
            }
        }
        EXPECT_EQ (bestLag, 0);
        // getRMSLevel takes a start and a count: 24000 samples from 12000, the same half second as
        // above. Both levels come from channel 0, and the ratio must be within 0.1 dB of unity.
        const double gainDb = 20.0 * std::log10 (out.getRMSLevel (0, 12000, 24000) / in.getRMSLevel (0, 12000, 24000));
        EXPECT_NEAR (gainDb, 0.0, 0.1);
    }

    /** A strip's row in the summary: its peak out in dBFS and relative to the operating level. */
    std::pair<double, double> stripPeak (const juce::String& output, const juce::String& rowStart)
    {
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.trimStart().startsWith (rowStart) && line.contains (" dBFS "))
            {
                const auto before = line.upToLastOccurrenceOf (" dBFS ", false, false);
                const auto after = line.fromLastOccurrenceOf (" dBFS ", false, false);
                return { before.fromLastOccurrenceOf (" ", false, false).getDoubleValue(),
                         after.trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue() };
            }
        ADD_FAILURE() << "no strip \"" << rowStart << "\" with a peak in\n" << output;
        // Gives { 0, 0 } after the failure, so the caller's expectations still run.
        return {};
    }

    // The summary shows the gain staging the editors' meter bridge shows: each track's, group bus's and the main
    // bus's peak out, in dBFS and against the operating level.
    TEST_F (RenderTool, SummaryGivesEachStripsPeakOutInDbfsAndAgainstTheOperatingLevel)
    {
        juce::WavAudioFormat wav;
        // Peaks at -18 dBFS, amplitude 10^(-18/20) ≈ 0.126, and at -6 dBFS, amplitude ≈ 0.501.
        writeTone ("nominal.wav", wav, 48000.0, 1, std::pow (10.0, -18.0 / 20.0), 1000.0, 0.5, 32);
        writeTone ("hot.wav", wav, 48000.0, 1, std::pow (10.0, -6.0 / 20.0), 1000.0, 0.5, 32);
        // The same mix at two operating levels. Nominal reads 0 against level -18 and +2 against
        // -20, since -18 - (-20) = 2.
        for (const int level : { -18, -20 })
        {
            SCOPED_TRACE (level);
            // --group 1:2 sends track 2, the hot one, to group bus 1 alone, so the group's peak
            // must follow hot's within 1.5 dB.
            const auto result = run ({ "nominal.wav", "hot.wav", "--group", "1:2", "--dna", "0", "--level",
                                       juce::String (level), "--bits", "32", "-o", "out.wav" });
            ASSERT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (result.output.contains ("peak out    re " + juce::String (level) + "\n")) << result.output;

            const auto nominal = stripPeak (result.output, "1  nominal");
            EXPECT_NEAR (nominal.first, -18.0, 0.2);
            EXPECT_NEAR (nominal.second, -18.0 - level, 0.2);
            const auto hot = stripPeak (result.output, "2  hot");
            EXPECT_NEAR (hot.first, -6.0, 0.5);
            // The second figure is the first less the operating level: a hot peak of -6 dBFS at
            // level -18 reads +12.
            EXPECT_NEAR (hot.second, hot.first - level, 0.06);
            const auto group = stripPeak (result.output, "G1  group bus 1");
            EXPECT_NEAR (group.first, hot.first, 1.5);
            EXPECT_NEAR (group.second, group.first - level, 0.06);
            // The main bus's output is the file's.
            const auto main = stripPeak (result.output, "main  main bus");
            // The main bus's row must agree with the summary's overall "peak out" line to within
            // 0.006 dB.
            EXPECT_NEAR (main.first, numberAfter (result.output, "peak out", "dBFS"), 0.006);
            EXPECT_NEAR (main.second, main.first - level, 0.06);
        }
    }

    TEST_F (RenderTool, GroupRoutingChangesTheOutput)
    {
        // The demo without groups is the reference.
        ASSERT_EQ (run ({ "-o", "direct.wav" }).exitCode, 0);
        const auto grouped = run ({ "-o", "grouped.wav", "--group", "1:1,2", "--group", "2:3" });
        ASSERT_EQ (grouped.exitCode, 0) << grouped.output;
        EXPECT_TRUE (grouped.output.contains ("2 groups")) << grouped.output;
        EXPECT_TRUE (grouped.output.contains ("5 channel(s), 2 group(s), 1 main(s)")) << grouped.output;

        const auto a = bytesOf ("direct.wav"), b = bytesOf ("grouped.wav");
        // Routing changes the audio but not its length: same size, different bytes.
        EXPECT_EQ (a.getSize(), b.getSize());
        EXPECT_NE (a, b);
    }

    TEST_F (RenderTool, ReadsAiffFlacMonoAndResamplesWhenAsked)
    {
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        writeTone ("mono.aiff", aiff, 44100.0, 1, 0.1, 440.0, 0.5);
        writeTone ("stereo.flac", flac, 44100.0, 2, 0.1, 220.0, 0.25);

        // Mono AIFF alone keeps its 44100 Hz rate and its single channel, and nothing is reported
        // as resampled.
        const auto mono = run ({ "mono.aiff", "-o", "mono.wav", "--bits", "16", "--double", "--block", "100" });
        ASSERT_EQ (mono.exitCode, 0) << mono.output;
        EXPECT_FALSE (mono.output.contains ("resampled")) << mono.output;
        double rate = 0.0;
        EXPECT_EQ (read ("mono.wav", &rate).getNumChannels(), 1);
        EXPECT_EQ (rate, 44100.0);

        // Together with the stereo FLAC and --rate 48000, both inputs are resampled and the output
        // is stereo. --length 0.4 gives round(0.4 × 48000) = 19200 frames.
        const auto both = run ({ "mono.aiff", "stereo.flac", "-o", "both.wav", "--rate", "48000", "--length", "0.4" });
        ASSERT_EQ (both.exitCode, 0) << both.output;
        EXPECT_TRUE (both.output.contains ("resampled    to 48000 Hz: mono (44100 Hz), stereo (44100 Hz)"))
            << both.output;
        const auto audio = read ("both.wav", &rate);
        EXPECT_EQ (rate, 48000.0);
        EXPECT_EQ (audio.getNumChannels(), 2);
        EXPECT_EQ (audio.getNumSamples(), juce::roundToInt (0.4 * 48000.0));
    }

    TEST_F (RenderTool, InputsAreRecognisedByTheirContent)
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        // Each twin holds the same bytes as its original under another name: a WAV named .aiff,
        // and an AIFF named .aifc.
        writeTone ("tone.wav", wav, 48000.0, 2, 0.1, 330.0, 0.3);
        ASSERT_TRUE (file ("tone.wav").copyFileTo (file ("wav inside.aiff")));
        writeTone ("tone.aiff", aiff, 48000.0, 2, 0.1, 330.0, 0.3);
        ASSERT_TRUE (file ("tone.aiff").copyFileTo (file ("tone.aifc")));

        for (const auto& [input, twin] :
             { std::pair ("tone.wav", "wav inside.aiff"), std::pair ("tone.aiff", "tone.aifc") })
        {
            SCOPED_TRACE (twin);
            ASSERT_EQ (run ({ input, "-o", "named.wav" }).exitCode, 0);
            const auto renamed = run ({ twin, "-o", "renamed.wav" });
            ASSERT_EQ (renamed.exitCode, 0) << renamed.output;
            // The renamed file must render to the same bytes as the original, which holds only if
            // the reader goes by content.
            EXPECT_EQ (bytesOf ("renamed.wav"), bytesOf ("named.wav"));
        }
    }

    TEST_F (RenderTool, OutputFormatFollowsTheNameOrFormat)
    {
        // Each case gives extra arguments, the output name and the format name the JUCE reader
        // must report. --format wins over the extension, and "MIX.AIF" shows the extension check
        // ignores case.
        const struct
        {
            std::vector<const char*> arguments;
            const char* output;
            const char* format;
        } cases[] = {
            { {}, "mix.wav", "WAV file" },
            { {}, "mix.aiff", "AIFF file" },
            { {}, "MIX.AIF", "AIFF file" },
            { {}, "mix.flac", "FLAC file" },
            { { "--format", "flac" }, "mix.wav", "FLAC file" },
            { { "--format", "wav" }, "mix", "WAV file" },
        };
        for (const auto& c : cases)
        {
            // For cases with arguments, arguments[1] is the value after --format.
            SCOPED_TRACE (juce::String (c.output)
                          + (c.arguments.empty() ? "" : " --format " + juce::String (c.arguments[1])));
            juce::StringArray arguments { "--length", "0.2", "--bits", "16", "-o", c.output };
            for (const auto* a : c.arguments)
                arguments.add (a);
            const auto result = run (arguments);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            juce::String format;
            const auto audio = read (c.output, nullptr, &format);
            EXPECT_EQ (format, c.format);
            // 0.2 s at the default 48 kHz is 9600 frames.
            EXPECT_EQ (audio.getNumSamples(), juce::roundToInt (0.2 * 48000.0));
            EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 0.01f);
            // Deleted after each case, so a later case that names the same file (mix.wav comes up
            // three times) cannot pass on an earlier render.
            file (c.output).deleteFile();
        }
    }

    /** The format chunk and the data chunk's size of a WAV file, walking its chunks as a reader other than JUCE's does. */
    struct WavChunks
    {
        juce::MemoryBlock format;
        // -1 in both means no data chunk was found.
        juce::int64 dataSize = -1, dataStart = -1;

        explicit WavChunks (const juce::MemoryBlock& bytes)
        {
            const auto* b = static_cast<const char*> (bytes.getData());
            // Starts at byte 12, past "RIFF", its size and "WAVE". Each chunk is a 4-byte id and a
            // 4-byte little-endian size, and its body is padded to an even length, so a 15-byte
            // chunk takes 8 + 15 + 1 = 24 bytes. The walk ends when fewer than 8 bytes remain for
            // a chunk header.
            for (size_t at = 12; at + 8 <= bytes.getSize();)
            {
                const auto size = static_cast<size_t> (juce::ByteOrder::littleEndianInt (b + at + 4));
                if (std::memcmp (b + at, "fmt ", 4) == 0)
                    format.replaceAll (b + at + 8, size);
                if (std::memcmp (b + at, "data", 4) == 0)
                {
                    dataSize = static_cast<juce::int64> (size);
                    dataStart = static_cast<juce::int64> (at + 8);
                    // Stops at the data chunk, so only a format chunk that comes before it is
                    // seen.
                    return;
                }
                at += 8 + size + (size & 1);
            }
        }
    };

    TEST_F (RenderTool, FloatWavHasTheExtensibleHeaderAndStandardOutputGetsTheSameFile)
    {
        const auto toFile = run ({ "--length", "0.5", "--bits", "32", "-o", "float.wav" });
        ASSERT_EQ (toFile.exitCode, 0) << toFile.output;
        const auto bytes = bytesOf ("float.wav");
        const WavChunks chunks (bytes);
        // 40 bytes is the extensible form: 16 basic bytes, a 2-byte cbSize and the 22 bytes it
        // announces (16 + 2 + 22).
        ASSERT_EQ (chunks.format.getSize(), 40u);
        const auto* fmt = static_cast<const char*> (chunks.format.getData());
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (fmt), 0xfffe);  // WAVE_FORMAT_EXTENSIBLE
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (fmt + 16), 22); // cbSize
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (fmt + 18), 32); // valid bits
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (fmt + 24), 3);  // sub-format: IEEE float
        // The data chunk ends exactly at the end of the file, and the RIFF size plus its own
        // 8-byte header equals the file's size.
        EXPECT_EQ (chunks.dataStart + chunks.dataSize, static_cast<juce::int64> (bytes.getSize()));
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + 4) + 8u,
                   bytes.getSize());

        // Piped: the same bytes, header included, with the report on standard error.
        const auto errors = file ("errors.txt");
        // "-o -" writes to standard output, which goes to the pipe so the audio comes apart from
        // the report, sent to errors.txt.
        SpawnedTool piped ({ "--length", "0.5", "--bits", "32", "--no-progress", "-o", "-" }, folder, errors, true);
        const auto streamed = piped.readStandardOut();
        // Read to the end before waiting, so the child never stalls on a full pipe while this
        // process waits for it.
        ASSERT_EQ (piped.wait(), 0) << errors.loadFileAsString();
        EXPECT_TRUE (streamed == bytes) << streamed.getSize() << " bytes piped, " << bytes.getSize() << " in the file";
        EXPECT_TRUE (errors.loadFileAsString().contains ("wrote        standard output")) << errors.loadFileAsString();

        // 24-bit mono with an odd number of frames: the data chunk is padded, and the sizes still add up.
        juce::WavAudioFormat wav;
        writeTone ("mono.wav", wav, 48000.0, 1, 0.1, 440.0, 0.1);
        // 0.10002 s at 48 kHz is 4800.96 frames, written as 4801. At 3 bytes a frame that is 14403
        // bytes of data, an odd count that needs a pad byte.
        SpawnedTool odd ({ "mono.wav", "--length", "0.10002", "--bits", "24", "--no-progress", "-o", "-" }, folder,
                         errors, true);
        const auto oddBytes = odd.readStandardOut();
        ASSERT_EQ (odd.wait(), 0) << errors.loadFileAsString();
        const WavChunks oddChunks (oddBytes);
        // The data chunk's size leaves out the pad, while the RIFF size counts it.
        EXPECT_EQ (oddChunks.dataSize, 3 * 4801);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (oddBytes.getData()) + 4) + 8u,
                   oddBytes.getSize());
        // The false argument reads from the block without copying it; the reader must still find
        // all 4801 frames.
        EXPECT_EQ (readAudio (std::make_unique<juce::MemoryInputStream> (oddBytes, false)).getNumSamples(), 4801);
    }

    TEST_F (RenderTool, ClippingIsCountedAndTheSuggestedTrimFits)
    {
        // --trim 12 makes the default 24-bit render clip. The warning must count more than 100
        // clipped samples, point to --bits 32 and suggest a trim.
        const auto loud = run ({ "--length", "1", "--trim", "12", "-o", "loud.wav" });
        ASSERT_EQ (loud.exitCode, 0) << loud.output;
        ASSERT_TRUE (loud.output.contains ("samples clipped at full scale in the 24-bit output")) << loud.output;
        EXPECT_GT (numberAfter (loud.output, "warning:"), 100.0);
        EXPECT_TRUE (loud.output.contains ("--bits 32")) << loud.output;
        // The suggested trim is the word right after the first "--trim " in the output, passed
        // back unchanged.
        const auto trim =
            loud.output.fromFirstOccurrenceOf ("--trim ", false, false).upToFirstOccurrenceOf (" ", false, false);

        const auto fitted = run ({ "--length", "1", "--trim", trim, "-o", "fitted.wav" });
        ASSERT_EQ (fitted.exitCode, 0) << fitted.output;
        EXPECT_FALSE (fitted.output.contains ("clipped")) << fitted.output;
        // With the suggested trim the peak must stay at or below 0 dBFS and nothing may be
        // reported clipped.
        EXPECT_LE (numberAfter (fitted.output, "peak out", "dBFS"), 0.0);

        // Floating point keeps the overs, so nothing is said.
        const auto floating = run ({ "--length", "1", "--trim", "12", "--bits", "32", "-o", "float.wav" });
        ASSERT_EQ (floating.exitCode, 0) << floating.output;
        EXPECT_FALSE (floating.output.contains ("clipped")) << floating.output;
        const auto audio = read ("float.wav");
        // The float file holds samples above 1.0, the overs a 24-bit file would have clipped.
        EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 1.0f);
    }

    TEST_F (RenderTool, SummaryStaysReadableForSilenceAndAFullConsole)
    {
        juce::WavAudioFormat wav;
        // Amplitude 0 gives a file of pure silence. Its peak must read "silent", and no -200
        // figure may appear.
        writeTone ("silence.wav", wav, 48000.0, 1, 0.0, 440.0, 0.2);
        const auto silent = run ({ "silence.wav", "-o", "silent.wav" });
        ASSERT_EQ (silent.exitCode, 0) << silent.output;
        EXPECT_TRUE (silent.output.contains ("peak in      silent")) << silent.output;
        EXPECT_FALSE (silent.output.contains ("-200")) << silent.output;

        // 256 channels fill the console table: the main bus cannot join, and the tracks line stays one line.
        const auto full = run ({ "--tracks", "256", "--length", "0.05", "-o", "full.wav" });
        ASSERT_EQ (full.exitCode, 0) << full.output;
        EXPECT_TRUE (full.output.contains ("not joined   1 bus could not join console A: the console table holds 256"))
            << full.output;
        for (const auto& line : juce::StringArray::fromLines (full.output))
        {
            if (line.contains ("tracks "))
            {
                EXPECT_LT (line.length(), 110) << line;
            }
        }
        EXPECT_TRUE (full.output.contains ("more)")) << full.output;
    }

    TEST_F (RenderTool, ErrorsSayWhatIsWrongExitNonZeroAndLeaveNoFile)
    {
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        writeTone ("at44.wav", wav, 44100.0, 2, 0.1, 440.0, 0.2);
        writeTone ("at48.wav", wav, 48000.0, 2, 0.1, 440.0, 0.2);
        // Length 0 writes a file whose header announces no frames.
        writeTone ("empty.wav", wav, 48000.0, 2, 0.1, 440.0, 0.0);
        writeTone ("cut.wav", wav, 48000.0, 2, 0.1, 440.0, 0.5);
        // Both files are cut short, so their headers promise more audio than they hold.
        truncate ("cut.wav", 0.6);
        writeTone ("cut.flac", flac, 48000.0, 2, 0.3, 440.0, 1.0);
        truncate ("cut.flac", 0.5);
        ASSERT_TRUE (file ("at48.wav").createSymbolicLink (file ("link.wav"), true));
        file ("notes.wav").replaceWithText ("this is not audio");
        // A bundle folder whose library is plain text, so loading it fails.
        file ("broken.vst3/Contents/x86_64-linux").createDirectory();
        file ("broken.vst3/Contents/x86_64-linux/broken.so").replaceWithText ("not a library");
        file ("folder").createDirectory();
        // A folder with an audio name: as an output it must be refused, not replaced.
        file ("folder.wav").createDirectory();
        ASSERT_EQ (::mkfifo (file ("pipe.wav").getFullPathName().toRawUTF8(), 0644), 0);
        // Everything the test put in the folder; after each refused command nothing else may be
        // there.
        const juce::StringArray own { "at44.wav",  "at48.wav",    "empty.wav", "cut.wav",    "cut.flac", "link.wav",
                                      "notes.wav", "broken.vst3", "folder",    "folder.wav", "pipe.wav" };

        // In these cases 2 goes with bad options, values and names, 3 with inputs that cannot be
        // read, 4 with plug-in bundles, and 5 with outputs that cannot be written.
        const ErrorCase cases[] = {
            { "missing file", { "nothing.wav" }, 3, "cannot open nothing.wav: no such file" },
            { "a folder", { "folder" }, 3, "it is a folder" },
            { "not audio", { "notes.wav" }, 3, "not a WAV, AIFF or FLAC file" },
            { "rates differ", { "at44.wav", "at48.wav" }, 3, "at44.wav is 44100 Hz, at48.wav is 48000 Hz" },
            { "no frames", { "empty.wav" }, 3, "empty.wav holds no audio (0 frames)" },
            { "truncated WAV",
              { "cut.wav" },
              3,
              "cut.wav is truncated: its header promises 0.500 s (24000 frames) but the file holds 0.300 s" },
            { "truncated FLAC",
              { "cut.flac" },
              3,
              "cut.flac is truncated: its header promises 1.000 s (48000 frames) but the file holds" },
            { "no bundle", { "--channel-bundle", "missing.vst3" }, 4, "bundle not found" },
            { "broken bundle", { "--bus-bundle", "broken.vst3" }, 4, "Velkor Bus" },
            { "drive too high", { "--drive", "13" }, 2, "--drive must be between -12 and 12" },
            { "trim not a number", { "--trim", "loud" }, 2, "--trim needs a number" },
            { "two points", { "--trim", "1.2.3" }, 2, "--trim needs a number, not \"1.2.3\"" },
            { "trailing sign", { "--drive", "3-" }, 2, "--drive needs a number, not \"3-\"" },
            { "bare exponent", { "--bus-drive", "1e" }, 2, "--bus-drive needs a number, not \"1e\"" },
            { "hexadecimal", { "--dna", "0x10" }, 2, "--dna needs a number" },
            { "not a number", { "--length", "nan" }, 2, "--length needs a number" },
            { "value missing", { "-o", "out.wav", "--drive" }, 2, "--drive needs a value" },
            { "bits", { "--bits", "20" }, 2, "--bits must be 16, 24 or 32" },
            { "level", { "--level", "-19" }, 2, "--level must be -20, -18 or -16" },
            { "block", { "--block", "0" }, 2, "--block must be between 1 and 8192" },
            { "fractional rate", { "--rate", "44100.5" }, 2, "--rate needs a whole number" },
            { "no threads", { "--threads", "0" }, 2, "--threads must be between 1 and 64" },
            { "role", { "--role", "aux" }, 2, "--role must be main or group" },
            { "group of a missing track", { "--group", "1:9" }, 2, "there is no track 9" },
            { "group beyond 32 bits", { "--group", "4294967297:1" }, 2, "--group needs GROUP:TRACK" },
            { "track beyond 32 bits", { "--group", "1:4294967298" }, 2, "there is no track 4294967298" },
            { "group given twice", { "--group", "1:1", "--group", "1:2" }, 2, "--group 1 is given twice" },
            { "track in two groups",
              { "--group", "1:1,2", "--group", "2:2" },
              2,
              "track 2 is in group 1 and in group 2" },
            { "unknown option", { "--loudness", "war" }, 2, "unknown option --loudness" },
            { "empty output name", { "--output=" }, 2, "--output needs a file name" },
            { "unknown extension", { "-o", "mix.ogg" }, 2, "name it .wav, .aif, .aiff or .flac, or give --format" },
            { "no extension", { "-o", "mix" }, 2, "name it .wav" },
            { "float FLAC", { "--bits", "32", "-o", "mix.flac" }, 2, "FLAC output holds 16 or 24 bits" },
            { "output is an input", { "at48.wav", "-o", "at48.wav" }, 2, "is the input at48.wav" },
            { "output links to an input", { "at48.wav", "-o", "link.wav" }, 2, "is the input at48.wav" },
            { "output is a folder", { "-o", "folder.wav" }, 5, "it is a folder, not a regular file" },
            { "output is a FIFO", { "-o", "pipe.wav" }, 5, "it is a FIFO (named pipe), not a regular file" },
            { "a FIFO as a track", { "pipe.wav" }, 3, "cannot read pipe.wav: it is not a regular file" },
            { "output folder missing", { "-o", "no/such/folder/out.wav" }, 5, "no such folder" },
            { "analyze with a render option", { "analyze", "--bits", "16" }, 2, "analyze does not take --bits" },
            { "analyze into a WAV", { "analyze", "-o", "picture.wav" }, 2, "-o needs a file name ending in .png" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // A case that names its own output (with -o or the bare --output=) gets no extra.
            // Every other case gets -o out.wav, so a command that wrongly went ahead would leave
            // out.wav behind.
            const auto namesOutput = std::any_of (c.arguments.begin(), c.arguments.end(), [] (const char* a) {
                return juce::String (a) == "-o" || juce::String (a) == "--output=";
            });
            expectRefused (c, namesOutput ? juce::StringArray() : juce::StringArray { "-o", "out.wav" });
            // Checked after every case, so a stray file is traced to the case that left it.
            expectNoOutputBesides (own);
        }

        // What was in the way is still what it was.
        struct stat info
        {
        };
        // Each obstacle must still be what it was: a folder, a FIFO and a link.
        EXPECT_TRUE (file ("folder.wav").isDirectory());
        // lstat looks at pipe.wav itself, so the test checks the node's type without opening it.
        ASSERT_EQ (::lstat (file ("pipe.wav").getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode));
        EXPECT_TRUE (file ("link.wav").isSymbolicLink());
    }

    TEST_F (RenderTool, AnOutputThatIsALinkIsWrittenThroughToItsTarget)
    {
        file ("takes").createDirectory();
        file ("takes/mix.wav").replaceWithText ("an older mix");
        ASSERT_TRUE (file ("takes/mix.wav").createSymbolicLink (file ("latest.wav"), true));
        // next.wav links to a file that does not exist yet, so writing through it must create
        // takes/next.wav.
        ASSERT_TRUE (file ("takes/next.wav").createSymbolicLink (file ("next.wav"), true)); // points nowhere yet

        for (const auto* link : { "latest.wav", "next.wav" })
        {
            SCOPED_TRACE (link);
            const auto result = run ({ "--length", "0.2", "-o", link });
            ASSERT_EQ (result.exitCode, 0) << result.output;
            // The output goes through the link, and the link itself stays a link.
            EXPECT_TRUE (file (link).isSymbolicLink());
            EXPECT_EQ (read (link).getNumSamples(), juce::roundToInt (0.2 * 48000.0));
        }
        // latest.wav's target, which held text, now holds the new render.
        EXPECT_EQ (read ("takes/mix.wav").getNumSamples(), juce::roundToInt (0.2 * 48000.0));
        // Only the top level is checked, so "takes" is one entry whatever it holds.
        expectNoOutputBesides ({ "takes", "latest.wav", "next.wav" });
    }

    // Each test runs once for every signal given to INSTANTIATE_TEST_SUITE_P below.
    class InterruptedRender
        : public RenderTool
        , public ::testing::WithParamInterface<int>
    {
    };

    TEST_P (InterruptedRender, StopsRemovesItsPartialFileAndLeavesTheOldOutputAlone)
    {
        const int signal = GetParam();
        file ("mix.wav").replaceWithText ("yesterday's mix");
        const auto log = file ("log.txt");
        // 900 seconds of 8 tracks runs long enough to be caught in the middle of a write. Standard
        // output and error both go to log.txt.
        SpawnedTool render ({ "--tracks", "8", "--length", "900", "--no-progress", "-o", "mix.wav" }, folder, log,
                            false);

        // Signalled once the render has started writing.
        const auto partialExists = [this] {
            // The partial file is hidden (its name starts with a dot) and carries the output's
            // name, as .mix.wav.<something>.partial.
            return ! folder.findChildFiles (juce::File::findFiles, false, ".mix.wav.*.partial").isEmpty();
        };
        // Polls every 20 ms, for at most 60 s, until the partial file appears.
        for (int waited = 0; waited < 60000 && ! partialExists(); waited += 20)
            juce::Thread::sleep (20);
        ASSERT_TRUE (partialExists()) << log.loadFileAsString();
        // A further 300 ms, so the signal arrives after writing has begun.
        juce::Thread::sleep (300);
        render.signal (signal);

        // Example: SIGINT (2) gives 128 + 2 = 130.
        EXPECT_EQ (render.wait(), 128 + signal) << log.loadFileAsString();
        EXPECT_TRUE (log.loadFileAsString().contains ("interrupted")) << log.loadFileAsString();
        EXPECT_EQ (file ("mix.wav").loadFileAsString(), "yesterday's mix");
        // The partial file must be gone; only the old output and the log remain.
        expectNoOutputBesides ({ "mix.wav", "log.txt" });
    }

    INSTANTIATE_TEST_SUITE_P (Signals, InterruptedRender, ::testing::Values (SIGINT, SIGTERM), [] (const auto& test) {
        // Names each instance after its signal, so a failure reads as InterruptedRender/SIGINT or
        // InterruptedRender/SIGTERM.
        return std::string (test.param == SIGINT ? "SIGINT" : "SIGTERM");
    });

    TEST_F (RenderTool, FindsItsBundlesWhenInstalled)
    {
        // An installed copy: <prefix>/bin/velkor-render with the bundles in <prefix>/lib/vst3.
        const auto program = file ("prefix/bin/velkor-render");
        ASSERT_TRUE (program.getParentDirectory().createDirectory());
        // A copy of the built tool under prefix/bin, and links to the built bundles under
        // prefix/lib/vst3, stand in the layout of an installed copy.
        ASSERT_TRUE (juce::File (VELKOR_RENDER_TOOL).copyFileTo (program));
        ASSERT_TRUE (program.setExecutePermission (true));
        ASSERT_TRUE (file ("prefix/lib/vst3").createDirectory());
        for (const auto* bundle : { VELKOR_CHANNEL_BUNDLE, VELKOR_BUS_BUNDLE })
            ASSERT_TRUE (juce::File (bundle).createSymbolicLink (
                file ("prefix/lib/vst3").getChildFile (juce::File (bundle).getFileName()), true));

        // The copy runs instead of the built tool, so it looks for bundles relative to its own
        // place.
        const auto installed = run ({ "--length", "0.1", "-o", "installed.wav" }, program.getFullPathName());
        ASSERT_EQ (installed.exitCode, 0) << installed.output;
        // The report must name the bundle paths under the prefix that were loaded.
        EXPECT_TRUE (installed.output.contains (file ("prefix/lib/vst3/Velkor Channel.vst3").getFullPathName()))
            << installed.output;
        EXPECT_TRUE (installed.output.contains (file ("prefix/lib/vst3/Velkor Bus.vst3").getFullPathName()))
            << installed.output;

        // A bundle right beside the program comes first; a named one overrides both.
        ASSERT_TRUE (juce::File (VELKOR_BUS_BUNDLE).createSymbolicLink (file ("prefix/bin/Velkor Bus.vst3"), true));
        // With a Bus bundle beside the program, that one is reported instead of the one in
        // lib/vst3.
        const auto beside = run ({ "--length", "0.1", "-o", "beside.wav" }, program.getFullPathName());
        ASSERT_EQ (beside.exitCode, 0) << beside.output;
        EXPECT_TRUE (beside.output.contains (file ("prefix/bin/Velkor Bus.vst3").getFullPathName())) << beside.output;
        // --bus-bundle names the built bundle directly, and it wins over both places.
        const auto named = run ({ "--length", "0.1", "-o", "named.wav", "--bus-bundle", VELKOR_BUS_BUNDLE },
                                program.getFullPathName());
        ASSERT_EQ (named.exitCode, 0) << named.output;
        EXPECT_TRUE (named.output.contains (VELKOR_BUS_BUNDLE)) << named.output;
    }

    TEST_F (RenderTool, VersionAndTheEndOfOptions)
    {
        const auto version = run ({ "--version" });
        EXPECT_EQ (version.exitCode, 0);
        // The trimmed output is exactly the tool's name and version.
        EXPECT_EQ (version.output.trim(), juce::String ("velkor-render ") + VELKOR_VERSION);

        juce::WavAudioFormat wav;
        writeTone ("-dash.wav", wav, 48000.0, 1, 0.1, 440.0, 0.2);
        // After "--" a name starting with a dash is a track, not an option. run puts --no-progress
        // at the front, ahead of "--", where it still counts as an option.
        const auto result = run ({ "-o", "out.wav", "--", "-dash.wav" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // The track's name is the file name without its extension.
        EXPECT_TRUE (result.output.contains ("tracks       1 (-dash)")) << result.output;
    }

    TEST_F (RenderTool, AnalyzeAppliesItsOptionsAndKeepsEveryCurveVisible)
    {
        // analyze needs no inputs and writes a PNG; run puts --no-progress after "analyze".
        const auto plain = run ({ "analyze", "-o", "plain.png" });
        ASSERT_EQ (plain.exitCode, 0) << plain.output;
        EXPECT_TRUE (plain.output.contains ("at 48000 Hz, operating level -18 dBFS")) << plain.output;
        EXPECT_TRUE (plain.output.contains ("-3 dB at")) << plain.output;

        const auto driven = run (
            { "analyze", "--rate", "96000", "--drive", "6", "--bus-drive", "6", "--level", "-16", "-o", "driven.png" });
        ASSERT_EQ (driven.exitCode, 0) << driven.output;
        EXPECT_TRUE (driven.output.contains ("at 96000 Hz, operating level -16 dBFS")) << driven.output;
        // The driven settings must change the H2 figure on the Channel line.
        EXPECT_NE (numberAfter (driven.output, "H2", "Channel"), numberAfter (plain.output, "H2", "Channel"));

        const auto image = juce::ImageFileFormat::loadFrom (file ("plain.png"));
        // The picture's size is fixed, so the region checked below always lies on the response
        // chart.
        ASSERT_EQ (image.getWidth(), 1600);
        ASSERT_EQ (image.getHeight(), 1120);
        // Main and group bus lie on top of each other over most of the response chart; both must still show.
        for (const auto colour : { juce::Colour (0xff6fc45f), juce::Colour (0xff59a8d8) })
        {
            // Counts pixels of exactly each curve's colour in a region of the chart; more than 150
            // of each shows neither curve hides the other.
            int seen = 0;
            for (int y = 600; y < 1020; ++y)
                for (int x = 920; x < 1540; ++x)
                    seen += image.getPixelAt (x, y) == colour ? 1 : 0;
            EXPECT_GT (seen, 150) << colour.toDisplayString (false);
        }
    }

    TEST_F (RenderTool, AReplacedOutputKeepsItsPermissions)
    {
        file ("mix.wav").replaceWithText ("a private mix");
        // Only the owner may read or write the old mix.
        ASSERT_EQ (::chmod (file ("mix.wav").getFullPathName().toRawUTF8(), 0600), 0);
        const auto result = run ({ "--length", "0.2", "-o", "mix.wav" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        struct stat info
        {
        };
        ASSERT_EQ (::stat (file ("mix.wav").getFullPathName().toRawUTF8(), &info), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits; the replaced
        // file must still be 0600.
        EXPECT_EQ (info.st_mode & 07777, 0600u);
        EXPECT_EQ (read ("mix.wav").getNumSamples(), juce::roundToInt (0.2 * 48000.0));
    }

    // Two different renders started together into one output: whichever exits 0 has its own render standing
    // there, and one that lost the race says so.
    TEST_F (RenderTool, OfTwoRendersIntoOneOutputTheOneThatSucceedsIsTheOneThatStands)
    {
        // Two different mixes, of 2 and 3 tracks, each rendered alone first to have a reference.
        const juce::StringArray first { "--tracks", "2", "--length", "2", "--no-progress" };
        const juce::StringArray second { "--tracks", "3", "--length", "2", "--no-progress" };
        for (const auto& [arguments, reference] : { std::pair (first, "first.wav"), std::pair (second, "second.wav") })
        {
            auto alone = arguments;
            alone.addArray ({ "-o", reference });
            ASSERT_EQ (run (alone).exitCode, 0);
        }

        auto a = first, b = second;
        a.addArray ({ "-o", "mix.wav" });
        b.addArray ({ "-o", "mix.wav" });
        // Started back to back, both writing mix.wav.
        SpawnedTool one (a, folder, file ("one.txt"), false);
        SpawnedTool two (b, folder, file ("two.txt"), false);
        // Both are waited on before anything is inspected.
        const int codes[] = { one.wait(), two.wait() };
        const char* references[] = { "first.wav", "second.wav" };
        const char* logs[] = { "one.txt", "two.txt" };
        int succeeded = 0;
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE (logs[i]);
            const auto log = file (logs[i]).loadFileAsString();
            // Only 0 or 5 is allowed, and 5 must come with the message saying the output was
            // written by something else.
            ASSERT_TRUE (codes[i] == 0 || codes[i] == 5) << log;
            if (codes[i] == 5)
            {
                EXPECT_TRUE (log.contains ("was written by something else")) << log;
            }
            succeeded += codes[i] == 0 ? 1 : 0;
        }
        ASSERT_GE (succeeded, 1);
        // With both succeeding, one finished after the other had replaced the file (it says it replaced one), and
        // its render stands.
        int standing = codes[0] == 0 ? 0 : 1;
        if (succeeded == 2)
        {
            // If both succeeded, exactly one must say it replaced a file that was there: that one
            // finished second, so its render stands.
            const bool replaced[] = { file (logs[0]).loadFileAsString().contains ("replacing the file that was there"),
                                      file (logs[1]).loadFileAsString().contains (
                                          "replacing the file that was there") };
            ASSERT_NE (replaced[0], replaced[1]) << "exactly one of them found the other's output there";
            standing = replaced[0] ? 0 : 1;
        }
        // mix.wav must hold the same bytes as the reference render of whichever run stands.
        EXPECT_EQ (bytesOf ("mix.wav"), bytesOf (references[standing])) << "the render of " << logs[standing];
        expectNoOutputBesides ({ "first.wav", "second.wav", "mix.wav", "one.txt", "two.txt" });
    }

    /** A session file written from JSON text. */
    void writeSession (const juce::File& session, const juce::String& json)
    {
        // The parent folder is created first, so a session can be written into a subfolder.
        ASSERT_TRUE (session.getParentDirectory().createDirectory());
        ASSERT_TRUE (session.replaceWithText (json));
    }

    TEST_F (RenderTool, SessionStripsMuteDriveAndPan)
    {
        juce::WavAudioFormat wav;
        writeTone ("low.wav", wav, 48000.0, 1, 0.2, 110.0, 0.5);
        writeTone ("mid.wav", wav, 48000.0, 2, 0.2, 440.0, 0.5);
        writeTone ("high.wav", wav, 48000.0, 1, 0.2, 1760.0, 0.5);
        // Writes name.json with 32-bit output into name.wav and the given track objects, runs it,
        // and returns the summary for the table checks.
        const auto render = [this] (const juce::String& name, const juce::String& tracks) {
            writeSession (file (name + ".json"),
                          "{ \"bits\": 32, \"output\": \"" + name + ".wav\", \"tracks\": [ " + tracks + " ] }");
            const auto result = run ({ "--session", name + ".json" });
            EXPECT_EQ (result.exitCode, 0) << result.output;
            return result.output;
        };

        // A muted track leaves exactly the render of the others.
        render ("muted", R"({ "file": "low.wav" }, { "file": "high.wav", "mute": true }, { "file": "mid.wav" })");
        render ("without", R"({ "file": "low.wav" }, { "file": "mid.wav" })");
        // The muted high track must leave the same bytes as a session without it.
        EXPECT_EQ (bytesOf ("muted.wav"), bytesOf ("without.wav"));

        // Each strip has its own drive.
        render ("both0", R"({ "file": "low.wav", "drive": 0 }, { "file": "high.wav", "drive": 0 })");
        render ("both9", R"({ "file": "low.wav", "drive": 9 }, { "file": "high.wav", "drive": 9 })");
        // Low is driven and high is not. A file that differs from both the all-0 and the all-9
        // renders shows drive is set per strip.
        const auto table = render (
            "split",
            R"({ "file": "low.wav", "drive": 9 }, { "file": "high.wav", "drive": 0, "gain": -6, "pan": -0.5, "group": 0, "channel": 7 })");
        EXPECT_NE (bytesOf ("split.wav"), bytesOf ("both0.wav"));
        EXPECT_NE (bytesOf ("split.wav"), bytesOf ("both9.wav"));
        // Track 2's row: drive +0.0 dB, 35.0%, gain -6.0 dB, pan -0.5 shown as L50, no group,
        // channel 7.
        EXPECT_TRUE (table.contains ("    2  high                      +0.0 dB  35.0%   -6.0 dB   L50     -       7"))
            << table;

        // A mono track panned hard left: nothing reaches the right side through the main bus.
        render ("left", R"({ "file": "low.wav", "pan": -1 })");
        const auto left = read ("left.wav");
        ASSERT_EQ (left.getNumChannels(), 2);
        EXPECT_GT (left.getMagnitude (0, 0, left.getNumSamples()), 0.1f);
        // The right side must stay below -120 dB; -200 is the value gainToDecibels gives for a
        // zero magnitude.
        EXPECT_LT (juce::Decibels::gainToDecibels (left.getMagnitude (1, 0, left.getNumSamples()), -200.0f), -120.0f);
    }

    TEST_F (RenderTool, AWrittenSessionRendersTheSameBytesAsItsCommandLine)
    {
        juce::WavAudioFormat wav;
        writeTone ("kick.wav", wav, 48000.0, 1, 0.3, 60.0, 0.4);
        writeTone ("pad.wav", wav, 48000.0, 2, 0.1, 330.0, 0.5);
        writeTone ("hat.wav", wav, 48000.0, 1, 0.05, 5000.0, 0.3);
        // The mix the command line and the written session must agree on: drive, dna, a group, bus
        // drive and trim.
        const juce::StringArray mix { "kick.wav", "pad.wav", "hat.wav", "--drive", "4.5",
                                      "--dna",    "20",      "--group", "1:1,3",   "--bus-drive",
                                      "-2",       "--trim",  "-1.25",   "--bits",  "32" };
        auto direct = mix;
        direct.addArray ({ "-o", "direct.wav" });
        ASSERT_EQ (run (direct).exitCode, 0);

        // Written into another folder, with its output: its paths are relative to it.
        ASSERT_TRUE (file ("sessions").createDirectory());
        auto writing = mix;
        // Writing a session only writes its JSON; the output named with -o is stored in it, not
        // rendered.
        writing.addArray ({ "-o", "sessions/fromfile.wav", "--write-session", "sessions/mix.json" });
        const auto written = run (writing);
        ASSERT_EQ (written.exitCode, 0) << written.output;
        EXPECT_FALSE (file ("sessions/fromfile.wav").exists()) << "writing a session renders nothing";
        const auto json = file ("sessions/mix.json").loadFileAsString();
        // Paths in the session are relative to its own folder: kick.wav, one level up, becomes
        // "../kick.wav".
        EXPECT_TRUE (json.contains ("\"../kick.wav\"")) << json;
        EXPECT_TRUE (json.contains ("\"gain\"")) << json;

        // Rendering the session writes sessions/fromfile.wav, which must match the direct render
        // byte for byte.
        const auto rendered = run ({ "--session", "sessions/mix.json" });
        ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
        EXPECT_EQ (bytesOf ("sessions/fromfile.wav"), bytesOf ("direct.wav"));

        // A session may not write outside its folder, so none is written that would.
        auto outside = mix;
        // An output outside the sessions folder is refused with 2, and no session file is written.
        outside.addArray ({ "-o", "outside.wav", "--write-session", "sessions/outside.json" });
        const auto refused = run (outside);
        EXPECT_EQ (refused.exitCode, 2) << refused.output;
        EXPECT_TRUE (refused.output.contains ("lies outside the session's folder")) << refused.output;
        EXPECT_FALSE (file ("sessions/outside.json").exists());
        // An output nobody named is the session's own.
        auto unnamed = mix;
        unnamed.addArray ({ "--write-session", "sessions/unnamed.json" });
        ASSERT_EQ (run (unnamed).exitCode, 0);
        // With no -o, the session's output gets the name velkor-render.wav.
        EXPECT_TRUE (file ("sessions/unnamed.json").loadFileAsString().contains ("\"output\": \"velkor-render.wav\""));

        // An option on the command line overrides the file.
        auto louder = mix;
        louder.addArray ({ "-o", "louder.wav", "--trim", "2" });
        ASSERT_EQ (run (louder).exitCode, 0);
        // --trim 2 on the command line must render the same bytes as the same mix given --trim 2
        // directly.
        const auto overridden = run ({ "--session", "sessions/mix.json", "--trim", "2", "-o", "overridden.wav" });
        ASSERT_EQ (overridden.exitCode, 0) << overridden.output;
        EXPECT_EQ (bytesOf ("overridden.wav"), bytesOf ("louder.wav"));
    }

    TEST_F (RenderTool, BadSessionsNameTheFileAndTheKeyAndWriteNothing)
    {
        juce::WavAudioFormat wav;
        writeTone ("a.wav", wav, 48000.0, 1, 0.1, 440.0, 0.2);
        const struct
        {
            std::string json;
            int exitCode;
            // Each message must follow "bad.json: ", and each exit code must match exactly.
            const char* message;
        } cases[] = {
            { R"({ "tracks": [ { "file": "a.wav", "loudness": 3 } ] })", 2, "tracks[0].loudness: unknown key" },
            { R"({ "tracks": [ { "file": "a.wav" }, { "file": "a.wav", "pan": 3 } ] })", 2,
              "tracks[1].pan: expected a number from -1 to 1, not 3" },
            { R"({ "tracks": [ { "file": "a.wav", "mute": "yes" } ] })", 2, "tracks[0].mute: expected true or false" },
            { R"({ "rate": "fast", "tracks": [ { "file": "a.wav" } ] })", 2, "rate: expected a whole number" },
            { R"({ "tracks": [ { "file": "a.wav", "group": 2 } ], "groups": [ { "number": 1 } ] })", 2,
              "tracks[0].group: there is no group 2" },
            { R"({ "tracks": [ { "file": "a.wav" } ], "groups": [ { "number": 1, "dna": 50 } ] })", 2,
              "groups[0].dna: Velkor Bus's tolerances are fixed at 35 %" },
            { R"({ "tracks": [ { "drive": 1 } ] })", 2, "tracks[0].file: missing" },
            { R"({ "tracks": [ { "file": "gone.wav" } ] })", 3, "tracks[0].file: cannot read" },
            { R"({ "tracks": [ { "file": "a.wav" } ], "main": { "trim": 40 } })", 2, "main.trim: expected a number" },
            { R"({ "tracks": [ { "file": "a.wav" } ], "bits": 32, "format": "flac" })", 2, "FLAC output holds" },
            { R"({ "tracks": [ )", 2, "not JSON" },
            { "{ \"tracks\": [ { \"file\": \"a.wav\" }, " + std::string (100000, '[') + std::string (100000, ']')
                  + " ] }",
              2, "tracks[1][0][0][0][0][0][0]: nested deeper than 8 levels" },
            { R"({ "rate": 18446744073709599616, "tracks": [ { "file": "a.wav" } ] })", 2,
              "rate: expected a whole number from 8000 to 384000" },
            { R"({ "tracks": [ { "file": "a.wav", "gain": -3, "gain": 0 } ] })", 2, "tracks[0].gain: given twice" },
            { R"({ "tracks": [ { "file": "a.wav" } ] } { "rate": 8000 })", 2, "expected end of input" },
        };
        // A session that does not exist is an unreadable input: 3.
        const auto missing = run ({ "--session", "nothing.json" });
        EXPECT_EQ (missing.exitCode, 3) << missing.output;
        EXPECT_TRUE (missing.output.contains ("nothing.json: no such file")) << missing.output;
        // A FIFO would be read forever.
        ASSERT_EQ (::mkfifo (file ("pipe.json").getFullPathName().toRawUTF8(), 0644), 0);
        // The tool must refuse the FIFO rather than open it for reading.
        const auto fifo = run ({ "--session", "pipe.json" });
        EXPECT_EQ (fifo.exitCode, 3) << fifo.output;
        EXPECT_TRUE (fifo.output.contains ("pipe.json: it is not a regular file")) << fifo.output;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.json.substr (0, 100));
            // bad.json is written again for every case.
            writeSession (file ("bad.json"), c.json);
            const auto result = run ({ "--session", "bad.json", "-o", "out.wav" });
            EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
            EXPECT_TRUE (result.output.contains ("bad.json: ")) << result.output;
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            // A bad session writes nothing: out.wav must never appear.
            expectNoOutputBesides ({ "a.wav", "bad.json", "pipe.json" });
        }
    }

    TEST_F (RenderTool, WriteSessionReplacesOnlyASessionFile)
    {
        juce::WavAudioFormat wav;
        writeTone ("kick.wav", wav, 48000.0, 1, 0.3, 60.0, 0.2);
        writeTone ("pad.wav", wav, 48000.0, 2, 0.1, 330.0, 0.2);
        writeTone ("other.wav", wav, 48000.0, 2, 0.1, 330.0, 0.2);
        file ("notes.txt").replaceWithText ("my notes");
        // link.json is a link to an input, with a session's name.
        ASSERT_TRUE (file ("kick.wav").createSymbolicLink (file ("link.json"), true));
        ASSERT_TRUE (file ("folder.json").createDirectory());
        // A real session written by the tool: the only kind of file --write-session may replace.
        ASSERT_EQ (run ({ "kick.wav", "--write-session", "old.json" }).exitCode, 0);
        const juce::StringArray own { "kick.wav",  "pad.wav",     "other.wav", "notes.txt",
                                      "link.json", "folder.json", "old.json" };
        // Bytes of every file, not the folder, so each refused case can be checked for leaving
        // them untouched.
        std::map<juce::String, juce::MemoryBlock> before;
        for (const auto& name : own)
            if (! file (name).isDirectory())
                before[name] = bytesOf (name);

        // Inputs, a link to one, the session being read, audio and text are refused with 2; a
        // folder is refused with 5.
        const ErrorCase cases[] = {
            { "an input", { "kick.wav", "pad.wav", "--write-session", "kick.wav" }, 2, "is the input kick.wav" },
            { "a link to an input", { "kick.wav", "--write-session", "link.json" }, 2, "is the input kick.wav" },
            { "the session being read", { "--session", "old.json", "--write-session", "old.json" }, 2, "is the input" },
            { "audio", { "kick.wav", "--write-session", "other.wav" }, 2, "it is not a session file" },
            { "a text", { "kick.wav", "--write-session", "notes.txt" }, 2, "it is not a session file" },
            { "a folder", { "kick.wav", "--write-session", "folder.json" }, 5, "it is a folder" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            expectRefused (c);
            // Every file must hold the bytes it held before.
            for (const auto& [name, bytes] : before)
                EXPECT_EQ (bytesOf (name), bytes) << name << " was changed";
            expectNoOutputBesides (own);
        }

        // A session file is replaced by the new one.
        const auto replaced = run ({ "kick.wav", "pad.wav", "--write-session", "old.json" });
        ASSERT_EQ (replaced.exitCode, 0) << replaced.output;
        EXPECT_TRUE (file ("old.json").loadFileAsString().contains ("pad.wav"));
    }

    TEST_F (RenderTool, ASessionWritesOnlyAudioInsideItsOwnFolder)
    {
        juce::WavAudioFormat wav;
        ASSERT_TRUE (file ("session").createDirectory());
        writeTone ("session/a.wav", wav, 48000.0, 1, 0.1, 440.0, 0.2);
        writeTone ("session/old.wav", wav, 48000.0, 1, 0.1, 220.0, 0.1);
        file ("notes.txt").replaceWithText ("my notes");
        file ("session/readme.txt").replaceWithText ("read me");
        // "escape" inside the session folder links back to the scratch folder, a way out of the
        // session's folder.
        ASSERT_TRUE (folder.createSymbolicLink (file ("session/escape"), true));
        // "notes.wav" looks like audio in the session's folder but links to the text outside.
        ASSERT_TRUE (file ("notes.txt").createSymbolicLink (file ("session/notes.wav"), true));
        const auto render = [this] (const juce::String& output, const juce::StringArray& options = {}) {
            // JSON::toString quotes and escapes the output name, absolute paths included.
            writeSession (file ("session/mix.json"),
                          R"({ "format": "wav", "length": 0.1, "output": )" + juce::JSON::toString (output)
                              + R"(, "tracks": [ { "file": "a.wav" } ] })");
            // The session's path is given relative to the scratch folder; its output is resolved
            // against the session's own folder.
            juce::StringArray arguments { "--session", "session/mix.json" };
            arguments.addArray (options);
            return run (arguments);
        };

        const struct
        {
            juce::String output;
            const char* message;
        } refused[] = {
            { "../notes.txt", "lies outside the session's folder" },
            { file ("notes.txt").getFullPathName(), "lies outside the session's folder" },
            { "escape/notes.txt", "lies outside the session's folder" },
            { "notes.wav", "lies outside the session's folder" }, // a link to a file outside
            { "readme.txt", "it is not a WAV file" },
        };
        // Every case must be refused with 2, naming the session and its "output" key, and both
        // text files must keep their text.
        for (const auto& c : refused)
        {
            SCOPED_TRACE (c.output);
            const auto result = render (c.output);
            EXPECT_EQ (result.exitCode, 2) << result.output;
            EXPECT_TRUE (result.output.contains ("mix.json: output: ")) << result.output;
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_EQ (file ("notes.txt").loadFileAsString(), "my notes");
            EXPECT_EQ (file ("session/readme.txt").loadFileAsString(), "read me");
        }

        // Audio of its format in its folder is what a session replaces; -o is the user's own choice, anywhere.
        const auto replaced = render ("old.wav");
        ASSERT_EQ (replaced.exitCode, 0) << replaced.output;
        // 0.1 s at 48 kHz is 4800 frames, where old.wav held 0.1 s at 220 Hz.
        EXPECT_EQ (read ("session/old.wav").getNumSamples(), 4800);
        // -o with --format wav overrides the session's output and may replace any file, text
        // included.
        const auto chosen = render ("old.wav", { "-o", "notes.txt", "--format", "wav" });
        ASSERT_EQ (chosen.exitCode, 0) << chosen.output;
        EXPECT_EQ (read ("notes.txt").getNumSamples(), 4800);
    }

    // The kernel's protected_symlinks rule, which a link followed by hand would bypass: another user's link in a
    // sticky folder anyone may write to is not followed, one of the folder's owner is.
    TEST_F (RenderTool, ALinkAnotherUserPutInASharedFolderIsNotFollowed)
    {
        // Only root can hand a link to another user.
        if (::geteuid() != 0)
            GTEST_SKIP() << "giving a link to another user needs root";
        const auto shared = file ("shared");
        ASSERT_TRUE (shared.createDirectory());
        // Mode 01777: anyone may write, and the sticky bit is set.
        ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);
        file ("victim.wav").replaceWithText ("precious");
        const auto link = shared.getChildFile ("mix.wav");
        ASSERT_TRUE (file ("victim.wav").createSymbolicLink (link, true));
        // lchown changes the owner of the link itself, not of victim.wav.
        constexpr uid_t nobody = 65534;
        ASSERT_EQ (::lchown (link.getFullPathName().toRawUTF8(), nobody, nobody), 0);

        // The link belongs to another user than the sticky folder's owner, so the tool refuses it
        // with 5.
        const auto planted = run ({ "--length", "0.1", "-o", "shared/mix.wav" });
        EXPECT_EQ (planted.exitCode, 5) << planted.output;
        EXPECT_TRUE (planted.output.contains ("will not write through the link " + link.getFullPathName()))
            << planted.output;
        EXPECT_EQ (file ("victim.wav").loadFileAsString(), "precious");

        // Now the link's owner is root, the folder's owner, so the link is followed.
        ASSERT_EQ (::lchown (link.getFullPathName().toRawUTF8(), 0, 0), 0);
        const auto owned = run ({ "--length", "0.1", "-o", "shared/mix.wav" });
        ASSERT_EQ (owned.exitCode, 0) << owned.output;
        // The render went through the link into victim.wav: 0.1 s at 48 kHz is 4800 frames.
        EXPECT_EQ (read ("victim.wav").getNumSamples(), 4800);
    }

    // A disk that fills up during the render: RLIMIT_FSIZE stands for it, with SIGXFSZ ignored so that the write
    // fails as on a full disk instead of ending the process.
    TEST_F (RenderTool, AFullDiskEndsTheRenderAndLeavesTheOldOutputAlone)
    {
        file ("mix.wav").replaceWithText ("yesterday's mix");
        juce::ChildProcess process;
        // The shell's $0 is "sh" and $1 the folder. It changes into the folder, shifts the folder
        // away, caps the size of files, ignores SIGXFSZ and execs the tool. A signal set to be
        // ignored stays ignored across exec, so the tool's write fails instead of killing it.
        ASSERT_TRUE (process.start (
            juce::StringArray { "/bin/sh", "-c", "cd \"$1\" && shift && ulimit -f 32 && trap '' XFSZ && exec \"$@\"",
                                "sh", folder.getFullPathName(), VELKOR_RENDER_TOOL, "--no-progress", "--length", "2",
                                "-o", "mix.wav" },
            juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        // A failed write is an output failure, code 5.
        EXPECT_EQ (process.getExitCode(), 5u) << output;
        EXPECT_TRUE (output.contains ("writing the output failed: File too large")) << output;
        EXPECT_EQ (file ("mix.wav").loadFileAsString(), "yesterday's mix");
        expectNoOutputBesides ({ "mix.wav" });
    }

    /** A WAV file whose audio is a hole in the file: as long as wanted, on no disk space. */
    void writeSilentWav (const juce::File& wav, double rate, double seconds)
    {
        // A 44-byte header for mono 16-bit PCM: 2 bytes a frame, so the byte rate is rate × 2.
        const auto frames = static_cast<juce::uint32> (rate * seconds);
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        // The RIFF size counts everything after its own 8 bytes: the 36 bytes of header left plus
        // the data.
        header.writeInt (static_cast<int> (36 + frames * 2));
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (1); // PCM
        header.writeShort (1); // mono
        header.writeInt (static_cast<int> (rate));
        header.writeInt (static_cast<int> (rate * 2));
        header.writeShort (2);
        header.writeShort (16);
        header.write ("data", 4);
        header.writeInt (static_cast<int> (frames * 2));
        ASSERT_TRUE (wav.replaceWithData (header.getData(), header.getDataSize()));
        // Extending the file past its header leaves a hole that reads as zeros. Example: 3601 s at
        // 8000 Hz is 28808000 frames, 57616000 bytes of data.
        ASSERT_EQ (::truncate (wav.getFullPathName().toRawUTF8(), static_cast<off_t> (44 + frames * 2)), 0);
    }

    // What --write-session writes, --session reads: at the edges where the two once disagreed (more than 64 tracks, a
    // track over an hour long, the lowest rate), read back and written again, the session is the same to the byte.
    TEST_F (RenderTool, AWrittenSessionIsReadBackAsItWasWritten)
    {
        juce::WavAudioFormat wav;
        ASSERT_TRUE (file ("tracks").createDirectory());
        writeTone ("tracks/tone.wav", wav, 8000.0, 1, 0.1, 440.0, 0.1);
        // 3601 s, just over an hour.
        writeSilentWav (file ("tracks/long.wav"), 8000.0, 3601.0);
        juce::StringArray arguments { "tracks/long.wav" };
        // 65 tracks in all: long.wav plus 64 copies of the tone.
        for (int t = 1; t < 65; ++t)
        {
            const auto name = "tracks/tone " + juce::String (t) + ".wav";
            ASSERT_TRUE (file ("tracks/tone.wav").copyFileTo (file (name)));
            arguments.add (name);
        }
        // Group 32 takes tracks 1 and 65, the long one and the last.
        arguments.addArray ({ "--group", "32:1,65", "--write-session", "first.json" });
        const auto first = run (arguments);
        ASSERT_EQ (first.exitCode, 0) << first.output;
        const auto json = file ("first.json").loadFileAsString();
        EXPECT_TRUE (json.contains ("\"channel\": 65")) << json;
        EXPECT_TRUE (json.contains ("\"length\": 3601")) << json;
        EXPECT_TRUE (json.contains ("\"rate\": 8000")) << json;

        const auto second = run ({ "--session", "first.json", "--write-session", "second.json" });
        ASSERT_EQ (second.exitCode, 0) << second.output;
        // Read back and written again, the session must be the same to the byte.
        EXPECT_EQ (file ("second.json").loadFileAsString(), json);

        // Material below the lowest rate is refused where it is read, not written into a session nobody can read.
        writeTone ("tracks/4k.wav", wav, 4000.0, 1, 0.1, 440.0, 0.1);
        const auto low = run ({ "tracks/4k.wav", "--write-session", "low.json" });
        EXPECT_EQ (low.exitCode, 3) << low.output;
        EXPECT_TRUE (low.output.contains ("tracks/4k.wav has a sample rate of 4000 Hz")) << low.output;
        EXPECT_FALSE (file ("low.json").exists());
    }

} // namespace
} // namespace zemdo::velkor
