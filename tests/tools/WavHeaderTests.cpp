// SPDX-License-Identifier: GPL-3.0-or-later
// The WAV header a render writes before its audio, which a pipe cannot go back to correct.

#include "tools/files/WavHeader.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace zemdo::velkor
{
namespace
{

    TEST (WavHeader, DescribesTheWholeRenderAndBecomesRf64BeyondFourGigabytes)
    {
        const struct
        {
            int channels, bits;
            juce::uint64 frames;
            const char* form;
        } cases[] = {
            { 2, 24, 48000, "RIFF" },
            { 1, 32, 48000, "RIFF" },
            { 2, 24, 800'000'000, "RF64" }, // 4.8 GB
            { 1, 32, 1'100'000'000, "RF64" },
            { 2, 16, 1'073'741'799, "RIFF" }, // the most frames RIFF's 32-bit sizes hold
            { 2, 16, 1'073'741'800, "RF64" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.bits) + " bits, "
                          + juce::String (static_cast<juce::int64> (c.frames)) + " frames");
            // The header JUCE's writer starts with, before it knows the length.
            juce::MemoryBlock written;
            juce::WavAudioFormat wav;
            {
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (new juce::MemoryOutputStream (written, false), 48000.0,
                                         static_cast<unsigned int> (c.channels), c.bits, {}, 0));
                ASSERT_NE (writer, nullptr);
            }
            ASSERT_GE (written.getSize(), static_cast<size_t> (wavHeaderSize));
            juce::MemoryBlock bytes (written.getData(), wavHeaderSize);
            completeWavHeader (static_cast<juce::uint8*> (bytes.getData()), c.frames);
            EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()), 4), c.form);

            // A reader takes the length from the header alone; a few frames of audio follow it.
            bytes.append (std::vector<char> (4096).data(), 4096);
            std::unique_ptr<juce::AudioFormatReader> reader (
                wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (static_cast<juce::uint64> (reader->lengthInSamples), c.frames);
            EXPECT_EQ (reader->numChannels, static_cast<unsigned int> (c.channels));
            EXPECT_EQ (reader->bitsPerSample, static_cast<unsigned int> (c.bits));
            EXPECT_EQ (reader->usesFloatingPointData, c.bits == 32);
        }
    }

} // namespace
} // namespace zemdo::velkor
