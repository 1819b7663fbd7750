// velkor-render as a user runs it: a separate process, its files, its messages and its exit codes.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace zemdo::velkor
{
namespace
{

struct ToolRun
{
    int exitCode;
    juce::String output;
};

/** A scratch folder per test, removed afterwards. */
class RenderTool : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    ToolRun run (juce::StringArray arguments)
    {
        arguments.insert (0, VELKOR_RENDER_TOOL);
        arguments.add ("--no-progress");
        juce::ChildProcess process;
        const auto previous = juce::File::getCurrentWorkingDirectory();
        folder.setAsCurrentWorkingDirectory();
        EXPECT_TRUE (process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        previous.setAsCurrentWorkingDirectory();
        const auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        return { static_cast<int> (process.getExitCode()), text };
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Writes a test tone file in the given format. */
    void writeTone (const juce::String& name, juce::AudioFormat& format, double rate, int channels, double amplitude,
                    double frequency, double seconds, int bits = 24)
    {
        juce::AudioBuffer<float> audio (channels, juce::roundToInt (rate * seconds));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, static_cast<float> (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate)));
        auto stream = std::make_unique<juce::FileOutputStream> (file (name));
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    juce::AudioBuffer<float> read (const juce::String& name, double* rate = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file (name)));
        EXPECT_NE (reader, nullptr) << name;
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (rate != nullptr)
            *rate = reader->sampleRate;
        return audio;
    }

    /** Nothing was left in the folder but what the test itself wrote. */
    void expectNoOutputBesides (const juce::StringArray& ownFiles)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            EXPECT_TRUE (ownFiles.contains (entry.getFile().getFileName())) << "left behind: " << entry.getFile().getFileName();
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*"))
            ADD_FAILURE() << "left behind: " << entry.getFile().getFileName();
    }
};

TEST_F (RenderTool, DemoRendersFiniteNonSilentAndIdenticallyTwice)
{
    const auto first = run ({ "-o", "first.wav", "--bits", "32" });
    ASSERT_EQ (first.exitCode, 0) << first.output;
    EXPECT_TRUE (first.output.contains ("tracks       5"));
    EXPECT_TRUE (first.output.contains ("console      A: 5 channel(s), 0 group(s), 1 main(s); registry shared")) << first.output;
    const auto second = run ({ "-o", "second.wav", "--bits", "32" });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    juce::MemoryBlock a, b;
    ASSERT_TRUE (file ("first.wav").loadFileAsData (a));
    ASSERT_TRUE (file ("second.wav").loadFileAsData (b));
    EXPECT_EQ (a, b);

    const auto audio = read ("first.wav");
    ASSERT_EQ (audio.getNumChannels(), 2);
    EXPECT_EQ (audio.getNumSamples(), 3 * 48000);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (c, i)));
        EXPECT_GT (audio.getRMSLevel (c, 0, audio.getNumSamples()), 0.02f);
        EXPECT_LT (audio.getMagnitude (c, 0, audio.getNumSamples()), 1.0f);
    }
}

