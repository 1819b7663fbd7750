// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 bundles run by lilv, the host library jalv and Qtractor are built on, as those hosts run them: a
// host that shows generic controls asks for every property with patch:Get and shows whatever comes back, so
// an instance must answer with every parameter's current value, untouched ones included.

#include "tests/lv2host/Lv2Host.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using zemdo::velkor::testing::Lv2Host;

struct PluginCase
{
    const char* name;
    const char* bundle;
    const char* uri;
    const char* drive; // a parameter the test moves
};

class PatchGet : public ::testing::TestWithParam<PluginCase>
{
};

TEST_P (PatchGet, IsAnsweredWithTheCurrentValueOfEveryParameter)
{
    const auto& c = GetParam();
    Lv2Host host (c.bundle, c.uri);
    ASSERT_TRUE (host.ready()) << c.bundle << " does not instantiate under lilv";
    const auto defaults = host.describedDefaults();
    ASSERT_GE (defaults.size(), 3u);

    host.run(); // whatever a fresh instance announces by itself
    EXPECT_TRUE (host.run().empty()) << "the plug-in sends values nobody asked for, so the answer proves nothing";

    host.sendGet();
    const auto answer = host.run();
    EXPECT_EQ (answer.size(), defaults.size());
    for (const auto& [parameter, value] : defaults)
    {
        ASSERT_EQ (answer.count (parameter), 1u) << parameter << " is missing from the answer";
        EXPECT_NEAR (answer.at (parameter), value, 1e-4) << parameter;
    }

    // Asked again after the host moved a parameter: the value now, not the default.
    const auto drive = std::string (c.uri) + ":" + c.drive;
    ASSERT_EQ (defaults.count (drive), 1u) << drive;
    host.sendSet (drive, 6.0f);
    host.run();
    host.sendGet();
    const auto second = host.run();
    ASSERT_EQ (second.count (drive), 1u);
    EXPECT_NEAR (second.at (drive), 6.0f, 1e-4);
    EXPECT_EQ (second.size(), defaults.size());
}

// A patch:Get comes as any of the three forms of an object (hosts written before LV2 1.8 send atom:Blank or
// atom:Resource); an object too short to hold a type is no request, whatever bytes follow it in the host's buffer.
TEST_P (PatchGet, IsRecognisedInEveryFormOfObjectAndNeverReadPastTheAtom)
{
    const auto& c = GetParam();
    Lv2Host host (c.bundle, c.uri);
    ASSERT_TRUE (host.ready()) << c.bundle << " does not instantiate under lilv";
    const auto parameters = host.describedDefaults().size();
    host.run();

    struct Case
    {
        const char* what;
        const char* type;
        std::uint32_t bodySize;
        bool answered;
    };
    const Case cases[] = {
        { "atom:Object", LV2_ATOM__Object, sizeof (LV2_Atom_Object_Body), true },
        { "atom:Blank", LV2_ATOM__Blank, sizeof (LV2_Atom_Object_Body), true },
        { "atom:Resource", LV2_ATOM__Resource, sizeof (LV2_Atom_Object_Body), true },
        { "an empty atom:Object", LV2_ATOM__Object, 0, false },
        { "an atom:Blank that ends before its type", LV2_ATOM__Blank, 4, false },
    };
    for (const auto& k : cases)
    {
        host.sendObject (k.type, k.bodySize);
        EXPECT_EQ (host.run().size(), k.answered ? parameters : 0u) << k.what;
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, PatchGet,
                          ::testing::Values (PluginCase { "Channel", VELKOR_CHANNEL_BUNDLE_LV2, VELKOR_CHANNEL_LV2_URI,
                                                          "drive" },
                                             PluginCase { "Bus", VELKOR_BUS_BUNDLE_LV2, VELKOR_BUS_LV2_URI, "drive" }),
                          [] (const auto& test) { return std::string (test.param.name); });

} // namespace
