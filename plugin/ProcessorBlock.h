#pragma once

#include "plugin/EngineOversampling.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zemdo::velkor
{

/** The audio callback both processors share around their engine:
    denormals flushed for the whole call, MIDI emptied, outputs without an input cleared; then, when prepared and
    the block is not empty, beforeEngine() (parameters into the engine), the oversampled engineBlock and the peak
    of the first one or two channels. An unprepared processor passes audio through; an empty block changes
    nothing. Returns whether the engine ran. */
template <typename Sample, typename BeforeEngine, typename EngineBlock>
bool runProcessorBlock (const juce::AudioProcessor& processor, EngineOversampling& oversampling,
                        juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, std::atomic<float>& outputPeak,
                        BeforeEngine&& beforeEngine, EngineBlock&& engineBlock) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    midi.clear();

    for (int c = processor.getTotalNumInputChannels(); c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    if (! oversampling.isPrepared() || buffer.getNumSamples() == 0)
        return false;

    beforeEngine();
    oversampling.process (buffer, engineBlock);

    const int peakChannels = juce::jmax (1, juce::jmin (oversampling.getNumChannels(), 2));
    outputPeak.store (measureBlockPeak (buffer, peakChannels), std::memory_order_relaxed);
    return true;
}

} // namespace zemdo::velkor
