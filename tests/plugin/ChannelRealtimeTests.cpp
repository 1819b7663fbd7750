// The audio thread never allocates: every block size up to the prepared one, both precisions, mono and
// stereo, and blocks in which a seed change starts a crossfade.

#include "plugin/ChannelProcessor.h"
#include "tests/plugin/ChannelProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace zemdo::velkor
{
namespace
{

using testing::fillSine;
using testing::makeChannelProcessor;

// No listed block size exceeds this value, so every block fits what prepareToPlay announced.
constexpr int preparedBlockSize = 512;

template <typename Sample>
void expectNoAllocationsForEveryBlockSize (int numChannels)
{
    auto p = makeChannelProcessor();
    // The layout is set before prepareToPlay, so the processor prepares for the channel count it
    // will be fed.
    if (numChannels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (p->setBusesLayout (mono));
    }
    // Precision is also set before prepareToPlay, matching the buffer type used below.
    p->setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                              : juce::AudioProcessor::singlePrecision);
    p->prepareToPlay (44100.0, preparedBlockSize);

    juce::AudioBuffer<Sample> buffer (numChannels, preparedBlockSize);
    juce::MidiBuffer midi;
    // Reserving storage up front means nothing on the MIDI side needs to grow during a counted
    // call.
    midi.ensureSize (64);

    for (int size : { 1, 2, 3, 31, 64, 127, 256, 511, 512 })
    {
        // The buffer is refilled before each block because the previous block overwrote it in
        // place. A peak of 1.5 drives the input above full scale.
        fillSine (buffer, 1.5, 220.0, 44100.0);
        // The block points into the first size samples of buffer without copying them.
        juce::AudioBuffer<Sample> block (buffer.getArrayOfWritePointers(), numChannels, 0, size);

        // Every third size starts a bank crossfade inside the block.
        if (size % 3 == 0)
            p->setDnaSeed (p->getDnaSeed() + 1);

        // Only processBlock is counted; the refill and the seed change happen outside the
        // counter's scope.
        const testing::ScopedAllocationCounter counter;
        p->processBlock (block, midi);
        ASSERT_EQ (counter.allocations(), 0u) << "block of " << size << " samples";
    }
    // A finite peak shows the overdriven input produced no NaN or infinity.
    EXPECT_TRUE (std::isfinite (p->getOutputPeak()));
}

TEST (ChannelRealtime, FloatStereoBlocksDoNotAllocate) { expectNoAllocationsForEveryBlockSize<float> (2); }
TEST (ChannelRealtime, DoubleStereoBlocksDoNotAllocate) { expectNoAllocationsForEveryBlockSize<double> (2); }
TEST (ChannelRealtime, FloatMonoBlocksDoNotAllocate) { expectNoAllocationsForEveryBlockSize<float> (1); }
TEST (ChannelRealtime, DoubleMonoBlocksDoNotAllocate) { expectNoAllocationsForEveryBlockSize<double> (1); }

TEST (ChannelRealtime, CrossfadeStartingMidBlockDoesNotAllocate)
{
    auto p = makeChannelProcessor();
    p->prepareToPlay (48000.0, preparedBlockSize);
    juce::AudioBuffer<float> buffer (2, preparedBlockSize);
    juce::MidiBuffer midi;
    fillSine (buffer, 0.5, 1000.0, 48000.0);
    // This first block runs the engine on the old seed before the change.
    p->processBlock (buffer, midi);

    p->setDnaSeed (p->getDnaSeed() + 99);
    // The value is normalised: 0.9 of the 0 to 100 range is 90 %.
    p->getParameters().getParameter ("dnaAmount")->setValueNotifyingHost (0.9f);
    fillSine (buffer, 0.5, 1000.0, 48000.0);
    {
        const testing::ScopedAllocationCounter counter;
        p->processBlock (buffer, midi);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    // 512 samples may already finish the fade, so either it is still running or the engine already
    // uses the new seed.
    EXPECT_TRUE (p->getEngine().isBankTransitionActive() || p->getEngine().getActiveSeed() == p->getDnaSeed());
}

TEST (ChannelRealtime, CounterSeesAllocations)
{
    // Guards the guard: the replaced operator new really counts.
    const testing::ScopedAllocationCounter counter;
    void* memory = ::operator new (16); // a direct call, which the compiler may not elide
    ::operator delete (memory);
    EXPECT_EQ (counter.allocations(), 1u);
}

} // namespace
} // namespace zemdo::velkor
