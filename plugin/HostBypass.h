#pragma once

#include <cstddef>
#include <vector>

namespace zemdo::velkor
{

/** The host's bypass with the timing kept. Hosts go on compensating the latency a plug-in reports while its
    insert is bypassed, so a bypassed insert must delay its input by exactly that latency: otherwise a bypassed
    track runs early against the processed ones and combs with them. Switching fades between the processed and
    the delayed dry signal over 10 ms, so a bypass toggled while audio runs never clicks: even between a hard-driven
    signal and the dry one, the fade moves the output less per sample than a low tone moves by itself.

    Per slice of a block (at most the prepared size): captureDry before the engine, blend after it. Buffers are
    sized in prepare; nothing here allocates, locks or calls the system afterwards. Standard C++ only. */
class HostBypass
{
public:
    static constexpr int maximumChannels = 2;

    void prepare (double hostRate, int numChannels, int latencySamples, int maximumBlockSize);
    /** Clears the delay and lets the next slice start straight in its bypass state (no fade: nothing was heard). */
    void reset() noexcept;

    /** Keeps the slice's input, delayed by the latency, as the dry signal of this slice. */
    template <typename Sample>
    void captureDry (const Sample* const* channels, int numChannels, int numSamples) noexcept;

    /** Moves the output from the processed signal towards the dry one while bypassed, and back while not. Fully
        bypassed, the output is the dry signal bit for bit. */
    template <typename Sample>
    void blend (Sample* const* channels, int numChannels, int numSamples, bool bypassed) noexcept;

    int getLatency() const noexcept { return latency; }
    /** 0 processed, 1 dry; in between while a fade runs. */
    double getDryMix() const noexcept { return dryMix; }

private:
    std::vector<double> delayLine; // channels * latency, a ring per channel
    std::vector<double> dry;       // channels * maximum slice
    int channelCount = 0;
    int latency = 0;
    int sliceCapacity = 0;
    int writePosition = 0;
    double fadeStep = 1.0;
    double dryMix = 0.0;
    bool started = false;
};

template <typename Sample>
void HostBypass::captureDry (const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    const int used = numChannels < channelCount ? numChannels : channelCount;
    const int length = numSamples < sliceCapacity ? numSamples : sliceCapacity;
    int position = writePosition;
    for (int c = 0; c < used; ++c)
    {
        const Sample* in = channels[c];
        double* out = dry.data() + static_cast<std::size_t> (c) * static_cast<std::size_t> (sliceCapacity);
        if (latency == 0)
        {
            for (int i = 0; i < length; ++i)
                out[i] = static_cast<double> (in[i]);
            continue;
        }
        double* ring = delayLine.data() + static_cast<std::size_t> (c) * static_cast<std::size_t> (latency);
        position = writePosition;
        for (int i = 0; i < length; ++i)
        {
            out[i] = ring[position];
            ring[position] = static_cast<double> (in[i]);
            if (++position == latency)
                position = 0;
        }
    }
    if (latency > 0)
        writePosition = static_cast<int> ((static_cast<long long> (writePosition) + length) % latency);
}

template <typename Sample>
void HostBypass::blend (Sample* const* channels, int numChannels, int numSamples, bool bypassed) noexcept
{
    const double target = bypassed ? 1.0 : 0.0;
    if (! started)
    {
        dryMix = target;
        started = true;
    }

    const int used = numChannels < channelCount ? numChannels : channelCount;
    const int length = numSamples < sliceCapacity ? numSamples : sliceCapacity;
    if (dryMix == 0.0 && target == 0.0)
        return;

    double mixAtEnd = dryMix;
    for (int c = 0; c < used; ++c)
    {
        Sample* out = channels[c];
        const double* in = dry.data() + static_cast<std::size_t> (c) * static_cast<std::size_t> (sliceCapacity);
        double mix = dryMix;
        for (int i = 0; i < length; ++i)
        {
            if (mix != target)
                mix = target > mix ? (mix + fadeStep < target ? mix + fadeStep : target)
                                   : (mix - fadeStep > target ? mix - fadeStep : target);
            if (mix == 1.0)
                out[i] = static_cast<Sample> (in[i]);
            else if (mix != 0.0)
            {
                const double wet = static_cast<double> (out[i]);
                out[i] = static_cast<Sample> (wet + (in[i] - wet) * mix);
            }
        }
        mixAtEnd = mix;
    }
    if (used > 0)
        dryMix = mixAtEnd;
    else
        dryMix = target; // no audio channel to fade: nothing can click
}

} // namespace zemdo::velkor
