// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every Velkor processor promises its host, whatever its engine path: identity basics, oversampling and
// latency per rate, layouts, precisions, pass-through when unprepared, peaks, slicing of oversized blocks,
// empty blocks and no allocation on the audio thread. Instantiated once per processor type.

#include "registry/ConsoleRegistry.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace zemdo::velkor::testing
{

// The fixture is shared by every test below; Processor is the type each
// INSTANTIATE_TYPED_TEST_SUITE_P line supplies.
template <typename Processor>
class ProcessorContract : public ::testing::Test
{
protected:
    // Every instance comes from makeProcessor, the same creation path the tests that count
    // processors use.
    static std::unique_ptr<Processor> make() { return makeProcessor<Processor>(); }

    /** Two instances that sound the same: the second takes the first one's seed. */
    static std::pair<std::unique_ptr<Processor>, std::unique_ptr<Processor>> makeTwins()
    {
        auto a = make();
        auto b = make();
        // Fresh instances draw different seeds, so copying the seed lets twins be compared sample
        // for sample.
        b->setDnaSeed (a->getDnaSeed());
        return { std::move (a), std::move (b) };
    }
};

// Each TYPED_TEST_P below must also be named in REGISTER_TYPED_TEST_SUITE_P at the end of the
// file.
TYPED_TEST_SUITE_P (ProcessorContract);

TYPED_TEST_P (ProcessorContract, HostFacingBasics)
{
    auto p = this->make();
    EXPECT_TRUE (p->supportsDoublePrecisionProcessing());
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getProgramName (0), "Default");
    // Index 1 lies past the single program and gives an empty name.
    EXPECT_EQ (p->getProgramName (1), "");
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);
}

// Four times below 88.2 kHz, twice below 176.4 kHz, not above, with the oversampler's latency reported.
TYPED_TEST_P (ProcessorContract, OversamplingFactorAndLatencyFollowTheHostRate)
{
    // 176.4 kHz maps to 1 because factor 2 applies only below that rate.
    const std::pair<double, std::size_t> rates[] = { { 44100.0, 4 }, { 48000.0, 4 },  { 88200.0, 2 },
                                                     { 96000.0, 2 }, { 176400.0, 1 }, { 192000.0, 1 } };
    for (const auto& [rate, factor] : rates)
    {
        SCOPED_TRACE (rate);
        auto p = this->make();
        p->prepareToPlay (rate, 256);
        EXPECT_EQ (p->getOversamplingFactor(), factor);
        // Exact equality holds here because the factor is a small whole number.
        EXPECT_EQ (p->getOversampledRate(), rate * static_cast<double> (factor));
        EXPECT_EQ (p->getEngine().getSampleRate(), rate * static_cast<double> (factor));
        // With factor 1 there is no oversampling filter, so there is no delay to report.
        if (factor == 1)
            EXPECT_EQ (p->getLatencySamples(), 0);
        else
            EXPECT_GT (p->getLatencySamples(), 0);
    }
}

TYPED_TEST_P (ProcessorContract, ReleaseDropsOversamplingAndLatency)
{
    auto p = this->make();
    p->prepareToPlay (48000.0, 128);
    // After release the factor falls back to 1 and the oversampled rate to the host rate it was
    // given.
    p->releaseResources();
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getOversamplingFactor(), 1u);
    EXPECT_EQ (p->getOversampledRate(), 48000.0);
}

TYPED_TEST_P (ProcessorContract, NonsenseHostRateOrBlockSizeIsMadeHarmless)
{
    // Zero, negative, NaN and infinite rates are each paired with a negative block size.
    for (double rate :
         { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        auto p = this->make();
        p->prepareToPlay (rate, -5);
        // Each nonsense rate is treated as 192 kHz, a rate at which the table above gives factor
        // 1.
        EXPECT_EQ (p->getOversampledRate(), 192000.0);
        juce::AudioBuffer<float> buffer (2, 64);
        fillSine (buffer, 0.5, 1000.0, 48000.0);
        // The check is that processing still runs and yields finite output, not that the output
        // has any particular value.
        processInBlocks (*p, buffer, 64);
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 64)));
    }
}

