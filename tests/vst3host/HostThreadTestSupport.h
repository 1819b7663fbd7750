#pragma once

#include "tests/vst3host/Vst3Host.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace zemdo::velkor::vst3host
{

struct Bundle
{
    const char* path;
    const char* name;
};

inline void PrintTo (const Bundle& bundle, std::ostream* out)
{
    *out << bundle.name;
}

inline const Bundle channelBundle { VELKOR_CHANNEL_BUNDLE, "Velkor Channel" };
inline const Bundle busBundle { VELKOR_BUS_BUNDLE, "Velkor Bus" };

/** Each bundle is loaded once and stays loaded until the tests end, as a host keeps the modules it uses; then it is
    left and unloaded. */
inline Steinberg::IPluginFactory* factoryOf (const Bundle& bundle)
{
    struct Loaded : ::testing::Environment
    {
        std::map<std::string, std::unique_ptr<PluginModule>> modules;
        void TearDown() override { modules.clear(); }
    };
    static auto* const loaded = static_cast<Loaded*> (::testing::AddGlobalTestEnvironment (new Loaded));
    auto& module = loaded->modules[bundle.path];
    if (module == nullptr)
    {
        std::string error;
        module = PluginModule::load (bundle.path, error);
        EXPECT_NE (module, nullptr) << error;
        if (module == nullptr)
            return nullptr;
    }
    return &module->factory();
}

/** The calls of a log, as a failure message shows them. */
inline std::string describe (const std::vector<HostCall>& calls)
{
    std::ostringstream text;
    text << calls.size() << " calls from other threads than the host's:";
    for (std::size_t i = 0; i < calls.size() && i < 10; ++i)
        text << "\n  " << calls[i].what << " (" << calls[i].value << ") on thread \"" << calls[i].thread << "\"";
    return text.str();
}

inline const char* offerName (RunLoopOffer offer)
{
    switch (offer)
    {
        case RunLoopOffer::contextAndFrame:
            return "RunLoopInContextAndFrame";
        case RunLoopOffer::frameOnly:
            return "RunLoopInFrameOnly";
        case RunLoopOffer::none:
            break;
    }
    return "NoRunLoop";
}

inline void PrintTo (RunLoopOffer offer, std::ostream* out)
{
    *out << offerName (offer);
}

/** A test over both bundles and the run loop offers a host may make. */
class BundleAndOffer : public ::testing::TestWithParam<std::tuple<Bundle, RunLoopOffer>>
{
protected:
    const Bundle& bundle() const { return std::get<0> (GetParam()); }
    RunLoopOffer offer() const { return std::get<1> (GetParam()); }
};

/** The name of one such test: "ChannelNoRunLoop", "BusRunLoopInFrameOnly", ... */
inline std::string bundleAndOfferName (const ::testing::TestParamInfo<std::tuple<Bundle, RunLoopOffer>>& test)
{
    return std::string (std::get<0> (test.param).name).substr (7) + offerName (std::get<1> (test.param));
}

/** A latency announcement, as the host's handler counts them. */
inline std::size_t latencyAnnouncements (Host& host)
{
    return host.log().count ("restartComponent", Steinberg::Vst::kLatencyChanged);
}

/** Activates or deactivates an instance on the host's thread: the latency changes, and must have been announced
    when the call returns. */
inline void setActiveAnnouncing (Host& host, Instance& instance, bool active)
{
    const auto heard = latencyAnnouncements (host);
    ASSERT_TRUE (instance.setActive (active));
    EXPECT_EQ (latencyAnnouncements (host), heard + 1) << "not announced before setActive returned";
}

/** Lets whatever the plug-in's own threads still had to send arrive, then expects that every call came on the
    host's thread. */
inline void expectEveryCallOnTheHostThread (Host& host)
{
    host.loop().pump (std::chrono::milliseconds (200));
    const auto foreign = host.log().fromOtherThreads();
    EXPECT_TRUE (foreign.empty()) << describe (foreign);
}

} // namespace zemdo::velkor::vst3host
