#include "tools/OutputFile.h"

#include "tools/WavHeader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemdo::velkor
{

namespace
{
    /** What a path is, for a message; empty for a regular file. */
    juce::String describeNonRegular (const struct stat& info)
    {
        if (S_ISDIR (info.st_mode))
            return "a folder";
        if (S_ISCHR (info.st_mode))
            return "a character device";
        if (S_ISBLK (info.st_mode))
            return "a block device";
        if (S_ISFIFO (info.st_mode))
            return "a FIFO (named pipe)";
        if (S_ISSOCK (info.st_mode))
            return "a socket";
        if (! S_ISREG (info.st_mode))
            return "not a regular file";
        return {};
    }

    juce::String systemError()
    {
        return juce::String (std::strerror (errno));
    }

    /** The file a path names once every symbolic link on it is followed (the last one may point nowhere yet). */
    std::optional<juce::File> followLinks (juce::File file, juce::String& error)
    {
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
        DescriptorStream (int descriptor, bool canSeek, juce::String& failureMessage)
            : fd (descriptor),
              seekable (canSeek),
              failure (failureMessage)
        {
            buffer.reserve (bufferSize);
        }

        ~DescriptorStream() override { flushBuffer(); }

        void flush() override { flushBuffer(); }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override
        {
            if (! seekable || ! flushBuffer() || ::lseek (fd, newPosition, SEEK_SET) < 0)
                return false;
            position = newPosition;
            return true;
        }

        bool write (const void* data, size_t bytes) override
        {
            const auto* from = static_cast<const char*> (data);
            position += static_cast<juce::int64> (bytes);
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
            const bool written = buffer.empty() || writeAll (buffer.data(), buffer.size());
            buffer.clear();
            return written;
        }

        bool writeAll (const char* from, size_t bytes)
        {
            if (failure.isNotEmpty())
                return false;
            while (bytes > 0)
            {
                const auto written = ::write (fd, from, bytes);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                {
                    failure = fd != STDOUT_FILENO ? "writing the output failed: " + systemError()
                        : errno == EPIPE          ? "standard output was closed before the render finished"
                                                  : "writing to standard output failed: " + systemError();
                    return false;
                }
                from += written;
                bytes -= static_cast<size_t> (written);
            }
            return true;
        }

        int fd;
        bool seekable;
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
            if (newPosition == position)
                return true;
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
    code = exitOutput;
    const auto target = followLinks (requested, error);
    if (! target.has_value())
        return std::nullopt;

    const auto shown =
        requested.getFullPathName() + (*target == requested ? "" : " (a link to " + target->getFullPathName() + ")");
    struct stat info
    {
    };
    if (::stat (target->getFullPathName().toRawUTF8(), &info) == 0)
    {
        if (const auto what = describeNonRegular (info); what.isNotEmpty())
        {
            error = "will not write to " + shown + ": it is " + what + ", not a regular file"
                + (S_ISCHR (info.st_mode) ? " (-o - writes to standard output)" : "");
            return std::nullopt;
        }
        for (const auto& input : inputs)
        {
            struct stat inputInfo
            {
            };
            const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (input);
            if (::stat (inputFile.getFullPathName().toRawUTF8(), &inputInfo) == 0 && inputInfo.st_dev == info.st_dev
                && inputInfo.st_ino == info.st_ino)
            {
                code = exitUsage;
                error = "the output " + shown + " is the input " + input + "; choose another output file";
                return std::nullopt;
            }
        }
    }
    else if (errno != ENOENT)
    {
        error = "cannot write " + shown + ": " + systemError();
        return std::nullopt;
    }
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
    /** The target as it was when a render started, to tell at the end whether something else replaced it. */
    std::optional<struct stat> statOf (const juce::File& file)
    {
        struct stat info
        {
        };
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return std::nullopt;
        return info;
    }

    bool sameFile (const std::optional<struct stat>& a, const std::optional<struct stat>& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return ! a.has_value()
            || (a->st_dev == b->st_dev && a->st_ino == b->st_ino && a->st_size == b->st_size
                && a->st_mtim.tv_sec == b->st_mtim.tv_sec && a->st_mtim.tv_nsec == b->st_mtim.tv_nsec);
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

    /** The folder's descriptor, locked against the other renders that finish into it. */
    class LockedFolder
    {
    public:
        explicit LockedFolder (const juce::File& folder)
            : fd (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        {
            if (fd >= 0)
                while (::flock (fd, LOCK_EX) != 0 && errno == EINTR)
                {
                }
        }
        ~LockedFolder()
        {
            if (fd >= 0)
                ::close (fd); // unlocks
        }
        LockedFolder (const LockedFolder&) = delete;
        LockedFolder& operator= (const LockedFolder&) = delete;

        const int fd;
    };
} // namespace

PartialFile::PartialFile (const juce::File& destination) : target (destination), targetAtStart (statOf (destination)) {}

PartialFile::~PartialFile()
{
    if (fd >= 0)
        ::close (fd);
    if (! committed && partial != juce::File())
        ::unlink (partial.getFullPathName().toRawUTF8());
}

std::unique_ptr<juce::OutputStream> PartialFile::open (juce::String& failure, juce::String& error)
{
    // A name nobody can guess, created here and now: never a file or link someone put in the way.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        const auto candidate = target.getSiblingFile ("." + target.getFileName() + "." + randomSuffix() + ".partial");
        fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600);
        if (fd >= 0)
            partial = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        error = "cannot write " + target.getFullPathName() + ": " + systemError();
        return nullptr;
    }
    return std::make_unique<DescriptorStream> (fd, true, failure);
}

bool PartialFile::commit (juce::String& error)
{
    const auto shown = target.getFullPathName();
    // One render at a time finishes into a folder, and only over what was there when it started: when two
    // renders race for one output, the first to finish wins, and the other one says so.
    const LockedFolder folder (target.getParentDirectory());
    const auto now = statOf (target);
    struct stat link
    {
    };
    if (::lstat (shown.toRawUTF8(), &link) == 0 && ! S_ISREG (link.st_mode))
    {
        error = "will not replace " + shown + ": it is now " + describeNonRegular (link);
        return false;
    }
    if (! sameFile (now, targetAtStart))
    {
        error = shown + " was written by something else (another render?) while this render ran; it was left as it is";
        return false;
    }

    // A replaced file keeps its permissions and, where this process may set it, its group; a new one gets
    // what the umask allows, as any newly created file.
    if (now.has_value())
    {
        ::fchmod (fd, now->st_mode & 07777);
        if (::fchown (fd, static_cast<uid_t> (-1), now->st_gid) != 0)
        {
            // Not a member of that group: the file keeps this process's group.
        }
    }
    else
    {
        const auto mask = ::umask (0);
        ::umask (mask);
        ::fchmod (fd, 0666 & ~mask);
    }

    // On disk before it takes the target's name, and the name on disk after: complete or untouched even
    // across a crash.
    if (::fsync (fd) != 0)
    {
        error = "writing the output failed: " + systemError();
        return false;
    }
    if (::rename (partial.getFullPathName().toRawUTF8(), shown.toRawUTF8()) != 0)
    {
        error = "cannot move the output into place at " + shown + ": " + systemError();
        return false;
    }
    committed = true;
    if (folder.fd >= 0)
        ::fsync (folder.fd);
    return true;
}

//==============================================================================
bool AudioOutput::open (const RenderOptions& options, const juce::File& target, double rate, int channels,
                        juce::int64 frames, juce::String& error)
{
    if (options.outputToStandardOut)
    {
        destination = std::make_unique<DescriptorStream> (STDOUT_FILENO, false, failure);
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
    writer.reset (format->createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), options.bitDepth,
                                           {}, options.format == OutputFormat::flac ? flacDefaultQuality : 0));
    if (writer == nullptr)
    {
        error = "cannot write a " + juce::String (options.bitDepth) + "-bit " + formatName (options.format)
            + " file of " + juce::String (channels) + " channel(s) at " + juce::String (rate) + " Hz";
        return false;
    }
    stream.release();
    return true;
}

bool AudioOutput::write (const juce::AudioBuffer<float>& block, int start, int count)
{
    return count <= 0 || writer->writeFromAudioSampleBuffer (block, start, count);
}

juce::String AudioOutput::writeError() const
{
    return failure.isNotEmpty() ? failure : juce::String ("writing the output failed (disk full?)");
}

bool AudioOutput::commit (juce::String& error)
{
    writer.reset(); // writes the last header
    destination->flush();
    if (failure.isNotEmpty())
    {
        error = failure;
        return false;
    }
    destination.reset();
    return ! partial.has_value() || partial->commit (error);
}

} // namespace zemdo::velkor
