// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Audio files for the render tool's tests on every system: a tone written in any format the tool reads, and any
// format it writes read back by its content; and the scratch folder each such test works in.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace zemdo::velkor::test
{

/** Writes a sine of the given amplitude (full scale 1) and frequency on every channel. */
inline void writeTone (const juce::File& file, juce::AudioFormat& format, double rate, int channels, double amplitude,
                       double frequency, double seconds, int bits = 24)
{
    juce::AudioBuffer<float> audio (channels, juce::roundToInt (rate * seconds));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (
                c, i,
                static_cast<float> (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate)));
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** Reads any format the tool writes, by content; the format's name goes to formatName. */
inline juce::AudioBuffer<float> readAudio (std::unique_ptr<juce::InputStream> stream, double* rate = nullptr,
                                           juce::String* formatName = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    EXPECT_NE (reader, nullptr);
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (formatName != nullptr)
        *formatName = reader->getFormatName();
    return audio;
}

/** A scratch folder per test, removed afterwards. */
class ScratchFolderTest : public ::testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};

} // namespace zemdo::velkor::test
