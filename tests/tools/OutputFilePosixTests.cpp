// SPDX-License-Identifier: GPL-3.0-or-later
// The rendered audio's way to disk, in this process, where the sanitizers see it: a disk that fills up in the middle
// of a render.

#include "tests/support/AudioFileHelpers.h"
#include "tools/files/AudioOutput.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace zemdo::velkor
{
namespace
{
    /** Files this process writes may grow to at most the given size (a disk that is nearly full), and writing past
        it fails (instead of ending the process with SIGXFSZ) until the limit goes out of scope. */
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (rlim_t bytes)
        {
            ::getrlimit (RLIMIT_FSIZE, &before);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit limited = before;
            limited.rlim_cur = bytes;
            EXPECT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);
        }

        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &before);
            std::signal (SIGXFSZ, previousHandler);
        }

    private:
        rlimit before {};
        void (*previousHandler) (int) = nullptr;
    };

    using AudioOutputFile = test::ScratchFolderTest;

    // The render stops at the failed write, and the output goes away with everything it held: the header it writes
    // last must not reach the message its streams reported into, which is gone by then.
    TEST_F (AudioOutputFile, ThatRunsOutOfRoomSaysWhyAndLeavesTheOldOutputAlone)
    {
        const auto mix = folder.getChildFile ("mix.wav");
        ASSERT_TRUE (mix.replaceWithText ("yesterday's mix"));
        juce::String error;
        ExitCode code = exitOk;
        const auto target = resolveOutput ({ mix, "output", {}, std::nullopt, nullptr }, error, code);
        ASSERT_TRUE (target.has_value()) << error;

        std::string why; // not a juce::String, which would share the message and keep it alive
        {
            const FileSizeLimit nearlyFull (16 * 1024);
            AudioOutput output;
            ASSERT_TRUE (output.open (OutputFormat::wav, 24, target, 48000.0, 2, 480000, error)) << error;
            juce::AudioBuffer<float> block (2, 512);
            block.clear();
            bool written = true;
            for (int i = 0; i < 100 && written; ++i)
                written = output.write (block, 0, block.getNumSamples());
            EXPECT_FALSE (written) << "16 KiB hold less than 100 blocks";
            why = output.writeError().toStdString();
        }
        EXPECT_NE (why.find ("File too large"), std::string::npos) << why;
        EXPECT_EQ (mix.loadFileAsString(), "yesterday's mix");
        EXPECT_EQ (
            folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, ".*").isEmpty()) << "a partial file is left";
    }

} // namespace
} // namespace zemdo::velkor
