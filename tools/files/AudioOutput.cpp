#include "tools/files/AudioOutput.h"

#include "tools/files/WavHeader.h"

namespace zemdo::velkor
{

namespace
{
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

bool AudioOutput::open (OutputFormat format, int bitDepth, const std::optional<OutputTarget>& target, double rate,
                        int channels, juce::int64 frames, juce::String& error)
{
    if (! target.has_value())
    {
        destination = standardOutputStream (failure);
    }
    else
    {
        partial.emplace (*target);
        destination = partial->open (failure, error);
        if (destination == nullptr)
            return false;
    }
    std::optional<ForwardingStream::Wav> wav;
    if (format == OutputFormat::wav)
        wav = ForwardingStream::Wav { static_cast<juce::uint64> (frames) };
    auto stream = std::make_unique<ForwardingStream> (*destination, wav);

    // A writer that cannot be made leaves the stream to its caller; one that can owns it.
    writer.reset (makeFormat (format)->createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels),
                                                        bitDepth, {},
                                                        format == OutputFormat::flac ? flacDefaultQuality : 0));
    if (writer == nullptr)
    {
        error = "cannot write a " + juce::String (bitDepth) + "-bit " + formatName (format) + " file of "
            + juce::String (channels) + " channel(s) at " + juce::String (rate) + " Hz";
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
