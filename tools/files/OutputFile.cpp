/*
 * Turns an output request into a checked target and writes that target through a hidden partial
 * file that only a final rename makes visible. resolveOutput follows links by hand, checks the
 * folder, the kind of file, the inputs and any session limits, and records what was at the target
 * when it started. PartialFile::open creates the partial file exclusively and hands out a buffered
 * DescriptorStream whose write failures land in a string the caller owns. PartialFile::commit must
 * run after that stream is flushed and destroyed: under a folder lock it checks the target is
 * unchanged, syncs, and renames over it.
 */
#include "tools/files/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <random>

namespace zemdo::velkor
{

namespace
{
    /** What a path is, for a message; empty for a regular file. */
    juce::String describeNonRegular (filesystem::PathKind kind)
    {
        using filesystem::PathKind;
        // Every kind but regular yields a phrase for messages; other leaves the switch and gets
        // the generic text, as would any value outside the enumeration.
        switch (kind)
        {
            case PathKind::regular:
                return {};
            case PathKind::folder:
                return "a folder";
            case PathKind::characterDevice:
                return "a character device";
            case PathKind::blockDevice:
                return "a block device";
            case PathKind::fifo:
                return "a FIFO (named pipe)";
            case PathKind::socket:
                return "a socket";
            case PathKind::link:
                return "a symbolic link";
            case PathKind::other:
                break;
        }
        return "not a regular file";
    }

    // Reads errno as it is now, so it must be called before any other call that may change errno.
    juce::String systemError()
    {
        return juce::String (std::strerror (errno));
    }

    /** A file descriptor as a stream, buffered: the partial file (which can seek) or standard output (which
        cannot). Says why a write failed. */
    class DescriptorStream final : public juce::OutputStream
    {
    public:
        // failureMessage is held by reference, so that string must outlive the stream; once it
        // holds a reason, writeAll writes nothing more.
        DescriptorStream (int descriptor, bool isStandardOutput, juce::String& failureMessage)
            : fd (descriptor),
              standardOutput (isStandardOutput),
              failure (failureMessage)
        {
            buffer.reserve (bufferSize);
        }

        // Pending bytes are written on destruction; a failure there can only show up in failure,
        // since a destructor returns nothing.
        ~DescriptorStream() override { flushBuffer(); }

        void flush() override { flushBuffer(); }
        // Counts every byte handed to write, buffered or already written, so it runs ahead of the
        // descriptor's own offset until a flush.
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override
        {
            // Standard output cannot seek, so repositioning is refused there; elsewhere the buffer
            // is flushed first so its bytes land at the old position before the descriptor moves.
            if (standardOutput || ! flushBuffer() || ! filesystem::seekTo (fd, newPosition))
                return false;
            position = newPosition;
            return true;
        }

        bool write (const void* data, size_t bytes) override
        {
            const auto* from = static_cast<const char*> (data);
            position += static_cast<juce::int64> (bytes);
            // With the 65536-byte buffer holding 60000 bytes, a 10000-byte write makes 70000, so
            // the 60000 are flushed first and the 10000 then go into the emptied buffer.
            if (buffer.size() + bytes > bufferSize && ! flushBuffer())
                return false;
            // A block at least as large as the whole buffer goes straight to the descriptor
            // instead of being copied.
            if (bytes >= bufferSize)
                return writeAll (from, bytes);
            buffer.insert (buffer.end(), from, from + bytes);
            return true;
        }

    private:
        static constexpr size_t bufferSize = 1 << 16;

        bool flushBuffer()
        {
            // The buffer is emptied even when writing fails, so later flushes do not resend the
            // same bytes; the reason stays in failure.
            const bool written = buffer.empty() || writeAll (buffer.data(), buffer.size());
            buffer.clear();
            return written;
        }

