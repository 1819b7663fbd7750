// SPDX-License-Identifier: GPL-3.0-or-later
// The channel processor constructed in this process: what only the channel has (identity, parameters and their
// mapping, seeds), plus the contract every processor keeps.

#include "plugin/ChannelProcessor.h"
#include "plugin/CommonParameters.h"
#include "tests/plugin/ProcessorContractTests.h"
#include "tests/plugin/SavedDocumentsTests.h"
#include "tests/plugin/StateContractTests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace zemdo::velkor
{

namespace testing
{
    // Supplies the shared StateContract suite with the channel's two root tags: the tag its own
    // saved documents carry and "VelkorBusState", the root of the other processor's documents.
    template <>
    struct StateTraits<ChannelProcessor>
    {
        // Must match the state tree type that NameAndStateType checks below.
        static constexpr const char* rootTag = "VelkorChannelState";
        static constexpr const char* otherRootTag = "VelkorBusState";
    };

    // Runs every test listed in REGISTER_TYPED_TEST_SUITE_P in ProcessorContractTests.h, and the
    // StateContract tests, with ChannelProcessor as TypeParam under the prefix Channel.
    INSTANTIATE_TYPED_TEST_SUITE_P (Channel, ProcessorContract, ChannelProcessor);
    INSTANTIATE_TYPED_TEST_SUITE_P (Channel, StateContract, ChannelProcessor);
} // namespace testing

namespace
{

    using testing::makeProcessor;

    TEST (ChannelState, SavedDocumentsOfEveryReleaseRestoreExactly)
    {
        testing::expectSavedDocumentsRestore<ChannelProcessor>();
    }

    TEST (ChannelProcessor, NameAndStateType)
    {
        auto p = makeProcessor<ChannelProcessor>();
        EXPECT_EQ (p->getName(), "Velkor Channel");
        EXPECT_EQ (p->getParameters().state.getType().toString(), "VelkorChannelState");
    }

    TEST (ChannelParameters, MatchTheirTable)
    {
        auto p = makeProcessor<ChannelProcessor>();
        // The referenceLevel row spans 0 to 2 in whole steps, giving three positions for the three
        // choices checked below, and defaults to 1, the middle choice.
        testing::expectParameterTable (*p,
                                       { { "drive", "Drive", -12.0f, 12.0f, 0.01f, 0.0f, "dB" },
                                         { "referenceLevel", "Operating Level", 0.0f, 2.0f, 1.0f, 1.0f, "" },
                                         { "dnaAmount", "Channel DNA", 0.0f, 100.0f, 0.1f, 35.0f, "%" } });
        // The cast shows referenceLevel is a real choice parameter and not a float with whole
        // steps; ASSERT_NE ends the test before a null pointer is read.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p->getParameters().getParameter ("referenceLevel"));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, juce::StringArray ({ "-20 dBFS", "-18 dBFS", "-16 dBFS" }));
    }

    TEST (ChannelParameters, MapIntoTheEngineRecord)
    {
        auto p = makeProcessor<ChannelProcessor>();
        // These are plain values in the parameter's own units, not normalised ones: 6.5 must reach
        // the record as exactly 6.5 dB, and index 2 must reach it as -16 dB.
        testing::setPlainValue (p->getParameters(), "drive", 6.5f);
        testing::setPlainValue (p->getParameters(), "referenceLevel", 2.0f);

        const auto e = p->currentEngineParameters();
        EXPECT_EQ (e.driveDb, 6.5);
        EXPECT_EQ (e.referenceLevelDb, -16.0);
        // dnaAmount keeps its default of 35 %, which arrives as the fraction 0.35. The channel's
        // table has no trim parameter, and the record holds 0 dB trim.
        EXPECT_EQ (e.dnaAmount, 0.35);
        EXPECT_EQ (e.outputTrimDb, 0.0);
        EXPECT_EQ (e.dnaSeed, p->getDnaSeed());
        EXPECT_EQ (e.busRole, BusRole::main);
    }

    TEST (ChannelParameters, ReferenceLevelChoiceTruncatesAndClamps)
    {
        // The raw value is cut toward zero and then clamped to 0..2. For example, 0.99 gives index
        // 0 (-20 dB), 1.99 gives 1 (-18 dB), 7.5 gives 2 (-16 dB) and -3 gives 0. NaN gives -18
        // dB, the same as the default index 1, and infinity clamps to the top entry.
        const std::pair<float, double> table[] = { { -3.0f, -20.0 },
                                                   { 0.0f, -20.0 },
                                                   { 0.99f, -20.0 },
                                                   { 1.0f, -18.0 },
                                                   { 1.99f, -18.0 },
                                                   { 2.0f, -16.0 },
                                                   { 7.5f, -16.0 },
                                                   { std::numeric_limits<float>::quiet_NaN(), -18.0 },
                                                   { std::numeric_limits<float>::infinity(), -16.0 } };
        for (const auto& [raw, dB] : table)
            EXPECT_EQ (referenceLevelDbForChoice (raw), dB) << "raw " << raw;
    }

    // The reported latency is the real delay: quiet noise below 1 kHz (where the oversampling filters' delay is
    // flat and the driver linear and nearly phase-true) correlates best with the output at exactly that lag.
    TEST (ChannelProcessing, ReportedLatencyIsTheRealDelay)
    {
        // These rates lie on both sides of the 88.2 kHz and 176.4 kHz boundaries, so factors 4, 2
        // and 1 are all covered, each with its own filter delay.
        for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        {
            SCOPED_TRACE (rate);
            auto p = makeProcessor<ChannelProcessor>();
            p->prepareToPlay (rate, 256);
            const int latency = p->getLatencySamples();

            juce::AudioBuffer<double> input (2, 8192);
            juce::Random random (17);
            // This is a one-pole low-pass coefficient for a 1 kHz corner: exp(-2π·1000/rate),
            // about 0.877 at 48 kHz.
            const double smoothing = std::exp (-2.0 * juce::MathConstants<double>::pi * 1000.0 / rate);
            for (int ch = 0; ch < 2; ++ch)
            {
                // There are four one-pole stages in series. Each stage moves its state toward x by
                // (1 - smoothing), and its result becomes the input of the next stage, which
                // steepens the roll-off above 1 kHz.
                double state[4] {};
                for (int i = 0; i < 8192; ++i)
                {
                    // An amplitude of ±0.01 keeps the driver near its linear range. The fixed seed
                    // 17 makes the noise the same on every run.
                    double x = 0.01 * (random.nextDouble() * 2.0 - 1.0);
                    for (auto& s : state)
                        x = s = x + smoothing * (s - x);
                    input.setSample (ch, i, x);
                }
            }
            // The output starts as a copy of the input and is processed in place.
            juce::AudioBuffer<double> output (input);
            p->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
            testing::processInBlocks (*p, output, 256);

            int bestLag = -1;
            double best = 0.0;
            // Lags 0 to 63 are searched on channel 0 only. Starting the sum at sample 1024 skips
            // the filters' start-up, and i - lag never goes below 961, so no read falls before the
            // buffer.
            for (int lag = 0; lag < 64; ++lag)
            {
                double sum = 0.0;
                for (int i = 1024; i < 8192; ++i)
                    sum += output.getSample (0, i) * input.getSample (0, i - lag);
                // The strict comparison keeps the earliest lag when sums are equal. If no sum is
                // positive, bestLag stays -1 and cannot match any latency.
                if (sum > best)
                {
                    best = sum;
                    bestLag = lag;
                }
            }
            EXPECT_EQ (bestLag, latency);
        }
    }

    TEST (ChannelProcessing, SeedChangeReachesTheEngineAsACrossfade)
    {
        auto p = makeProcessor<ChannelProcessor>();
        // Eight host samples at factor 4 make the 32 oversampled samples counted in the check
        // below, so a single block ends well inside the transition.
        p->prepareToPlay (48000.0, 8);
        juce::AudioBuffer<float> block (2, 8);
        block.clear();
        juce::MidiBuffer midi;
        // Any changed seed starts a transition. The block is silent, so only the engine's state is
        // checked, not the audio.
        p->setDnaSeed (p->getDnaSeed() + 99);
        p->processBlock (block, midi);
        EXPECT_TRUE (p->getEngine().isBankTransitionActive()); // 32 of 960 oversampled samples into it
    }

    TEST (ChannelSeeds, FreshSeedsFollowTheCounter)
    {
        // This is read before the two instances are created. The exact seeds expected below hold
        // only if these are the process's first channel processors, because each fresh instance
        // advances the shared counter.
        const bool firstInProcess = testing::processorsCreated<ChannelProcessor>() == 0;
        auto first = makeProcessor<ChannelProcessor>();
        auto second = makeProcessor<ChannelProcessor>();

        if (firstInProcess)
        {
            EXPECT_EQ (first->getDnaSeed(), seedHashChannel (0x00570001u));
            EXPECT_EQ (second->getDnaSeed(), seedHashChannel (0x00570001u + 0x9E3779B9u));
        }
        // This holds whatever other tests have already run.
        EXPECT_NE (first->getDnaSeed(), second->getDnaSeed());

        // The local counter checks drawSeed on its own. Each call returns the hash of the current
        // value and then adds the step, so two calls advance the counter by twice the step.
        std::atomic<std::uint32_t> counter { 0x00570001u };
        EXPECT_EQ (drawSeed (counter, seedHashChannel), seedHashChannel (0x00570001u));
        EXPECT_EQ (drawSeed (counter, seedHashChannel), seedHashChannel (0x00570001u + 0x9E3779B9u));
        EXPECT_EQ (counter.load(), 0x00570001u + 2u * 0x9E3779B9u);

        // A counter that has wrapped to zero draws the seed 1.
        std::atomic<std::uint32_t> wrapped { 0 };
        EXPECT_EQ (drawSeed (wrapped, seedHashChannel), 1u);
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
        // The inputs cover 1, the counter start and step used above, and the all-ones maximum,
        // which exercises the top bits.
        for (std::uint32_t x : { 1u, 0x00570001u, 0x9E3779B9u, 0xFFFFFFFFu })
            EXPECT_EQ (seedHashChannel (x), reference (x));
    }

    // Each row gives the numbers already held by other instances on the console, this instance's
    // number before assignment, and the number it must end with.
    struct AutoAssignCase
    {
        std::vector<unsigned int> others;
        unsigned int own;
        unsigned int expected;
    };

    TEST (ChannelMembership, AutoAssignTakesTheLowestFreeNumber)
    {
        // Rows: on an empty console the instance gets 1 although it held 5; with 1, 2 and 3 taken
        // it gets 4; with 1 and 3 taken it keeps its own 2, so its own number does not count as
        // taken.
        const AutoAssignCase table[] = { { {}, 5, 1 }, { { 1, 2, 3 }, 7, 4 }, { { 1, 3 }, 2, 2 } };
        for (const auto& c : table)
        {
            // The vector keeps every other instance alive for the whole row. prepareToPlay is what
            // connects each one to the console.
            std::vector<std::unique_ptr<ChannelProcessor>> others;
            for (auto number : c.others)
            {
                others.push_back (makeProcessor<ChannelProcessor>());
                // All instances sit on console "auto", apart from the default console "A".
                others.back()->setConsoleId ("auto");
                others.back()->setLogicalId (number);
                others.back()->prepareToPlay (48000.0, 64);
            }
            auto self = makeProcessor<ChannelProcessor>();
            self->setConsoleId ("auto");
            self->setLogicalId (c.own);
            self->prepareToPlay (48000.0, 64);

            // The result must show up in three places: the return value, the membership and the
            // saved logicalId property.
            EXPECT_EQ (self->autoAssignLogicalId(), c.expected);
            EXPECT_EQ (self->getMembership().getLogicalId(), c.expected);
            EXPECT_EQ (static_cast<int> (self->getParameters().state.getProperty ("logicalId")),
                       static_cast<int> (c.expected));
        }
    }

    TEST (AllocationCounter, SeesEveryCallToTheHeap)
    {
        // Guards the guard: the replaced operator new and delete, and malloc and free, really count. Through
        // volatile pointers, so the compiler cannot drop a pair it sees is unused.
        void* (*volatile allocate) (std::size_t) = std::malloc;
        void (*volatile release) (void*) = std::free;
        const testing::ScopedAllocationCounter counter;
        // One new and one delete already count as two, so the counter counts frees as well as
        // allocations.
        void* memory = ::operator new (16);
        ::operator delete (memory);
        EXPECT_EQ (counter.allocations(), 2u);
        release (allocate (16));
        // malloc and free add two more only where the counter hooks the C allocator; otherwise the
        // count stays at 2.
        EXPECT_EQ (counter.allocations(), testing::ScopedAllocationCounter::countsCAllocator ? 4u : 2u);
    }

} // namespace
} // namespace zemdo::velkor