// Mono and stereo in place, whatever speakers a host names; and what Ardour asks for on mono tracks with strict
// I/O: a stereo input with one output channel.
TYPED_TEST_P (ProcessorContract, AcceptsOneOrTwoChannelsInAndNoMoreOut)
{
    auto p = this->make();
    using Set = juce::AudioChannelSet;
    // The helper builds a layout with one input bus and one output bus.
    const auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (p->isBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p->isBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    // Mono in with stereo out is refused: the output may never be wider than the input.
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    const auto leftOnly = Set::channelSetWithChannels ({ juce::AudioChannelSet::left });
    // Stereo in with mono out is accepted; a single output channel counts as mono whatever speaker
    // it names.
    EXPECT_TRUE (p->isBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_TRUE (p->isBusesLayoutSupported (layout (Set::stereo(), leftOnly)));
    EXPECT_TRUE (p->isBusesLayoutSupported (layout (leftOnly, leftOnly)));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (leftOnly, Set::stereo())));
    // Sets with more than two channels, such as 5.1 or LCR, are refused, and so is a disabled
    // input.
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (Set::stereo(), Set::createLCR())));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (Set::disabled(), Set::disabled())));
}

// Such a request is answered but never applied: the processor stays as it is, which is what the host then feeds.
TYPED_TEST_P (ProcessorContract, ANarrowerOutputIsAnsweredButNotSwitchedTo)
{
    auto p = this->make();
    juce::AudioProcessor::BusesLayout narrowed;
    narrowed.inputBuses.add (juce::AudioChannelSet::stereo());
    narrowed.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (p->isBusesLayoutSupported (narrowed));
    // The layout is reported as supported, yet setBusesLayout returns false and the processor
    // keeps 2 in and 2 out.
    EXPECT_FALSE (p->setBusesLayout (narrowed));
    EXPECT_EQ (p->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);
    // setMonoLayout asks for mono in and mono out, and that change is applied.
    EXPECT_TRUE (setMonoLayout (*p)); // what a host asks for mono tracks is still taken
    EXPECT_EQ (p->getMainBusNumOutputChannels(), 1);
}

TYPED_TEST_P (ProcessorContract, FloatAndDoubleAgreeToFloatPrecision)
{
    // The twins share a seed, so precision is the only difference between them.
    auto [f, d] = this->makeTwins();
    f->prepareToPlay (48000.0, 512);
    d->prepareToPlay (48000.0, 512);
    d->setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    juce::AudioBuffer<float> floats (2, 4096);
    fillSine (floats, 0.9, 440.0, 48000.0);
    juce::AudioBuffer<double> doubles (2, 4096);
    // Both buffers start from the same values, so the double input holds the float samples
    // exactly.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            doubles.setSample (c, i, floats.getSample (c, i));

    processInBlocks (*f, floats, 512);
    processInBlocks (*d, doubles, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (floats.getSample (c, i), doubles.getSample (c, i), 1e-5) << c << ":" << i;
    EXPECT_NEAR (f->getOutputPeak(), d->getOutputPeak(), 1e-5);
}

TYPED_TEST_P (ProcessorContract, UnpreparedOrReleasedPassesAudioThroughUntouched)
{
    // The processor is unprepared. memcmp demands exactly the same bytes, not merely close values,
    // and the peak stays 0 because nothing was measured.
    auto p = this->make();
    juce::AudioBuffer<float> buffer (2, 256);
    fillSine (buffer, 0.5, 1000.0, 48000.0);
    const juce::AudioBuffer<float> before (buffer);
    processInBlocks (*p, buffer, 256);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (c), before.getReadPointer (c), 256 * sizeof (float)));
    EXPECT_EQ (p->getOutputPeak(), 0.0f);

    // After release the pass-through returns; channel 0 is compared again against the untouched
    // input.
    p->prepareToPlay (48000.0, 256);
    p->releaseResources();
    processInBlocks (*p, buffer, 256);
    EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (0), before.getReadPointer (0), 256 * sizeof (float)));
}

