// SPDX-License-Identifier: GPL-3.0-or-later
// Each bundle's editor under the project's own VST3 host, on the test display: opened in the host's window,
// scrolled over as a user would, closed, with activations before, during and after. Where the host offers its
// run loop through the editor's frame (every Linux host must), the editor runs on the host's thread and its edits
// come as performEdit there; with none (elsewhere the host's thread runs the system's messages itself), the edits
// reach the host through the process calls. Either way, nothing may come from any other thread, and no edit may
// be lost.

#include "tests/vst3host/HostThreadTestSupport.h"

#include <thread>

namespace zemdo::velkor::vst3host
{
namespace
{

    using namespace std::chrono_literals;

    using HostThreadEditor = BundleAndOffer;

    TEST_P (HostThreadEditor, EditsReachTheHostAndEveryCallComesOnItsThread)
    {
        auto* factory = factoryOf (bundle());
        ASSERT_NE (factory, nullptr);
        Host host (offer());
        {
            Instance instance (host, *factory, bundle().name);
            ASSERT_TRUE (instance.isValid());
            ASSERT_TRUE (instance.setupProcessing (48000.0, 256));
            ASSERT_TRUE (instance.setActive (true));

            HostWindow window (400, 300);
            auto* view = instance.openEditor (window);
            ASSERT_NE (view, nullptr);
            host.loop().pump (500ms);
            Steinberg::ViewRect size {};
            ASSERT_EQ (view->getSize (&size), Steinberg::kResultOk);

            // Activation cycles with the editor open are announced within the call, as without one.
            for (const bool active : { false, true })
                setActiveAnnouncing (host, instance, active);

            ASSERT_TRUE (window.scrollAllOver (size.getWidth(), size.getHeight()));
            const bool edited = host.loop().pumpUntil (
                [&] {
                    if (host.log().count ("performEdit") > 0)
                        return true;
                    std::thread ([&] { instance.flushParameters(); }).join();
                    return ! instance.sentParameters().empty();
                },
                10s);
            EXPECT_TRUE (edited) << "no edit reached the host";
            host.loop().pump (100ms);
            EXPECT_EQ (host.log().count ("beginEdit"), host.log().count ("endEdit"));

            // The editor resized by its corner: the host is asked to resize its window, on its thread, at once or
            // (where the plug-in's thread runs the editor) by the host's next call.
            const auto resizes = host.log().count ("resizeView");
            ASSERT_TRUE (window.dragPluginCorner (size.getWidth(), size.getHeight(), 60, 40));
            const bool resized = host.loop().pumpUntil (
                [&] {
                    if (host.log().count ("resizeView") > resizes)
                        return true;
                    instance.saveState(); // a call of the host's, which brings what waits for its thread
                    return false;
                },
                10s);
            EXPECT_TRUE (resized) << "the host was not asked to resize its window";

            instance.closeEditor();
            host.loop().pump (200ms);
            for (const bool active : { false, true, false })
                setActiveAnnouncing (host, instance, active);
        }
        expectEveryCallOnTheHostThread (host);
    }

    INSTANTIATE_TEST_SUITE_P (Bundles, HostThreadEditor,
                              ::testing::Combine (::testing::Values (channelBundle, busBundle),
                                                  ::testing::ValuesIn (runLoopOffers())),
                              bundleAndOfferName);

} // namespace
} // namespace zemdo::velkor::vst3host
