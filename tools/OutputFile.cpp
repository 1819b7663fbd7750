#include "tools/OutputFile.h"

#include <cerrno>
#include <cstring>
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

    // JUCE's WAV header for mono or stereo without metadata: RIFF, a JUNK chunk that keeps room for the
    // extensible format and RF64, fmt, then data at a fixed offset.
    constexpr int wavHeaderSize = 104;

    template <typename Word>
    void putLittleEndian (juce::uint8* at, Word value)
    {
        value = juce::ByteOrder::swapIfBigEndian (value);
        std::memcpy (at, &value, sizeof (value));
    }
    void put16 (juce::uint8* at, int value)
    {
        putLittleEndian (at, static_cast<juce::uint16> (value));
    }
    void put32 (juce::uint8* at, juce::uint32 value)
    {
        putLittleEndian (at, value);
    }

    /** Sets the header's lengths for the known number of frames and turns a floating-point format chunk into
        the extensible one (cbSize, valid bits, channel mask, sub-format): the plain 16-byte float format makes
        other tools warn. Leaves anything it does not recognise alone. */
    void completeWavHeader (juce::uint8* header, int channels, int bits, juce::uint64 frames)
    {
        const auto tagAt = [header] (int offset, const char* tag) {
            return std::memcmp (header + offset, tag, 4) == 0;
        };
        if (! tagAt (0, "RIFF") || ! tagAt (8, "WAVE") || ! tagAt (12, "JUNK") || ! tagAt (96, "data"))
            return;

        const juce::uint64 dataBytes = frames * static_cast<juce::uint64> (channels * bits / 8);
        const juce::uint64 riffBytes = wavHeaderSize - 8 + dataBytes + (dataBytes & 1);
        put32 (header + 4, static_cast<juce::uint32> (juce::jmin<juce::uint64> (riffBytes, 0xffffffffu)));
        put32 (header + 100, static_cast<juce::uint32> (juce::jmin<juce::uint64> (dataBytes, 0xffffffffu)));

        if (bits != 32 || ! tagAt (72, "fmt ") || juce::ByteOrder::littleEndianShort (header + 80) != 3)
            return;
        juce::uint8 format[16];
        std::memcpy (format, header + 80, sizeof (format)); // tag, channels, rate, bytes per second, block align, bits
        std::memset (header + 12, 0, 84);
        std::memcpy (header + 12, "JUNK", 4);
        put32 (header + 16, 28);
        std::memcpy (header + 48, "fmt ", 4);
        put32 (header + 52, 40);
        std::memcpy (header + 56, format, sizeof (format));
        put16 (header + 56, 0xfffe);
        put16 (header + 72, 22);                    // cbSize
        put16 (header + 74, 32);                    // valid bits
        put32 (header + 76, channels == 1 ? 4 : 3); // front centre, or front left and right
        static const juce::uint8 floatSubFormat[16] = {
            3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71
        };
        std::memcpy (header + 80, floatSubFormat, sizeof (floatSubFormat));
    }

    /** Standard output as a stream: it cannot seek, and says why a write failed. */
    class StandardOutputStream final : public juce::OutputStream
    {
    public:
        explicit StandardOutputStream (juce::String& failureMessage) : failure (failureMessage) {}

        void flush() override {}
        bool setPosition (juce::int64) override { return false; }
        juce::int64 getPosition() override { return position; }
        bool write (const void* data, size_t bytes) override
        {
            auto* from = static_cast<const char*> (data);
            while (bytes > 0)
            {
                const auto written = ::write (STDOUT_FILENO, from, bytes);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                {
                    failure = errno == EPIPE ? "standard output was closed before the render finished"
                                             : "writing to standard output failed: " + systemError();
                    return false;
                }
                from += written;
                bytes -= static_cast<size_t> (written);
                position += written;
            }
            return true;
        }

    private:
        juce::String& failure;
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
            int channels, bits;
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
                    completeWavHeader (header, wav->channels, wav->bits, wav->frames);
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
PartialFile::PartialFile (const juce::File& destination)
    : target (destination),
      partial (destination.getSiblingFile ("." + destination.getFileName() + ".partial"))
{
}

PartialFile::~PartialFile()
{
    if (! committed && partial.existsAsFile())
        partial.deleteFile();
}

std::unique_ptr<juce::FileOutputStream> PartialFile::open (juce::String& error)
{
    // Left by a run that was killed outright. A plain file or a link is removed (the link itself, never what it
    // points to); anything else is not ours to remove.
    struct stat info
    {
    };
    const auto path = partial.getFullPathName().toRawUTF8();
    if (::lstat (path, &info) == 0 && ((! S_ISREG (info.st_mode) && ! S_ISLNK (info.st_mode)) || ::unlink (path) != 0))
    {
        error = "cannot write " + target.getFullPathName() + ": " + partial.getFullPathName() + " is in the way";
        return nullptr;
    }
    auto stream = std::make_unique<juce::FileOutputStream> (partial);
    if (! stream->openedOk())
    {
        error = "cannot write " + target.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }
    return stream;
}

bool PartialFile::commit (juce::String& error)
{
    // Checked again: the target may have become something else while the render ran.
    struct stat info
    {
    };
    if (::lstat (target.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
    {
        error = "will not replace " + target.getFullPathName() + ": it is now " + describeNonRegular (info);
        return false;
    }
    if (::rename (partial.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = "cannot move the output into place at " + target.getFullPathName() + ": " + systemError();
        return false;
    }
    committed = true;
    return true;
}

//==============================================================================
bool AudioOutput::open (const RenderOptions& options, const juce::File& target, double rate, int channels,
                        juce::int64 frames, juce::String& error)
{
    if (options.outputToStandardOut)
    {
        destination = std::make_unique<StandardOutputStream> (failure);
    }
    else
    {
        partial.emplace (target);
        destination = partial->open (error);
        if (destination == nullptr)
            return false;
    }
    std::optional<ForwardingStream::Wav> wav;
    if (options.format == OutputFormat::wav)
        wav = ForwardingStream::Wav { channels, options.bitDepth, static_cast<juce::uint64> (frames) };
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
    if (failure.isNotEmpty())
        return failure;
    if (auto* file = dynamic_cast<juce::FileOutputStream*> (destination.get());
        file != nullptr && file->getStatus().failed())
        return "writing the output failed: " + file->getStatus().getErrorMessage();
    return "writing the output failed (disk full?)";
}

bool AudioOutput::commit (juce::String& error)
{
    writer.reset(); // writes the last header
    destination->flush();
    if (auto* file = dynamic_cast<juce::FileOutputStream*> (destination.get());
        file != nullptr && file->getStatus().failed())
    {
        error = writeError();
        return false;
    }
    if (failure.isNotEmpty())
    {
        error = failure;
        return false;
    }
    destination.reset();
    return ! partial.has_value() || partial->commit (error);
}

} // namespace zemdo::velkor
