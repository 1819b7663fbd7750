#pragma once

#include "plugin/ChannelProcessor.h"

#include <cmath>
#include <memory>

namespace zemdo::velkor::testing
{

/** Every channel processor the in-process tests create goes through here, so a test can tell whether it
    holds the first instance of the process. */
inline int& channelProcessorsCreated()
{
    static int count = 0;
    return count;
}

inline std::unique_ptr<ChannelProcessor> makeChannelProcessor()
{
    ++channelProcessorsCreated();
    return std::make_unique<ChannelProcessor>();
}

template <typename Sample>
void fillSine (juce::AudioBuffer<Sample>& buffer, double peak, double frequency, double sampleRate)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, static_cast<Sample> (peak * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate + 0.4 * c)));
}

/** Runs a buffer through a processor in host blocks of the given size. */
template <typename Sample>
void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<Sample>& buffer, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<Sample> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processor.processBlock (block, midi);
    }
}

} // namespace zemdo::velkor::testing