        bool writeAll (const char* from, size_t bytes)
        {
            // Keeps the first reason: after one failure every later write is refused without
            // touching the descriptor.
            if (failure.isNotEmpty())
                return false;
            while (bytes > 0)
            {
                // writeSome may write fewer bytes than asked, so the loop advances until all are
                // out; zero or a negative result ends it as a failure.
                const auto written = filesystem::writeSome (fd, from, bytes);
                if (written <= 0)
                {
                    // EPIPE on standard output means its reader went away, which gets its own
                    // message instead of the system's text.
                    failure = ! standardOutput ? "writing the output failed: " + systemError()
                        : errno == EPIPE       ? "standard output was closed before the render finished"
                                               : "writing to standard output failed: " + systemError();
                    return false;
                }
                from += written;
                bytes -= static_cast<size_t> (written);
            }
            return true;
        }

        int fd;
        bool standardOutput; // which cannot seek
        juce::String& failure;
        std::vector<char> buffer;
        juce::int64 position = 0;
    };

    // Drops the missing flag and the problem text: callers here only need whether the path could
    // be looked at.
    std::optional<filesystem::PathInfo> inspect (const juce::File& file, bool followLinks = true)
    {
        bool missing = false;
        juce::String problem;
        return filesystem::inspectPath (file, followLinks, missing, problem);
    }

