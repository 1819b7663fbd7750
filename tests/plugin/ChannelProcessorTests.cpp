// The channel processor constructed in this process: identity, parameters, oversampling, layouts, seeds.

#include "plugin/ChannelProcessor.h"
#include "plugin/ParameterMapping.h"
#include "tests/plugin/ChannelProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace zemdo::velkor
{
namespace
{

using testing::fillSine;
using testing::makeChannelProcessor;
using testing::processInBlocks;

TEST (ChannelProcessor, Identity)
{
    auto p = makeChannelProcessor();
    EXPECT_EQ (p->getName(), "Velkor Channel");
    EXPECT_TRUE (p->supportsDoublePrecisionProcessing());
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getProgramName (0), "Default");
    EXPECT_EQ (p->getProgramName (1), "");
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p->getParameters().state.getType().toString(), "VelkorChannelState");
}

struct ParameterCase
{
    const char* id;
    const char* name;
    float minimum, maximum, interval, defaultValue;
    const char* label;
};

class ChannelParameters : public ::testing::TestWithParam<ParameterCase> {};

TEST_P (ChannelParameters, MatchTheirTable)
{
    const auto& c = GetParam();
    auto p = makeChannelProcessor();
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p->getParameters().getParameter (c.id));
    ASSERT_NE (parameter, nullptr);
    EXPECT_EQ (parameter->getName (64), c.name);
    EXPECT_EQ (parameter->getParameterID(), c.id);
    EXPECT_EQ (parameter->getVersionHint(), 1);
    EXPECT_EQ (parameter->getLabel(), c.label);
    const auto& range = parameter->getNormalisableRange();
    EXPECT_EQ (range.start, c.minimum);
    EXPECT_EQ (range.end, c.maximum);
    EXPECT_EQ (range.interval, c.interval);
    EXPECT_EQ (range.skew, 1.0f);
    EXPECT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), c.defaultValue);
}

INSTANTIATE_TEST_SUITE_P (Table, ChannelParameters,
                          ::testing::Values (ParameterCase { "drive", "Drive", -12.0f, 12.0f, 0.01f, 0.0f, "dB" },
                                             ParameterCase { "referenceLevel", "Operating Level", 0.0f, 2.0f, 1.0f, 1.0f, "" },
                                             ParameterCase { "dnaAmount", "Channel DNA", 0.0f, 100.0f, 0.1f, 35.0f, "%" }));

TEST (ChannelParameters, OrderAndChoices)
{
    auto p = makeChannelProcessor();
    const auto& all = p->getParameters().processor.getParameters();
    ASSERT_EQ (all.size(), 3);
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (all[0])->getParameterID(), "drive");
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (all[1])->getParameterID(), "referenceLevel");
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (all[2])->getParameterID(), "dnaAmount");
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (all[1]);
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->choices, juce::StringArray ({ "-20 dBFS", "-18 dBFS", "-16 dBFS" }));
}

TEST (ChannelParameters, MapIntoTheEngineRecord)
{
    auto p = makeChannelProcessor();
    auto& state = p->getParameters();
    state.getParameter ("drive")->setValueNotifyingHost (state.getParameter ("drive")->convertTo0to1 (6.5f));
    state.getParameter ("referenceLevel")->setValueNotifyingHost (1.0f);

    const auto e = p->currentEngineParameters();
    EXPECT_EQ (e.driveDb, 6.5);
    EXPECT_EQ (e.referenceLevelDb, -16.0);
    EXPECT_EQ (e.dnaAmount, 0.35);
    EXPECT_EQ (e.outputTrimDb, 0.0);
    EXPECT_EQ (e.dnaSeed, p->getDnaSeed());
    EXPECT_EQ (e.busRole, BusRole::main);
}

TEST (ChannelParameters, ReferenceLevelChoiceTruncatesAndClamps)
{
    const std::pair<float, double> table[] = { { -3.0f, -20.0 }, { 0.0f, -20.0 }, { 0.99f, -20.0 }, { 1.0f, -18.0 },
                                               { 1.99f, -18.0 }, { 2.0f, -16.0 }, { 7.5f, -16.0 },
                                               { std::numeric_limits<float>::quiet_NaN(), -18.0 },
                                               { std::numeric_limits<float>::infinity(), -16.0 } };
    for (const auto& [raw, dB] : table)
        EXPECT_EQ (referenceLevelDbForChoice (raw), dB) << "raw " << raw;
}

struct RateCase
{
    double hostRate;
    std::size_t factor;
};

class ChannelOversampling : public ::testing::TestWithParam<RateCase> {};

