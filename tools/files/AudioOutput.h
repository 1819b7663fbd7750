#pragma once

#include "tools/files/OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace zemdo::velkor
{

/** The rendered audio on its way out: WAV, AIFF or FLAC through JUCE's writers into a PartialFile, or WAV to
    standard output. WAV headers are complete from the first byte (the length is known in advance, so a pipe gets a
    correct header too, RF64 beyond 4 GiB as for files) and floating-point WAV carries the extensible format that
    other tools expect. */
class AudioOutput
{
public:
    /** Into target, or to standard output when there is none. */
    bool open (OutputFormat format, int bitDepth, const std::optional<OutputTarget>& target, double rate, int channels,
               juce::int64 frames, juce::String& error);
    bool write (const juce::AudioBuffer<float>& block, int start, int count);
    /** Finishes the file and moves it into place. */
    bool commit (juce::String& error);

    /** Why the last write failed. */
    juce::String writeError() const;
    /** Whether the commit replaced a file that was there. */
    bool replacedAFile() const noexcept { return partial.has_value() && partial->replacedAFile(); }

private:
    // Declared first, so destroyed last: the streams below report into it until they are gone, and the writer,
    // when it is destroyed without a commit (a failed or interrupted render), still writes its header through them.
    juce::String failure; // why writing failed
    std::optional<PartialFile> partial;
    std::unique_ptr<juce::OutputStream> destination; // the partial file or standard output; outlives the writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

} // namespace zemdo::velkor