TEST_F (RenderTool, QuietToneComesOutAlignedAndAtTheSameLevel)
{
    juce::WavAudioFormat wav;
    writeTone ("tone.wav", wav, 48000.0, 2, 0.01, 1000.0, 1.0, 32);
    const auto result = run ({ "tone.wav", "-o", "out.wav", "--bits", "32" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto in = read ("tone.wav");
    const auto out = read ("out.wav");
    ASSERT_EQ (out.getNumSamples(), in.getNumSamples());

    // The best-matching shift is no shift at all: the latency is compensated exactly.
    int bestLag = 99;
    double bestError = 1e9;
    for (int lag = -3; lag <= 3; ++lag)
    {
        double error = 0.0;
        for (int i = 12000; i < 36000; ++i)
            error += std::pow (out.getSample (0, i) - in.getSample (0, i - lag), 2.0);
        if (error < bestError)
        {
            bestError = error;
            bestLag = lag;
        }
    }
    EXPECT_EQ (bestLag, 0);
    const double gainDb = 20.0 * std::log10 (out.getRMSLevel (0, 12000, 24000) / in.getRMSLevel (0, 12000, 24000));
    EXPECT_NEAR (gainDb, 0.0, 0.1);
}

TEST_F (RenderTool, GroupRoutingChangesTheOutput)
{
    ASSERT_EQ (run ({ "-o", "direct.wav" }).exitCode, 0);
    const auto grouped = run ({ "-o", "grouped.wav", "--group", "1:1,2", "--group", "2:3" });
    ASSERT_EQ (grouped.exitCode, 0) << grouped.output;
    EXPECT_TRUE (grouped.output.contains ("2 groups")) << grouped.output;
    EXPECT_TRUE (grouped.output.contains ("5 channel(s), 2 group(s), 1 main(s)")) << grouped.output;

    juce::MemoryBlock a, b;
    file ("direct.wav").loadFileAsData (a);
    file ("grouped.wav").loadFileAsData (b);
    EXPECT_EQ (a.getSize(), b.getSize());
    EXPECT_NE (a, b);
}

TEST_F (RenderTool, ReadsAiffFlacMonoAndResamplesWhenAsked)
{
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    writeTone ("mono.aiff", aiff, 44100.0, 1, 0.1, 440.0, 0.5);
    writeTone ("stereo.flac", flac, 44100.0, 2, 0.1, 220.0, 0.25);

    const auto mono = run ({ "mono.aiff", "-o", "mono.wav", "--bits", "16", "--double", "--block", "100" });
    ASSERT_EQ (mono.exitCode, 0) << mono.output;
    double rate = 0.0;
    EXPECT_EQ (read ("mono.wav", &rate).getNumChannels(), 1);
    EXPECT_EQ (rate, 44100.0);

    const auto both = run ({ "mono.aiff", "stereo.flac", "-o", "both.wav", "--rate", "48000", "--length", "0.4" });
    ASSERT_EQ (both.exitCode, 0) << both.output;
    const auto audio = read ("both.wav", &rate);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (audio.getNumChannels(), 2);
    EXPECT_EQ (audio.getNumSamples(), juce::roundToInt (0.4 * 48000.0));
}

struct ErrorCase
{
    const char* what;
    std::vector<const char*> arguments;
    int exitCode;
    const char* message;
};

TEST_F (RenderTool, ErrorsSayWhatIsWrongExitNonZeroAndLeaveNoFile)
{
    juce::WavAudioFormat wav;
    writeTone ("at44.wav", wav, 44100.0, 2, 0.1, 440.0, 0.2);
    writeTone ("at48.wav", wav, 48000.0, 2, 0.1, 440.0, 0.2);
    file ("notes.wav").replaceWithText ("this is not audio");
    file ("broken.vst3/Contents/x86_64-linux").createDirectory();
    file ("broken.vst3/Contents/x86_64-linux/broken.so").replaceWithText ("not a library");
    file ("folder").createDirectory();
    const juce::StringArray own { "at44.wav", "at48.wav", "notes.wav", "broken.vst3", "folder" };

    const ErrorCase cases[] = {
        { "missing file", { "nothing.wav" }, 3, "cannot open nothing.wav: no such file" },
        { "a folder", { "folder" }, 3, "it is a folder" },
        { "not audio", { "notes.wav" }, 3, "not a WAV, AIFF or FLAC file" },
        { "rates differ", { "at44.wav", "at48.wav" }, 3, "at44.wav is 44100 Hz, at48.wav is 48000 Hz" },
        { "no bundle", { "--channel-bundle", "missing.vst3" }, 4, "bundle not found" },
        { "broken bundle", { "--bus-bundle", "broken.vst3" }, 4, "Velkor Bus" },
        { "drive too high", { "--drive", "13" }, 2, "--drive must be between -12 and 12" },
        { "trim not a number", { "--trim", "loud" }, 2, "--trim needs a number" },
        { "bits", { "--bits", "20" }, 2, "--bits must be 16, 24 or 32" },
        { "level", { "--level", "-19" }, 2, "--level must be -20, -18 or -16" },
        { "block", { "--block", "0" }, 2, "--block must be between 1 and 8192" },
        { "role", { "--role", "aux" }, 2, "--role must be main or group" },
        { "group of a missing track", { "--group", "1:9" }, 2, "there is no track 9" },
        { "unknown option", { "--loudness", "war" }, 2, "unknown option --loudness" },
        { "output folder missing", { "-o", "no/such/folder/out.wav" }, 5, "no such folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray arguments;
        for (const auto* a : c.arguments)
            arguments.add (a);
        if (! arguments.contains ("-o"))
            arguments.addArray ({ "-o", "out.wav" });
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        expectNoOutputBesides (own);
    }
}

TEST_F (RenderTool, AnalyzeDrawsAPicture)
{
    const auto result = run ({ "analyze", "-o", "analysis.png" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto image = juce::ImageFileFormat::loadFrom (file ("analysis.png"));
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 1120);
    EXPECT_TRUE (result.output.contains ("H2"));
}

} // namespace
} // namespace zemdo::velkor
