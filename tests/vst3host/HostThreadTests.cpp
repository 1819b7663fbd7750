// SPDX-License-Identifier: GPL-3.0-or-later
// Both bundles under the project's own VST3 host, which records the thread of every call a plug-in makes into it.
// VST3 allows those calls only on the host's UI thread. A host that defers a call arriving from another thread
// may have deleted the instance by the time it gets to it: JUCE's hosting did, and crashed or hung. Through
// activation cycles, state round trips, an activation made on another thread and many lifetimes of both
// bundles while a core is busy, every call must come on the host's thread, and a latency change must be
// announced before the call that made it returns.

#include "tests/support/BusyCore.h"
#include "tests/vst3host/HostThreadTestSupport.h"

#include <atomic>
#include <thread>

namespace zemdo::velkor::vst3host
{
namespace
{

    using namespace std::chrono_literals;

    /** Without an editor only the host context's run loop makes a difference. */
    std::vector<RunLoopOffer> offersWithoutEditor()
    {
        std::vector<RunLoopOffer> offers;
        for (const auto offer : runLoopOffers())
            if (offer != RunLoopOffer::frameOnly)
                offers.push_back (offer);
        return offers;
    }

    /** Runs call on a thread of its own, as a host's worker or audio thread, and waits for it. */
    template <typename Call>
    auto onAnotherThread (Call&& call)
    {
        decltype (call()) result {};
        std::thread ([&] { result = call(); }).join();
        return result;
    }

    using HostThread = BundleAndOffer;

    TEST_P (HostThread, AnnouncesEachLatencyChangeWithinTheActivationAndCallsOnlyOnTheHostThread)
    {
        auto* factory = factoryOf (bundle());
        ASSERT_NE (factory, nullptr);
        Host host (offer());
        {
            Instance instance (host, *factory, bundle().name);
            ASSERT_TRUE (instance.isValid());

            // Oversampling has latency at these rates, and none while released.
            for (const double rate : { 48000.0, 96000.0, 44100.0 })
            {
                SCOPED_TRACE (rate);
                ASSERT_TRUE (instance.setupProcessing (rate, 512));
                setActiveAnnouncing (host, instance, true);
                EXPECT_GT (instance.latency(), 0u);

                EXPECT_TRUE (onAnotherThread ([&] { return instance.process (8); }));
                const auto state = instance.saveState();
                ASSERT_FALSE (state.empty());
                EXPECT_TRUE (instance.restoreState (state));

                setActiveAnnouncing (host, instance, false);
                EXPECT_EQ (instance.latency(), 0u);
            }
        }
        expectEveryCallOnTheHostThread (host);
    }

    TEST_P (HostThread, ActivationOnAnotherThreadIsAnnouncedOnTheHostThread)
    {
        auto* factory = factoryOf (bundle());
        ASSERT_NE (factory, nullptr);
        Host host (offer());
        {
            Instance instance (host, *factory, bundle().name);
            ASSERT_TRUE (instance.isValid());
            ASSERT_TRUE (instance.setupProcessing (48000.0, 256));

            for (const bool active : { true, false })
            {
                const auto heard = latencyAnnouncements (host);
                ASSERT_TRUE (onAnotherThread ([&] { return instance.setActive (active); }));
                if (offer() == RunLoopOffer::contextAndFrame)
                {
                    // The run loop the host offers brings it.
                    EXPECT_TRUE (host.loop().pumpUntil ([&] { return latencyAnnouncements (host) > heard; }, 10s));
                }
                else
                {
                    // Without one, the host's next call does: saving the state, here.
                    EXPECT_FALSE (instance.saveState().empty());
                    EXPECT_GT (latencyAnnouncements (host), heard);
                }
                EXPECT_EQ (latencyAnnouncements (host), heard + 1);
            }
        }
        expectEveryCallOnTheHostThread (host);
    }

    INSTANTIATE_TEST_SUITE_P (Bundles, HostThread,
                              ::testing::Combine (::testing::Values (channelBundle, busBundle),
                                                  ::testing::ValuesIn (offersWithoutEditor())),
                              bundleAndOfferName);

    // The user's session of many tracks, opened and closed again and again: both bundles in one process, each
    // instance made, activated and released three times with audio in between, saved and restored, and deleted,
    // a bus living across each channel's life; meanwhile another thread keeps a core busy, so that the
    // plug-in's threads and the host's interleave as on a loaded machine.
    TEST (HostThreadStress, BothBundlesThroughManyLifetimesWhileACoreIsBusy)
    {
        auto* channel = factoryOf (channelBundle);
        auto* bus = factoryOf (busBundle);
        ASSERT_NE (channel, nullptr);
        ASSERT_NE (bus, nullptr);
        Host host (runLoopOffers().front());

        const testing::BusyCore busy;
        for (int round = 0; round < 12; ++round)
        {
            Instance busInstance (host, *bus, busBundle.name);
            ASSERT_TRUE (busInstance.isValid());
            ASSERT_TRUE (busInstance.setupProcessing (48000.0, 256));
            ASSERT_TRUE (busInstance.setActive (true));
            for (int track = 0; track < 2; ++track)
            {
                Instance channelInstance (host, *channel, channelBundle.name);
                ASSERT_TRUE (channelInstance.isValid());
                ASSERT_TRUE (channelInstance.setupProcessing (round % 2 == 0 ? 48000.0 : 96000.0, 256));
                for (int cycle = 0; cycle < 3; ++cycle)
                {
                    setActiveAnnouncing (host, channelInstance, true);
                    ASSERT_TRUE (onAnotherThread ([&] { return channelInstance.process (4); }));
                    setActiveAnnouncing (host, channelInstance, false);
                }
                for (int trip = 0; trip < 2; ++trip)
                {
                    ASSERT_TRUE (channelInstance.restoreState (channelInstance.saveState()));
                    ASSERT_TRUE (busInstance.restoreState (busInstance.saveState()));
                }
                ASSERT_TRUE (onAnotherThread ([&] { return busInstance.process (4); }));
                host.loop().pump (1ms);
            }
            ASSERT_TRUE (busInstance.setActive (false));
        }

        expectEveryCallOnTheHostThread (host);
    }

} // namespace
} // namespace zemdo::velkor::vst3host