// The reported latency must be the real delay: a low, quiet tone comes out as the input shifted by it.
TEST_P (ChannelOversampling, FactorAndLatencyFollowTheHostRate)
{
    const auto& c = GetParam();
    auto p = makeChannelProcessor();
    p->prepareToPlay (c.hostRate, 256);
    EXPECT_EQ (p->getOversamplingFactor(), c.factor);
    EXPECT_EQ (p->getOversampledRate(), c.hostRate * static_cast<double> (c.factor));
    EXPECT_EQ (p->getEngine().getSampleRate(), c.hostRate * static_cast<double> (c.factor));

    const int latency = p->getLatencySamples();
    if (c.factor == 1)
        EXPECT_EQ (latency, 0);
    else
        EXPECT_GT (latency, 0);

    // Quiet noise below 1 kHz, where the oversampling filters' delay is flat and the stage linear; the lag of
    // best correlation between input and output is the delay the host has to compensate.
    juce::AudioBuffer<double> input (2, 8192);
    juce::Random random (17);
    const double smoothing = std::exp (-2.0 * juce::MathConstants<double>::pi * 1000.0 / c.hostRate);
    for (int ch = 0; ch < 2; ++ch)
    {
        double state[4] {};
        for (int i = 0; i < 8192; ++i)
        {
            double x = 0.01 * (random.nextDouble() * 2.0 - 1.0);
            for (auto& s : state)
                x = s = x + smoothing * (s - x);
            input.setSample (ch, i, x);
        }
    }
    juce::AudioBuffer<double> output (input);
    p->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    processInBlocks (*p, output, 256);

    int bestLag = -1;
    double best = 0.0;
    for (int lag = 0; lag < 64; ++lag)
    {
        double sum = 0.0;
        for (int i = 1024; i < 8192; ++i)
            sum += output.getSample (0, i) * input.getSample (0, i - lag);
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_EQ (bestLag, latency);
}

INSTANTIATE_TEST_SUITE_P (HostRates, ChannelOversampling,
                          ::testing::Values (RateCase { 44100.0, 4 }, RateCase { 48000.0, 4 }, RateCase { 88200.0, 2 },
                                             RateCase { 96000.0, 2 }, RateCase { 176400.0, 1 }, RateCase { 192000.0, 1 }));

TEST (ChannelOversamplingEdges, ReleaseDropsOversamplingAndLatency)
{
    auto p = makeChannelProcessor();
    p->prepareToPlay (48000.0, 128);
    p->releaseResources();
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_EQ (p->getOversamplingFactor(), 1u);
    EXPECT_EQ (p->getOversampledRate(), 48000.0);
}

TEST (ChannelOversamplingEdges, NonsenseHostRateIsTreatedAsFortyEightKilohertz)
{
    for (double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        auto p = makeChannelProcessor();
        p->prepareToPlay (rate, 0);
        EXPECT_EQ (p->getOversampledRate(), 192000.0);
        juce::AudioBuffer<float> buffer (2, 64);
        fillSine (buffer, 0.5, 1000.0, 48000.0);
        processInBlocks (*p, buffer, 64);
        EXPECT_TRUE (std::isfinite (buffer.getMagnitude (0, 64)));
    }
}

TEST (ChannelLayouts, MonoAndStereoInEqualOutOnly)
{
    auto p = makeChannelProcessor();
    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (p->isBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p->isBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (p->isBusesLayoutSupported (layout (Set::disabled(), Set::disabled())));
}

TEST (ChannelProcessing, FloatAndDoubleAgreeToFloatPrecision)
{
    auto f = makeChannelProcessor();
    auto d = makeChannelProcessor();
    d->setDnaSeed (f->getDnaSeed());
    f->prepareToPlay (48000.0, 512);
    d->prepareToPlay (48000.0, 512);
    d->setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    juce::AudioBuffer<float> floats (2, 4096);
    fillSine (floats, 0.9, 440.0, 48000.0);
    juce::AudioBuffer<double> doubles (2, 4096);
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

TEST (ChannelProcessing, UnpreparedPassesAudioThroughUntouched)
{
    auto p = makeChannelProcessor();
    juce::AudioBuffer<float> buffer (2, 256);
    fillSine (buffer, 0.5, 1000.0, 48000.0);
    const juce::AudioBuffer<float> before (buffer);
    processInBlocks (*p, buffer, 256);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (c), before.getReadPointer (c), 256 * sizeof (float)));
    EXPECT_EQ (p->getOutputPeak(), 0.0f);

    p->prepareToPlay (48000.0, 256);
    p->releaseResources();
    processInBlocks (*p, buffer, 256);
    EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (0), before.getReadPointer (0), 256 * sizeof (float)));
}