    /** Whether a folder is root or lies inside it, told by the folders' identities (so no spelling of either path,
        no link and no "..", can fool it). folder has its links resolved, so its parents are its real ones. */
    bool liesWithin (const juce::File& folder, const juce::File& root)
    {
        // A root that cannot be inspected contains nothing, so the answer is then false.
        const auto rootInfo = inspect (root);
        if (! rootInfo.has_value())
            return false;
        auto at = folder;
        // Walks up one parent at a time, comparing device and file number with root's; for folder
        // /a/b/c and root /a it tries /a/b/c, /a/b, then matches /a. It stops at the top, where
        // the parent is the folder itself, or after 4096 levels.
        for (int depth = 0; depth < 4096; ++depth)
        {
            if (const auto info = inspect (at); info.has_value() && info->identity.isSameFileAs (rootInfo->identity))
                return true;
            const auto parent = at.getParentDirectory();
            if (parent == at)
                break;
            at = parent;
        }
        return false;
    }
} // namespace

std::optional<OutputTarget> resolveOutput (const OutputRequest& request, juce::String& error, ExitCode& code)
{
    // Starts as exitOutput so an early refusal reports an output problem; later steps switch it to
    // exitUsage, and only a full pass sets exitOk.
    code = exitOutput;
    const auto& requested = request.path;
    // A prefix naming the session file, so messages say who asked for this output; empty when the
    // user gave it.
    const auto namedBy =
        request.namedBySession.has_value() ? request.namedBySession->getFullPathName() + ": output: " : juce::String();

    // The link is followed by hand, since its target is what gets replaced (a new file renamed over the link
    // would replace the link itself); each step only where the system would take it too.
    auto file = requested;
    for (int hops = 0;; ++hops)
    {
        const auto step = filesystem::followLink (file);
        if (step.kind == filesystem::LinkStep::Kind::notALink)
            break;
        // Up to 40 followed steps are taken; a 41st followed step is reported as too many links,
        // while refused and failed steps stop at once with their own problem.
        if (step.kind == filesystem::LinkStep::Kind::followed && hops < 40)
        {
            file = step.target;
            continue;
        }
        error = (step.kind == filesystem::LinkStep::Kind::refused ? "will not write through the link "
                                                                  : "cannot write through the link ")
            + file.getFullPathName() + ": "
            + (step.kind == filesystem::LinkStep::Kind::followed ? juce::String ("too many links (a loop?)")
                                                                 : step.problem);
        return std::nullopt;
    }
    // For out.wav that is a link to /x/y.wav, messages show the requested path followed by " (a
    // link to /x/y.wav)".
    const auto shown = requested.getFullPathName()
        + (file == requested ? juce::String() : " (a link to " + file.getFullPathName() + ")");

    // The parent folder is resolved with all its links, so the session-folder check below compares
    // real folders.
    const auto folder = filesystem::resolvedFolder (file.getParentDirectory());
    if (! folder.has_value())
    {
        error = "cannot write " + shown + ": no such folder";
        return std::nullopt;
    }
    // A session may only write inside its own folder; the same path given with -o has no such
    // limit.
    if (request.namedBySession.has_value() && ! liesWithin (*folder, request.namedBySession->getParentDirectory()))
    {
        code = exitUsage;
        error = namedBy + shown + " lies outside the session's folder "
            + request.namedBySession->getParentDirectory().getFullPathName()
            + "; a session file writes only into its own folder (-o writes anywhere)";
        return std::nullopt;
    }

    bool missing = false;
    juce::String problem;
    const auto info = filesystem::inspectPath (file, true, missing, problem);
    // A path that does not exist is fine, since the output is then a new file; any other failure
    // to look at it stops here.
    if (! info.has_value() && ! missing)
    {
        error = "cannot write " + shown + ": " + problem;
        return std::nullopt;
    }
    if (info.has_value())
    {
        if (const auto what = describeNonRegular (info->kind); what.isNotEmpty())
        {
            error = "will not write to " + shown + ": it is " + what + ", not a regular file"
                + (info->kind == filesystem::PathKind::characterDevice ? " (-o - writes to standard output)" : "");
            return std::nullopt;
        }
        // From here on every refusal is a usage problem rather than an output one.
        code = exitUsage;
        for (const auto& input : request.inputs)
        {
            // Inputs are taken relative to the working directory and compared by device and file
            // number, so another name or a hard link for the same input is caught too.
            const auto inputInfo = inspect (juce::File::getCurrentWorkingDirectory().getChildFile (input));
            if (inputInfo.has_value() && inputInfo->identity.isSameFileAs (info->identity))
            {
                error = namedBy + "the " + request.what + " " + shown + " is the input " + input + "; choose another "
                    + request.what + " file";
                return std::nullopt;
            }
        }
        // Consulted only for a file that already exists; an unset mayReplace lets anything be
        // replaced.
        if (request.mayReplace)
        {
            if (const auto refusal = request.mayReplace (file); refusal.isNotEmpty())
            {
                error = namedBy + "will not replace " + shown + " with the " + request.what + ": " + refusal;
                return std::nullopt;
            }
        }
    }
    code = exitOk;
    // atStart is empty when nothing was at the path, which later makes commit require that nothing
    // appeared there meanwhile.
    return OutputTarget { file, info };
}

std::function<juce::String (const juce::File&)> onlyAudioOf (OutputFormat format)
{
    // Reads at most 12 bytes and accepts only when startsLike matches them; a file readFile
    // refuses, such as a folder or FIFO, is refused too.
    return [format] (const juce::File& existing) {
        juce::MemoryBlock start;
        bool whole = false;
        juce::String problem;
        if (filesystem::readFile (existing, 12, start, whole, problem)
            && startsLike (format, start.getData(), start.getSize()))
            return juce::String();
        return "it is not a " + formatName (format)
            + " file (a session file replaces only audio of its format; -o replaces any file)";
    };
}

//==============================================================================
namespace
{
    // Both absent counts as unchanged; both present must agree on device, file number, size and
    // modification time, so a file rewritten in place also counts as changed.
    bool unchanged (const std::optional<filesystem::PathInfo>& before, const std::optional<filesystem::PathInfo>& now)
    {
        if (before.has_value() != now.has_value())
            return false;
        return ! before.has_value() || before->identity == now->identity;
    }

    juce::String randomSuffix()
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        juce::String suffix;
        for (int i = 0; i < 10; ++i)
            suffix += juce::String::charToString (letters[random() % (sizeof (letters) - 1)]);
        return suffix;
    }
} // namespace

PartialFile::PartialFile (OutputTarget destination) : target (std::move (destination)) {}

