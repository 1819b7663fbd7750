#pragma once

#include "tools/OutputFileSystem.h"
#include "tools/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace zemdo::velkor
{

/** The file an output path names, with symbolic links followed, so the link stays and its target is replaced.
    Refuses (exitOutput) an output that exists but is not a regular file (a folder, device, FIFO or socket) or
    whose folder is missing, and (exitUsage) one that is the same file as one of the inputs. */
std::optional<juce::File> resolveOutputTarget (const juce::File& requested, const juce::StringArray& inputs,
                                               juce::String& error, ExitCode& code);

/** A hidden ".NAME.RANDOM.partial" beside the target, created exclusively, that replaces the target in one
    rename on commit and is removed by the destructor when it was not committed, so the target is either
    untouched or complete, across a crash too. Commit refuses (and leaves the target alone) when the target
    changed since the render started, so of two renders racing for one output the first to finish stands. */
class PartialFile
{
public:
    explicit PartialFile (const juce::File& target);
    ~PartialFile();

    PartialFile (const PartialFile&) = delete;
    PartialFile& operator= (const PartialFile&) = delete;

    /** A stream into the new partial file, or nullptr with the reason in error. Why a later write failed goes
        to failure. */
    std::unique_ptr<juce::OutputStream> open (juce::String& failure, juce::String& error);
    /** Call once the stream has been flushed. */
    bool commit (juce::String& error);

private:
    juce::File target, partial;
    std::optional<filesystem::PathInfo> targetAtStart;
    int fd = -1;
    bool committed = false;
};

/** The rendered audio on its way out: WAV, AIFF or FLAC through JUCE's writers into a PartialFile, or WAV to
    standard output. WAV headers are complete from the first byte (the length is known in advance, so a pipe
    gets a correct header too, RF64 beyond 4 GiB as for files) and floating-point WAV carries the extensible format that other tools expect. */
class AudioOutput
{
public:
    /** target is ignored when writing to standard output. */
    bool open (const RenderOptions& options, const juce::File& target, double rate, int channels, juce::int64 frames,
               juce::String& error);
    bool write (const juce::AudioBuffer<float>& block, int start, int count);
    /** Finishes the file and moves it into place. */
    bool commit (juce::String& error);

    /** Why the last write failed. */
    juce::String writeError() const;

private:
    std::optional<PartialFile> partial;
    std::unique_ptr<juce::OutputStream> destination; // the partial file or standard output; outlives the writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::String failure; // why writing failed
};

} // namespace zemdo::velkor