TEST (ChannelProcessing, PeakCoversStereoChannelsAndResetClearsIt)
{
    auto p = makeChannelProcessor();
    p->prepareToPlay (96000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    fillSine (buffer, 0.0, 1.0, 1.0);
    for (int i = 0; i < 512; ++i)
        buffer.setSample (1, i, 0.4f * std::sin (static_cast<float> (i) * 0.05f));
    processInBlocks (*p, buffer, 512);
    EXPECT_NEAR (p->getOutputPeak(), buffer.getMagnitude (1, 0, 512), 1e-7);
    EXPECT_GT (p->getOutputPeak(), 0.3f);

    p->reset();
    EXPECT_EQ (p->getOutputPeak(), 0.0f);
}

TEST (ChannelProcessing, MonoPeakReadsOnlyChannelZero)
{
    auto p = makeChannelProcessor();
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p->setBusesLayout (mono));
    p->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (1, 256);
    fillSine (buffer, 0.25, 500.0, 48000.0);
    processInBlocks (*p, buffer, 256);
    EXPECT_NEAR (p->getOutputPeak(), buffer.getMagnitude (0, 0, 256), 1e-7);
}

TEST (ChannelProcessing, ExtraOutputChannelsAreCleared)
{
    auto p = makeChannelProcessor();
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p->setBusesLayout (mono));
    p->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    fillSine (buffer, 0.5, 1000.0, 48000.0);
    processInBlocks (*p, buffer, 64);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);
}

// A host that sends more samples than it announced must not overrun the oversampler: the block is worked
// through in slices of the prepared size, with the same result as if the host had sent those slices.
TEST (ChannelProcessing, BlockLongerThanPreparedIsProcessedInSlices)
{
    auto oversized = makeChannelProcessor();
    auto sliced = makeChannelProcessor();
    sliced->setDnaSeed (oversized->getDnaSeed());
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
    EXPECT_EQ (oversized->getOutputPeak(), a.getMagnitude (0, 1000));
}

TEST (ChannelProcessing, EmptyBlockChangesNothing)
{
    auto p = makeChannelProcessor();
    p->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    fillSine (buffer, 0.5, 1000.0, 48000.0);
    processInBlocks (*p, buffer, 64);
    const float peak = p->getOutputPeak();

    p->setDnaSeed (p->getDnaSeed() + 1);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p->processBlock (empty, midi);
    EXPECT_EQ (p->getOutputPeak(), peak);
    EXPECT_FALSE (p->getEngine().isBankTransitionActive());
}

TEST (ChannelSeeds, FreshSeedsFollowTheCounter)
{
    const bool firstInProcess = testing::channelProcessorsCreated() == 0;
    auto first = makeChannelProcessor();
    auto second = makeChannelProcessor();

    if (firstInProcess)
    {
        EXPECT_EQ (first->getDnaSeed(), seedHashChannel (0x00570001u));
        EXPECT_EQ (second->getDnaSeed(), seedHashChannel (0x00570001u + 0x9E3779B9u));
    }
    EXPECT_NE (first->getDnaSeed(), second->getDnaSeed());

    std::atomic<std::uint32_t> counter { 0x00570001u };
    EXPECT_EQ (drawChannelSeed (counter), seedHashChannel (0x00570001u));
    EXPECT_EQ (drawChannelSeed (counter), seedHashChannel (0x00570001u + 0x9E3779B9u));
    EXPECT_EQ (counter.load(), 0x00570001u + 2u * 0x9E3779B9u);

    std::atomic<std::uint32_t> wrapped { 0 };
    EXPECT_EQ (drawChannelSeed (wrapped), 1u);
}

TEST (ChannelSeeds, HashMatchesReferenceValues)
{
    // x ^= x >> 16; x *= 0x7FEB352D; x ^= x >> 15; x *= 0x846CA68B; x ^= x >> 16 (all mod 2^32)
    const auto reference = [] (std::uint64_t x) {
        x ^= x >> 16;
        x = (x * 0x7FEB352Du) & 0xFFFFFFFFu;
        x ^= x >> 15;
        x = (x * 0x846CA68Bu) & 0xFFFFFFFFu;
        x ^= x >> 16;
        return static_cast<std::uint32_t> (x);
    };
    for (std::uint32_t x : { 1u, 0x00570001u, 0x9E3779B9u, 0xFFFFFFFFu })
        EXPECT_EQ (seedHashChannel (x), reference (x));
    EXPECT_EQ (seedHashChannel (0), 0u);
}

} // namespace
} // namespace zemdo::velkor
