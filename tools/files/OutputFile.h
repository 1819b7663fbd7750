#pragma once

#include "tools/ExitCode.h"
#include "tools/files/OutputFileSystem.h"
#include "tools/files/OutputFormat.h"

#include <functional>
#include <memory>
#include <optional>

namespace zemdo::velkor
{

/** A file the tool is asked to write, and what it may replace there. Every file the tool writes (the rendered
    audio, a session file, the analysis picture) goes through these rules. */
struct OutputRequest
{
    juce::File path;
    juce::String what = "output"; // what is written, for messages: "output", "session", "picture"
    /** Files this run reads (the tracks and the session file): never replaced, under any name. */
    juce::StringArray inputs;
    /** Who named the output, when it was not the user on the command line: a session file. Its output must then lie
        in the session's folder (links resolved) and may replace only a file mayReplace accepts. */
    std::optional<juce::File> namedBySession;
    /** Why an existing file may not be replaced, or empty when it may; unset: anything may be. */
    std::function<juce::String (const juce::File& existing)> mayReplace;
};

/** The file an output request leads to: links followed where the system would follow them for this user, so a link
    stays and its target is replaced. Found before the work starts, with what was there then. */
struct OutputTarget
{
    juce::File file;
    std::optional<filesystem::PathInfo> atStart; // nothing when there was no file yet
};

/** Checks a request: refuses (exitOutput) an output that exists but is not a regular file (a folder, device, FIFO or
    socket), a link the system would not follow, a missing folder; (exitUsage) one that is an input, one a session
    named outside its folder, and an existing file mayReplace refuses. */
std::optional<OutputTarget> resolveOutput (const OutputRequest& request, juce::String& error, ExitCode& code);

/** Accepts only a file that starts like audio of the format: what a session file may replace. */
std::function<juce::String (const juce::File&)> onlyAudioOf (OutputFormat format);

/** A hidden ".NAME.RANDOM.partial" beside the target, created exclusively, that replaces the target in one rename on
    commit and is removed by the destructor when it was not committed, so the target is either untouched or
    complete, across a crash too. Commit refuses (and leaves the target alone) when the target changed since it was
    resolved, so of two renders racing for one output the first to finish stands. */
class PartialFile
{
public:
    explicit PartialFile (OutputTarget target);
    ~PartialFile();

    PartialFile (const PartialFile&) = delete;
    PartialFile& operator= (const PartialFile&) = delete;

    /** A stream into the new partial file, or nullptr with the reason in error. Why a later write failed goes to
        failure, which must outlive the stream. */
    std::unique_ptr<juce::OutputStream> open (juce::String& failure, juce::String& error);
    /** Call once the stream has been flushed and deleted. */
    bool commit (juce::String& error);

    /** Whether the commit replaced a file that was there. */
    bool replacedAFile() const noexcept { return target.atStart.has_value(); }

private:
    OutputTarget target;
    juce::File partial;
    int fd = -1;
    bool committed = false;
};

/** Writes bytes as the whole of a resolved output, through a PartialFile. */
bool writeWholeFile (const OutputTarget& target, const juce::MemoryBlock& bytes, juce::String& error);

/** Standard output as a stream that passes bytes unchanged. Why a write failed goes to failure, which must outlive
    the stream. */
std::unique_ptr<juce::OutputStream> standardOutputStream (juce::String& failure);

} // namespace zemdo::velkor