TYPED_TEST_P (ProcessorContract, PeakCoversStereoChannelsAndResetClearsIt)
{
    auto p = this->make();
    p->prepareToPlay (96000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    // Only channel 1 carries signal, so the peak must come from channel 1 and cannot be read from
    // channel 0 alone.
    for (int i = 0; i < 512; ++i)
        buffer.setSample (1, i, 0.4f * std::sin (static_cast<float> (i) * 0.05f));
    processInBlocks (*p, buffer, 512);
    // The peak is checked against the processed output itself, hence the tight tolerance.
    EXPECT_NEAR (p->getOutputPeak(), buffer.getMagnitude (1, 0, 512), 1e-7);
    EXPECT_GT (p->getOutputPeak(), 0.2f);

    p->reset();
    EXPECT_EQ (p->getOutputPeak(), 0.0f);
}

TYPED_TEST_P (ProcessorContract, MonoReadsChannelZeroAndClearsExtraOutputs)
{
    auto p = this->make();
    // The buffer keeps two channels, although the mono layout is set before prepareToPlay.
    ASSERT_TRUE (setMonoLayout (*p));
    p->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    fillSine (buffer, 0.25, 500.0, 48000.0);
    processInBlocks (*p, buffer, 256);
    // The peak comes from channel 0's output, and channel 1 must be silent afterwards even though
    // its input held a sine.
    EXPECT_NEAR (p->getOutputPeak(), buffer.getMagnitude (0, 0, 256), 1e-7);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 256), 0.0f);
}

