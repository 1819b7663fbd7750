/*
 * Gets rendered audio to its destination through a JUCE format writer, a ForwardingStream and a
 * DescriptorStream, ending at standard output or at a PartialFile. resolveOutputTarget checks the
 * path before any of this is built. The streams buffer writes in 64 KiB pieces and store the first
 * system failure in AudioOutput's failure string, which they hold by reference.
 * AudioOutput::commit must follow the last write: it closes the writer and flushes, and only then
 * lets PartialFile sync the hidden file and rename it over the target while holding a lock on its
 * folder.
 */
#include "tools/OutputFile.h"

#include "tools/WavHeader.h"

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
        // PathKind::other, and any value not listed, falls through to the generic wording after
        // the switch.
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
            case PathKind::other:
                break;
        }
        return "not a regular file";
    }

    juce::String systemError()
    {
        return juce::String (std::strerror (errno));
    }

    /** The file a path names once every symbolic link on it is followed (the last one may point nowhere yet). */
    std::optional<juce::File> followLinks (juce::File file, juce::String& error)
    {
        // At most 40 links in a row are followed; a longer chain is refused as a probable loop.
        for (int hops = 0; file.isSymbolicLink(); ++hops)
        {
            if (hops == 40)
            {
                error = "cannot write " + file.getFullPathName() + ": too many symbolic links (a loop?)";
                return std::nullopt;
            }
            file = file.getLinkedTarget();
        }
        return file;
    }

    /** A file descriptor as a stream, buffered: the partial file (which can seek) or standard output (which
        cannot). Says why a write failed. */
    class DescriptorStream final : public juce::OutputStream
    {
    public:
        // failure belongs to the owner, which reads it after this stream is gone. The stream
        // writes to fd but never closes it.
        DescriptorStream (int descriptor, bool isStandardOutput, juce::String& failureMessage)
            : fd (descriptor),
              standardOutput (isStandardOutput),
              failure (failureMessage)
        {
            buffer.reserve (bufferSize);
        }

        ~DescriptorStream() override { flushBuffer(); }

        void flush() override { flushBuffer(); }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override
        {
            // Standard output cannot seek. For a file, the buffered bytes are written out first so
            // they land at the old position, not the new one.
            if (standardOutput || ! flushBuffer() || ! filesystem::seekTo (fd, newPosition))
                return false;
            position = newPosition;
            return true;
        }

        bool write (const void* data, size_t bytes) override
        {
            const auto* from = static_cast<const char*> (data);
            // position counts every byte accepted, including bytes still buffered and bytes whose
            // write then fails.
            position += static_cast<juce::int64> (bytes);
            // Example: with 60000 bytes buffered, a 10000-byte write would exceed 65536, so the
            // buffer is flushed and the 10000 bytes are then buffered. A write of 65536 bytes or
            // more skips the buffer and goes straight out.
            if (buffer.size() + bytes > bufferSize && ! flushBuffer())
                return false;
            if (bytes >= bufferSize)
                return writeAll (from, bytes);
            buffer.insert (buffer.end(), from, from + bytes);
            return true;
        }

    private:
        static constexpr size_t bufferSize = 1 << 16;

        bool flushBuffer()
        {
            // The buffer is emptied even when the write fails, so later calls never retry the same
            // bytes.
            const bool written = buffer.empty() || writeAll (buffer.data(), buffer.size());
            buffer.clear();
            return written;
        }

        bool writeAll (const char* from, size_t bytes)
        {
            // Once a failure is recorded, every later write fails at once, so the first reason is
            // the one reported.
            if (failure.isNotEmpty())
                return false;
            while (bytes > 0)
            {
                const auto written = filesystem::writeSome (fd, from, bytes);
                if (written <= 0)
                {
                    // When SIGPIPE is ignored (see watchForInterruption), a closed pipe shows up
                    // here as EPIPE instead of ending the process.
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

    /** Hands a writer's bytes on to a stream the writer does not own (so its errors can be read after the writer
        has closed), completing a WAV header on the way (see completeWavHeader). A WAV writer writes its header
        first and again when it closes; where the stream cannot go back, the second is dropped, since the first
        was already right. */
    class ForwardingStream final : public juce::OutputStream
    {
    public:
        struct Wav
        {
            // The frame count written into the header before its first byte goes out.
            juce::uint64 frames;
        };

        ForwardingStream (juce::OutputStream& destination, std::optional<Wav> wavHeader)
            : target (destination),
              wav (wavHeader)
        {
        }

        void flush() override { target.flush(); }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override
        {
            // Seeking to the current position succeeds without asking the target, which may not
            // seek at all.
            if (newPosition == position)
                return true;
            // A target that can seek ends any dropping. On one that cannot, only a backward seek
            // on a WAV stream is accepted: it is the header rewrite, and what follows is counted
            // but not sent. Any other seek fails.
            if (target.setPosition (newPosition))
                dropping = false;
            else if (wav.has_value() && newPosition < position)
                dropping = true;
            else
                return false;
            position = newPosition;
            return true;
        }

        bool write (const void* data, size_t bytes) override
        {
            auto* from = static_cast<const juce::uint8*> (data);
            if (dropping)
            {
                position += static_cast<juce::int64> (bytes);
                return true;
            }
            // The first wavHeaderSize bytes are held back, completed with the frame count and sent
            // in one piece. A write that crosses the end of the header forwards only its remainder
            // after the loop. On a target that can seek, this repeats each time the writer
            // rewrites the header.
            for (; wav.has_value() && bytes > 0 && position < wavHeaderSize; --bytes)
            {
                header[position++] = *from++;
                if (position == wavHeaderSize)
                {
                    completeWavHeader (header, wav->frames);
                    if (! target.write (header, sizeof (header)))
                        return false;
                }
            }
            if (bytes == 0)
                return true;
            position += static_cast<juce::int64> (bytes);
            return target.write (from, bytes);
        }

    private:
        juce::OutputStream& target;
        std::optional<Wav> wav;
        juce::uint8 header[wavHeaderSize] {};
        juce::int64 position = 0;
        bool dropping = false;
    };

    // OutputFormat::wav, and any value not listed, gets a WAV writer.
    std::unique_ptr<juce::AudioFormat> makeFormat (OutputFormat format)
    {
        switch (format)
        {
            case OutputFormat::aiff:
                return std::make_unique<juce::AiffAudioFormat>();
            case OutputFormat::flac:
                return std::make_unique<juce::FlacAudioFormat>();
            case OutputFormat::wav:
                break;
        }
        return std::make_unique<juce::WavAudioFormat>();
    }

    constexpr int flacDefaultQuality = 5; // libFLAC's default compression level
} // namespace

std::optional<juce::File> resolveOutputTarget (const juce::File& requested, const juce::StringArray& inputs,
                                               juce::String& error, ExitCode& code)
{
    // Every failure below reports exitOutput unless it sets another code; exitOk is set only on
    // success.
    code = exitOutput;
    const auto target = followLinks (requested, error);
    if (! target.has_value())
        return std::nullopt;

    const auto shown =
        requested.getFullPathName() + (*target == requested ? "" : " (a link to " + target->getFullPathName() + ")");
    bool missing = false;
    juce::String problem;
    if (const auto info = filesystem::inspectPath (*target, true, missing, problem); info.has_value())
    {
        if (const auto what = describeNonRegular (info->kind); what.isNotEmpty())
        {
            error = "will not write to " + shown + ": it is " + what + ", not a regular file"
                + (info->kind == filesystem::PathKind::characterDevice ? " (-o - writes to standard output)" : "");
            return std::nullopt;
        }
        // Inputs are compared by device and file number, so the same file reached through another
        // name or a hard link is caught. Relative inputs are resolved against the working
        // directory, and inputs that cannot be inspected are skipped.
        for (const auto& input : inputs)
        {
            bool inputMissing = false;
            juce::String ignored;
            const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (input);
            const auto inputInfo = filesystem::inspectPath (inputFile, true, inputMissing, ignored);
            if (inputInfo.has_value() && inputInfo->identity.isSameFileAs (info->identity))
            {
                code = exitUsage;
                error = "the output " + shown + " is the input " + input + "; choose another output file";
                return std::nullopt;
            }
        }
    }
    else if (! missing)
    {
        // A target that does not exist yet is accepted. Any other failure to inspect it is refused
        // with the system's reason.
        error = "cannot write " + shown + ": " + problem;
        return std::nullopt;
    }
    // This check also runs when the target is missing, since the new file will be created in this
    // folder.
    if (! target->getParentDirectory().isDirectory())
    {
        error = "cannot write " + shown + ": no such folder";
        return std::nullopt;
    }
    code = exitOk;
    return target;
}

//==============================================================================
namespace
{
    /** The target as it is now, to tell at the end whether something else replaced it since the start. */
    std::optional<filesystem::PathInfo> inspectTarget (const juce::File& file)
    {
        bool missing = false;
        juce::String problem;
        return filesystem::inspectPath (file, true, missing, problem);
    }

    bool unchanged (const std::optional<filesystem::PathInfo>& before, const std::optional<filesystem::PathInfo>& now)
    {
        // Two missing targets count as unchanged. Two present ones must match in device, file
        // number, size and modification time, so a file rewritten in place counts as changed.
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

// The target is inspected when the PartialFile is made, before any audio is written; this is the
// baseline commit compares against.
PartialFile::PartialFile (const juce::File& destination)
    : target (destination),
      targetAtStart (inspectTarget (destination))
{
}

PartialFile::~PartialFile()
{
    if (fd >= 0)
        filesystem::closeFile (fd);
    // partial is still the empty File when open never created one, so nothing is removed then.
    if (! committed && partial != juce::File())
        filesystem::removeFile (partial);
}

std::unique_ptr<juce::OutputStream> PartialFile::open (juce::String& failure, juce::String& error)
{
    // A name nobody can guess, created here and now: never a file or link someone put in the way.
    juce::String problem;
    // Up to 100 names are tried, and only a taken name leads to another try; any other error stops
    // at once, with problem holding the reason. For a target named mix.wav, a name is ".mix.wav."
    // plus ten random characters plus ".partial".
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        const auto candidate = target.getSiblingFile ("." + target.getFileName() + "." + randomSuffix() + ".partial");
        bool nameTaken = false;
        fd = filesystem::createExclusively (candidate, nameTaken, problem);
        if (fd >= 0)
            partial = candidate;
        else if (! nameTaken)
            break;
    }
    if (fd < 0)
    {
        error = "cannot write " + target.getFullPathName() + ": " + problem;
        return nullptr;
    }
    // The stream does not own fd; this PartialFile closes it in commit or in its destructor.
    return std::make_unique<DescriptorStream> (fd, false, failure);
}

bool PartialFile::commit (juce::String& error)
{
    const auto shown = target.getFullPathName();
    // One render at a time finishes into a folder, and only over what was there when it started: when two
    // renders race for one output, the first to finish wins, and the other one says so.
    filesystem::FolderLock folder (target.getParentDirectory());
    // Both checks below run under the folder lock, which is held until commit returns.
    const auto now = inspectTarget (target);
    bool missing = false;
    juce::String problem;
    // Inspected without following links, so a target that has since become a link, folder or
    // device is refused even if it leads to a regular file.
    if (const auto link = filesystem::inspectPath (target, false, missing, problem);
        link.has_value() && link->kind != filesystem::PathKind::regular)
    {
        error = "will not replace " + shown + ": it is now " + describeNonRegular (link->kind);
        return false;
    }
    if (! unchanged (targetAtStart, now))
    {
        error = shown + " was written by something else (another render?) while this render ran; it was left as it is";
        return false;
    }

    // A replaced file keeps its permissions and, where this process may set it, its group; a new one gets
    // what a newly created file gets.
    filesystem::matchPermissions (fd, now);

    // On disk before it takes the target's name, and the name on disk after: complete or untouched even
    // across a crash.
    const bool synced = filesystem::syncToDisk (fd, problem);
    filesystem::closeFile (fd); // Windows renames only a file nobody holds open
    fd = -1;
    // A failed sync leaves committed false, so the destructor removes the partial file and the
    // target stays as it was.
    if (! synced)
    {
        error = "writing the output failed: " + problem;
        return false;
    }
    if (! filesystem::replaceFile (partial, target, problem))
    {
        error = "cannot move the output into place at " + shown + ": " + problem;
        return false;
    }
    // From here the destructor leaves the partial name alone, and the folder sync puts the rename
    // itself on disk.
    committed = true;
    folder.syncEntries();
    return true;
}

//==============================================================================
bool AudioOutput::open (const RenderOptions& options, const juce::File& target, double rate, int channels,
                        juce::int64 frames, juce::String& error)
{
    if (options.outputToStandardOut)
    {
        destination = std::make_unique<DescriptorStream> (filesystem::standardOutput(), true, failure);
    }
    else
    {
        partial.emplace (target);
        destination = partial->open (failure, error);
        if (destination == nullptr)
            return false;
    }
    std::optional<ForwardingStream::Wav> wav;
    if (options.format == OutputFormat::wav)
        wav = ForwardingStream::Wav { static_cast<juce::uint64> (frames) };
    auto stream = std::make_unique<ForwardingStream> (*destination, wav);

    const auto format = makeFormat (options.format);
    // The FLAC compression level goes in as JUCE's quality option index; the other formats get 0.
    writer.reset (format->createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), options.bitDepth,
                                           {}, options.format == OutputFormat::flac ? flacDefaultQuality : 0));
    if (writer == nullptr)
    {
        error = "cannot write a " + juce::String (options.bitDepth) + "-bit " + formatName (options.format)
            + " file of " + juce::String (channels) + " channel(s) at " + juce::String (rate) + " Hz";
        return false;
    }
    // Only a writer that was created takes the stream over; when creation fails, the unique_ptr
    // still deletes the stream.
    stream.release();
    return true;
}

bool AudioOutput::write (const juce::AudioBuffer<float>& block, int start, int count)
{
    // A count of zero or less succeeds without writing. Otherwise open must have succeeded, since
    // writer is used without a check.
    return count <= 0 || writer->writeFromAudioSampleBuffer (block, start, count);
}

juce::String AudioOutput::writeError() const
{
    // failure stays empty when the writer itself reported the error rather than a descriptor
    // write.
    return failure.isNotEmpty() ? failure : juce::String ("writing the output failed (disk full?)");
}

bool AudioOutput::commit (juce::String& error)
{
    writer.reset(); // writes the last header
    // Pushes out the DescriptorStream's last buffered bytes; a failure there shows only in
    // failure.
    destination->flush();
    if (failure.isNotEmpty())
    {
        error = failure;
        return false;
    }
    // The descriptor stream is released before the partial file closes its descriptor and renames
    // it. For standard output, nothing more is done.
    destination.reset();
    return ! partial.has_value() || partial->commit (error);
}

} // namespace zemdo::velkor
