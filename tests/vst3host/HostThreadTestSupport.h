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

/** A latency announcement, as the host's handler counts them. */
inline std::size_t latencyAnnouncements (Host& host)
{
    return host.log().count ("restartComponent", Steinberg::Vst::kLatencyChanged);
}

} // namespace zemdo::velkor::vst3host