// partial stays an empty File when open never created one, so nothing is removed then; after a
// commit the name belongs to the target and is left alone.
PartialFile::~PartialFile()
{
    if (fd >= 0)
        filesystem::closeFile (fd);
    if (! committed && partial != juce::File())
        filesystem::removeFile (partial);
}

std::unique_ptr<juce::OutputStream> PartialFile::open (juce::String& failure, juce::String& error)
{
    // A name nobody can guess, created here and now: never a file or link someone put in the way.
    juce::String problem;
    // Up to 100 names are tried; only a clash with an existing name retries, and any other error
    // stops at once with the last problem.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        const auto candidate =
            target.file.getSiblingFile ("." + target.file.getFileName() + "." + randomSuffix() + ".partial");
        bool nameTaken = false;
        fd = filesystem::createExclusively (candidate, nameTaken, problem);
        if (fd >= 0)
            partial = candidate;
        else if (! nameTaken)
            break;
    }
    if (fd < 0)
    {
        error = "cannot write " + target.file.getFullPathName() + ": " + problem;
        return nullptr;
    }
    // The stream writes through fd but does not own it: this object closes it in commit or in its
    // destructor.
    return std::make_unique<DescriptorStream> (fd, false, failure);
}

bool PartialFile::commit (juce::String& error)
{
    const auto shown = target.file.getFullPathName();
    // One render at a time finishes into a folder, and only over what was there when it started: when two
    // renders race for one output, the first to finish wins, and the other one says so.
    filesystem::FolderLock folder (target.file.getParentDirectory());
    if (! folder.isHeld())
    {
        error = "cannot lock the folder of " + shown + " to finish the output (" + folder.getProblem()
            + "); nothing was replaced";
        return false;
    }
    // now follows links, as atStart was taken; the second inspect does not, to catch a link or
    // other entry put at the name since.
    const auto now = inspect (target.file);
    if (const auto link = inspect (target.file, false); link.has_value() && link->kind != filesystem::PathKind::regular)
    {
        error = "will not replace " + shown + ": it is now " + describeNonRegular (link->kind);
        return false;
    }
    if (! unchanged (target.atStart, now))
    {
        error = shown + " was written by something else (another render?) while this render ran; it was left as it is";
        return false;
    }

    // A replaced file keeps its permissions and, where this process may set it, its group; a new one gets
    // what a newly created file gets.
    filesystem::matchPermissions (fd, now);

    // On disk before it takes the target's name, and the name on disk after: complete or untouched even
    // across a crash.
    juce::String problem;
    const bool synced = filesystem::syncToDisk (fd, problem);
    filesystem::closeFile (fd); // Windows renames only a file nobody holds open
    fd = -1;
    // The descriptor is already closed here, so after a failed sync the destructor only removes
    // the partial file.
    if (! synced)
    {
        error = "writing the output failed: " + problem;
        return false;
    }
    if (! filesystem::replaceFile (partial, target.file, now.has_value(), problem))
    {
        error = "cannot move the output into place at " + shown + ": " + problem;
        return false;
    }
    // Set only after the rename succeeds, so a failure at any step leaves the partial file for the
    // destructor to remove.
    committed = true;
    // The rename is put on disk while the lock is still held; the lock is released when folder
    // goes out of scope.
    folder.syncEntries();
    return true;
}

bool writeWholeFile (const OutputTarget& target, const juce::MemoryBlock& bytes, juce::String& error)
{
    PartialFile partial (target);
    juce::String failure;
    {
        auto stream = partial.open (failure, error);
        if (stream == nullptr)
            return false;
        // The write's result is not needed: any reason it fails ends up in failure, checked below.
        stream->write (bytes.getData(), bytes.getSize());
        stream->flush();
    }
    if (failure.isNotEmpty())
    {
        error = failure;
        return false;
    }
    return partial.commit (error);
}

std::unique_ptr<juce::OutputStream> standardOutputStream (juce::String& failure)
{
    return std::make_unique<DescriptorStream> (filesystem::standardOutput(), true, failure);
}

} // namespace zemdo::velkor
