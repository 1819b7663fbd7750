#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace zemdo::velkor::testing
{

/** Every processor the in-process tests create goes through here, so a test can tell whether it holds the
    first instance of its kind in this process (the seed counters are process-wide). */
template <typename Processor>
int& processorsCreated()
{
    static int count = 0;
    return count;
}

template <typename Processor>
std::unique_ptr<Processor> makeProcessor()
{
    ++processorsCreated<Processor>();
    return std::make_unique<Processor>();
}

inline bool setMonoLayout (juce::AudioProcessor& processor)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    return processor.setBusesLayout (mono);
}

template <typename Sample>
void fillSine (juce::AudioBuffer<Sample>& buffer, double peak, double frequency, double sampleRate)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (
                c, i,
                static_cast<Sample> (
                    peak * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate + 0.4 * c)));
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

namespace zemdo::velkor::testing
{

/** One row of a plug-in's parameter table. */
struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum, maximum, interval, defaultValue;
    const char* label;
};

/** Parameters in host order, each exactly as its row says (version hint 1, linear skew). */
inline void expectParameterTable (juce::AudioProcessor& processor, std::initializer_list<ParameterRow> rows)
{
    const auto& all = processor.getParameters();
    ASSERT_EQ (static_cast<std::size_t> (all.size()), rows.size());
    int index = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (all[index++]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getName (64), row.name);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getLabel(), row.label);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, row.minimum);
        EXPECT_EQ (range.end, row.maximum);
        EXPECT_EQ (range.interval, row.interval);
        EXPECT_EQ (range.skew, 1.0f);
        EXPECT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue);
    }
}

/** Sets a parameter by its plain value, as automation would. */
inline void setPlainValue (juce::AudioProcessorValueTreeState& state, const char* id, float value)
{
    auto* parameter = state.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

} // namespace zemdo::velkor::testing
