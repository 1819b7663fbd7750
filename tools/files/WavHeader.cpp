/*
 * Rewrites a fixed-size WAV header in place once the frame count is known, choosing RIFF or RF64
 * and a plain or extensible format chunk. A header without the expected layout (RIFF or RF64 and
 * WAVE, JUNK or ds64 at 12, data at 96) is left as it is. The format fields are copied out, the
 * first 96 bytes cleared and every chunk before the data rebuilt around them.
 */
#include "tools/files/WavHeader.h"

#include <cstring>

namespace zemdo::velkor
{

namespace
{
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
    void put64 (juce::uint8* at, juce::uint64 value)
    {
        putLittleEndian (at, value);
    }

    // Where the chunks sit in the fixed-size header.
    constexpr int junkAt = 12, plainFormatAt = 72, extensibleFormatAt = 48, dataAt = 96;
    // Past this the 32-bit RIFF size cannot hold the total and the file becomes RF64.
    constexpr juce::uint64 largestRiffSize = 0xffffffffu;
} // namespace

void completeWavHeader (juce::uint8* header, juce::uint64 frames)
{
    const auto tagAt = [header] (int offset, const char* tag) { return std::memcmp (header + offset, tag, 4) == 0; };
    if (! (tagAt (0, "RIFF") || tagAt (0, "RF64")) || ! tagAt (8, "WAVE")
        || ! (tagAt (junkAt, "JUNK") || tagAt (junkAt, "ds64")) || ! tagAt (dataAt, "data"))
        return;

    // The format's common fields (tag, channels, rate, bytes per second, block align, bits), from wherever the
    // writer put its format chunk.
    juce::uint8 format[16];
    // The body size tells the two layouts apart: 16 bytes end the chunk at 72 + 8 + 16 = 96, and
    // 40 bytes at 48 + 8 + 40 = 96.
    if (tagAt (plainFormatAt, "fmt ") && juce::ByteOrder::littleEndianInt (header + plainFormatAt + 4) == 16)
        std::memcpy (format, header + plainFormatAt + 8, sizeof (format));
    else if (tagAt (extensibleFormatAt, "fmt ")
             && juce::ByteOrder::littleEndianInt (header + extensibleFormatAt + 4) == 40)
        std::memcpy (format, header + extensibleFormatAt + 8, sizeof (format));
    else
        return;
    const int channels = juce::ByteOrder::littleEndianShort (format + 2);
    const int bits = juce::ByteOrder::littleEndianShort (format + 14);

    // Bytes per frame from the copied fields: stereo 24-bit gives 2 × 24 / 8 = 6, so 1000 frames
    // are 6000 bytes.
    const juce::uint64 dataBytes = frames * static_cast<juce::uint64> (channels * bits / 8);
    // An odd data size gets a pad byte counted in the RIFF size.
    const juce::uint64 riffBytes = wavHeaderSize - 8 + dataBytes + (dataBytes & 1);
    const bool rf64 = riffBytes > largestRiffSize;
    const bool floatingPoint = bits == 32;

    // Comes after the format fields are copied, since it also wipes the chunks they came from.
    std::memset (header, 0, dataAt);
    std::memcpy (header, rf64 ? "RF64" : "RIFF", 4);
    put32 (header + 4, static_cast<juce::uint32> (juce::jmin (riffBytes, largestRiffSize)));
    std::memcpy (header + 8, "WAVE", 4);
    if (rf64)
    {
        std::memcpy (header + junkAt, "ds64", 4);
        put32 (header + junkAt + 4, 28);
        put64 (header + junkAt + 8, riffBytes);
        put64 (header + junkAt + 16, dataBytes);
        // The 28-byte ds64 body is these three sizes and a table count the clearing left at zero;
        // the chunk ends at 12 + 8 + 28 = 48, where the extensible format chunk begins.
        put64 (header + junkAt + 24, frames); // and a table of no other chunk sizes
    }
    else
    {
        std::memcpy (header + junkAt, "JUNK", 4);
    }

    if (! rf64 && ! floatingPoint)
    {
        // The JUNK chunk pads up to the format chunk: 72 − 12 − 8 = 52 bytes here, 48 − 12 − 8 =
        // 28 below.
        put32 (header + junkAt + 4, plainFormatAt - junkAt - 8);
        std::memcpy (header + plainFormatAt, "fmt ", 4);
        put32 (header + plainFormatAt + 4, 16);
        std::memcpy (header + plainFormatAt + 8, format, sizeof (format));
        put16 (header + plainFormatAt + 8, 1); // PCM
    }
    else
    {
        if (! rf64)
            put32 (header + junkAt + 4, extensibleFormatAt - junkAt - 8);
        auto* chunk = header + extensibleFormatAt;
        std::memcpy (chunk, "fmt ", 4);
        put32 (chunk + 4, 40);
        std::memcpy (chunk + 8, format, sizeof (format));
        put16 (chunk + 8, 0xfffe);
        put16 (chunk + 24, 22);                    // cbSize
        put16 (chunk + 26, bits);                  // valid bits
        put32 (chunk + 28, channels == 1 ? 4 : 3); // front centre, or front left and right
        static const juce::uint8 subFormatTail[14] = { 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        put16 (chunk + 32, floatingPoint ? 3 : 1); // IEEE float or PCM
        std::memcpy (chunk + 34, subFormatTail, sizeof (subFormatTail));
    }

    std::memcpy (header + dataAt, "data", 4);
    // In RF64 the real size sits in ds64 and this field holds all ones.
    put32 (header + dataAt + 4, rf64 ? 0xffffffffu : static_cast<juce::uint32> (dataBytes));
}

} // namespace zemdo::velkor