// A host that sends more samples than it announced must not overrun the oversampler: the block is worked
// through in slices of the prepared size, with the same result as if the host had sent those slices.
TYPED_TEST_P (ProcessorContract, BlockLongerThanPreparedIsProcessedInSlices)
{
    // With 64 prepared, the 1000-sample block must be split into 15 slices of 64 plus one of 40,
    // exactly the blocks the other twin receives. Only then can ASSERT_EQ demand identical
    // samples.
    auto [oversized, sliced] = this->makeTwins();
    oversized->prepareToPlay (48000.0, 64);
    sliced->prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> a (2, 1000);
    fillSine (a, 0.8, 330.0, 48000.0);
    juce::AudioBuffer<float> b (a);

    processInBlocks (*oversized, a, 1000);
    processInBlocks (*sliced, b, 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << ":" << i;
    // The peak covers the output of the whole oversized block on both channels.
    EXPECT_EQ (oversized->getOutputPeak(), juce::jmax (a.getMagnitude (0, 0, 1000), a.getMagnitude (1, 0, 1000)));
}

TYPED_TEST_P (ProcessorContract, EmptyBlockChangesNothing)
{
    auto p = this->make();
    p->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    fillSine (buffer, 0.5, 1000.0, 48000.0);
    processInBlocks (*p, buffer, 64);
    const float peak = p->getOutputPeak();

    // A seed change is pending when the empty block arrives; a block of zero samples must not
    // start the crossfade.
    p->setDnaSeed (p->getDnaSeed() + 1);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p->processBlock (empty, midi);
    EXPECT_EQ (p->getOutputPeak(), peak);
    EXPECT_FALSE (p->getEngine().isBankTransitionActive());

    // Hosts send empty blocks to deliver parameter changes: the instance still counts as playing.
    const auto slot = p->getMembership().getHandle().slot;
    // The slot is read straight from the registry table. Clearing active first shows that the
    // empty block itself sets it again and republishes the last peak.
    auto& table = ConsoleRegistry::registry().table();
    table.slots[slot].active = 0;
    p->processBlock (empty, midi);
    EXPECT_EQ (table.slots[slot].active, 1u);
    EXPECT_EQ (table.slots[slot].level, peak);
}

// The host's own bypass (JUCE's VST3 wrapper calls processBlockBypassed): the instance keeps its place on the
// console and keeps publishing its level.
TYPED_TEST_P (ProcessorContract, HostBypassedBlocksStillPublishTheirLevel)
{
    auto p = this->make();
    // The console is named after the processor type, so the member count below sees only this
    // instance.
    p->setConsoleId ("bypass " + juce::String (typeid (TypeParam).name()).substring (0, 4));
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // After four bypassed blocks of 256 samples the bypass mix is fully dry.
    for (int block = 0; block < 4; ++block)
    {
        fillSine (buffer, 0.5, 1000.0, 48000.0);
        p->processBlockBypassed (buffer, midi);
    }
    EXPECT_EQ (p->getHostBypass().getDryMix(), 1.0);
    // Because the output is dry, its peak is the input's 0.5.
    EXPECT_NEAR (p->getOutputPeak(), 0.5f, 0.01f);
    const auto s = ConsoleRegistry::snapshot (p->getMembership().getConsoleHash());
    // The instance counts once on its console, whatever its role.
    EXPECT_EQ (s.channels + s.groups + s.mains, 1u);
    EXPECT_EQ (s.maxLevel, p->getOutputPeak());
}

// The audio thread never allocates: every block size up to the prepared one, both precisions, mono and stereo,
// blocks in which a seed change starts a bank crossfade, and the host's bypass switching on and off.
TYPED_TEST_P (ProcessorContract, BlocksDoNotAllocate)
{
    constexpr int prepared = 512;
    for (int channels : { 2, 1 })
    {
        for (bool useDouble : { false, true })
        {
            SCOPED_TRACE (std::to_string (channels) + (useDouble ? " double" : " float"));
            auto p = this->make();
            if (channels == 1)
            {
                ASSERT_TRUE (setMonoLayout (*p));
            }
            p->setProcessingPrecision (useDouble ? juce::AudioProcessor::doublePrecision
                                                 : juce::AudioProcessor::singlePrecision);
            p->prepareToPlay (44100.0, prepared);

            // Both buffers exist, but each run feeds only the one that matches the chosen
            // precision.
            juce::AudioBuffer<float> floats (channels, prepared);
            juce::AudioBuffer<double> doubles (channels, prepared);
            juce::MidiBuffer midi;
            midi.ensureSize (64);

            for (int size : { 1, 2, 3, 31, 64, 127, 256, 511, 512 })
            {
                fillSine (floats, 1.5, 220.0, 44100.0);
                fillSine (doubles, 1.5, 220.0, 44100.0);
                juce::AudioBuffer<float> floatBlock (floats.getArrayOfWritePointers(), channels, 0, size);
                juce::AudioBuffer<double> doubleBlock (doubles.getArrayOfWritePointers(), channels, 0, size);
                // Of the listed sizes only 3 is divisible by three, so the seed changes once, just
                // before that block.
                if (size % 3 == 0)
                    p->setDnaSeed (p->getDnaSeed() + 1);

                // Odd sizes run bypassed and even ones normally. The order 1, 2, 3, 31, 64, 127,
                // 256, 511, 512 therefore switches the bypass at every step except from 3 to 31.
                const bool bypassed = size % 2 == 1; // every switch of the host's bypass starts a fade
                const ScopedAllocationCounter counter;
                if (useDouble)
                    bypassed ? p->processBlockBypassed (doubleBlock, midi) : p->processBlock (doubleBlock, midi);
                else
                    bypassed ? p->processBlockBypassed (floatBlock, midi) : p->processBlock (floatBlock, midi);
                ASSERT_EQ (counter.allocations(), 0u) << "block of " << size << " samples";
            }
            EXPECT_TRUE (std::isfinite (p->getOutputPeak()));
        }
    }
}

// Console membership: identical in both plug-ins apart from the highest logical number.

TYPED_TEST_P (ProcessorContract, NewInstanceSitsOnConsoleAAsNumberOneUnconnected)
{
    auto p = this->make();
    // A new instance sits on console "A" as number 1 with no handle; a handle only comes with
    // prepareToPlay.
    EXPECT_EQ (p->getConsoleId(), "A");
    EXPECT_EQ (p->getParameters().state.getProperty ("consoleId").toString(), "A");
    EXPECT_EQ (static_cast<int> (p->getParameters().state.getProperty ("logicalId")), 1);
    // This is the fixed hash of console "A"; the lower-case "a" reaches the same hash below.
    EXPECT_EQ (p->getMembership().getConsoleHash(), 0x44BD6AD473CD62A6ull);
    EXPECT_EQ (p->getMembership().getLogicalId(), 1u);
    EXPECT_TRUE (p->getMembership().getHandle().isNone());
    // Construction already attached this module to the process's shared table.
    EXPECT_TRUE (p->getMembership().snapshot().shared);
}

TYPED_TEST_P (ProcessorContract, ConsoleIdIsTrimmedCutToSixteenCharactersAndNeverEmpty)
{
    // The order is trim, then cut to sixteen, then trim again. For example, "  abcdefghijklmno
    // pqrs" is trimmed, cut to "abcdefghijklmno " and left with fifteen characters. A blank or
    // empty id becomes "A".
    const std::pair<const char*, const char*> table[] = {
        { "  Studio B  ", "Studio B" },
        { "     ", "A" },
        { "", "A" },
        { "abcdefghijklmnopqrst", "abcdefghijklmnop" },
        { "  abcdefghijklmno pqrs", "abcdefghijklmno" }, // the cut leaves a space last: trimmed again
        { "a", "a" },
    };
    auto p = this->make();
    // One instance is reused, so each call replaces the previous id.
    for (const auto& [typed, stored] : table)
    {
        p->setConsoleId (typed);
        EXPECT_EQ (p->getConsoleId(), stored) << "typed '" << typed << "'";
    }

    // Sixteen characters, not bytes: each of these letters takes two bytes in UTF-8.
    const auto umlauts =
        juce::String::fromUTF8 ("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3"
                                "\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6");
    p->setConsoleId (umlauts);
    // length() counts characters, so the two-byte letters still give 16.
    EXPECT_EQ (p->getConsoleId().length(), 16);

    p->setConsoleId ("a");
    EXPECT_EQ (p->getMembership().getConsoleHash(), 0x44BD6AD473CD62A6ull); // the same console as "A"
}

// What is kept must come back unchanged from the editor's next commit and from the next project load: the same
// id and so the same console, whatever was typed.
TYPED_TEST_P (ProcessorContract, AKeptConsoleIdSurvivesBeingCommittedAndRestoredAgain)
{
    // The ids cover cutting, inner spaces and tabs, a blank id, a single letter and non-ASCII
    // text.
    const char* typed[] = { "Strings section 2",
                            "  Strings section 2  ",
                            "abcdefghijklmno pqrs",
                            "a               b",
                            "Drums\t\t\t\t\t\t\t\t\t\t\t\tx",
                            "   ",
                            "x",
                            "Zw\xc3\xb6lf Stimmen im Chor" };
    for (const auto* text : typed)
    {
        SCOPED_TRACE (text);
        auto p = this->make();
        p->setConsoleId (juce::String::fromUTF8 (text));
        const auto kept = p->getConsoleId();
        const auto hash = p->getMembership().getConsoleHash();

        // Setting the kept id again must change neither the id nor the console hash.
        p->setConsoleId (kept); // the field shows what was kept; the next commit hands it back
        EXPECT_EQ (p->getConsoleId(), kept);
        EXPECT_EQ (p->getMembership().getConsoleHash(), hash);

        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        // There are two save and load rounds. Each restored instance saves again, so a
        // second-generation document must also restore the same id.
        for (int load = 0; load < 2; ++load)
        {
            auto restored = this->make();
            restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            EXPECT_EQ (restored->getConsoleId(), kept);
            EXPECT_EQ (restored->getMembership().getConsoleHash(), hash);
            // The block is emptied so that the next save holds only the restored instance's state.
            saved.reset();
            restored->getStateInformation (saved);
        }
    }
}

TYPED_TEST_P (ProcessorContract, LogicalIdIsClampedToTheRange)
{
    // highestLogicalId is the one membership value that differs between processor types.
    const auto highest = TypeParam::highestLogicalId;
    auto p = this->make();
    // 0 is raised to 1, and anything above the highest number, including the all-ones maximum, is
    // lowered to the highest.
    const std::pair<unsigned int, unsigned int> table[] = {
        { 0, 1 }, { 1, 1 }, { 7, 7 }, { highest, highest }, { highest + 1, highest }, { 0xFFFFFFFFu, highest }
    };
    for (const auto& [given, kept] : table)
    {
        p->setLogicalId (given);
        EXPECT_EQ (p->getMembership().getLogicalId(), kept);
        // The clamped number is also what the state tree keeps.
        EXPECT_EQ (static_cast<int> (p->getParameters().state.getProperty ("logicalId")), static_cast<int> (kept));
    }
}

TYPED_TEST_P (ProcessorContract, ConnectedFromPrepareUntilReleaseAndPublishesItsPeak)
{
    auto p = this->make();
    // The console is named after the processor type, so the count starts at zero for this instance
    // alone.
    p->setConsoleId ("membership " + juce::String (typeid (TypeParam).name()).substring (0, 4));
    const auto console = p->getMembership().getConsoleHash();
    const auto members = [&] {
        const auto s = ConsoleRegistry::snapshot (console);
        return s.channels + s.groups + s.mains;
    };
    // A constructed but unprepared instance is not yet a member.
    EXPECT_EQ (members(), 0u);

    p->prepareToPlay (48000.0, 256);
    const auto handle = p->getMembership().getHandle();
    ASSERT_FALSE (handle.isNone());
    EXPECT_EQ (members(), 1u);
    // Preparing again at a new rate keeps the same slot.
    p->prepareToPlay (96000.0, 256);
    EXPECT_EQ (p->getMembership().getHandle(), handle); // keeps its slot through re-preparation

    juce::AudioBuffer<float> buffer (2, 256);
    fillSine (buffer, 0.5, 1000.0, 96000.0);
    processInBlocks (*p, buffer, 256);
    // The registry's maximum level is exactly the peak this instance published.
    EXPECT_EQ (ConsoleRegistry::snapshot (console).maxLevel, p->getOutputPeak());
    EXPECT_GT (p->getOutputPeak(), 0.4f);

    // While the instance is connected, a new logical number is written straight into its slot.
    p->setLogicalId (9);
    EXPECT_EQ (ConsoleRegistry::registry().table().slots[handle.slot].logicalId, 9u);

    // Release disconnects the instance; audio processed afterwards passes through and publishes
    // nothing.
    p->releaseResources();
    EXPECT_TRUE (p->getMembership().getHandle().isNone());
    EXPECT_EQ (members(), 0u);
    processInBlocks (*p, buffer, 256); // passes through, publishes nothing
    EXPECT_EQ (members(), 0u);

    p->prepareToPlay (48000.0, 256);
    EXPECT_EQ (members(), 1u);
    // Destroying a prepared instance also removes it from the console.
    p.reset();
    EXPECT_EQ (members(), 0u);
}

// The list must name every TYPED_TEST_P defined above.
REGISTER_TYPED_TEST_SUITE_P (ProcessorContract, NewInstanceSitsOnConsoleAAsNumberOneUnconnected,
                             ConsoleIdIsTrimmedCutToSixteenCharactersAndNeverEmpty,
                             AKeptConsoleIdSurvivesBeingCommittedAndRestoredAgain, LogicalIdIsClampedToTheRange,
                             HostBypassedBlocksStillPublishTheirLevel,
                             ConnectedFromPrepareUntilReleaseAndPublishesItsPeak, HostFacingBasics,
                             OversamplingFactorAndLatencyFollowTheHostRate, ReleaseDropsOversamplingAndLatency,
                             NonsenseHostRateOrBlockSizeIsMadeHarmless, AcceptsOneOrTwoChannelsInAndNoMoreOut,
                             ANarrowerOutputIsAnsweredButNotSwitchedTo, FloatAndDoubleAgreeToFloatPrecision,
                             UnpreparedOrReleasedPassesAudioThroughUntouched, PeakCoversStereoChannelsAndResetClearsIt,
                             MonoReadsChannelZeroAndClearsExtraOutputs, BlockLongerThanPreparedIsProcessedInSlices,
                             EmptyBlockChangesNothing, BlocksDoNotAllocate);

} // namespace zemdo::velkor::testing
