// SPDX-License-Identifier: GPL-3.0-or-later
// The bundles the Windows installer put in place, found where Windows hosts look for VST3 plug-ins and run as they
// run them. Run by tests/windows/check-installer.sh in the Wine prefix it installed into, not on its own.

#include "tools/console/BundleHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zemdo::velkor
{
namespace
{

    // Through the VST3 format's own search, as a host's plug-in scan finds them: %CommonProgramFiles%\VST3. On
    // Windows the search lists the binary inside the bundle (Contents\x86_64-win\<name>.vst3).
    juce::File installedBundle (const juce::String& name)
    {
        juce::VST3PluginFormat vst3;
        for (const auto& path : vst3.searchPathsForPlugins (vst3.getDefaultLocationsToSearch(), true, false))
            if (const juce::File binary (path);
                binary.getFileName() == name + ".vst3" && binary.getParentDirectory().getFileName() == "x86_64-win")
                return binary.getParentDirectory().getParentDirectory().getParentDirectory();
        return {};
    }

    TEST (InstalledBundles, FoundWhereWindowsHostsLookAndProcessAudio)
    {
        const auto commonFiles = juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory)
                                     .getChildFile ("Common Files")
                                     .getChildFile ("VST3");
        for (const juce::String name : { "Velkor Channel", "Velkor Bus" })
        {
            SCOPED_TRACE (name);
            const auto bundle = installedBundle (name);
            ASSERT_EQ (bundle.getFullPathName(), commonFiles.getChildFile (name + ".vst3").getFullPathName());

            BundleHost host;
            juce::PluginDescription description;
            juce::String error;
            ASSERT_TRUE (host.findPlugin (bundle, name, VELKOR_VENDOR, description, error)) << error;
            EXPECT_EQ (description.version, VELKOR_VERSION);

            auto instance = host.createInstance (description, 48000.0, 480, error);
            ASSERT_NE (instance, nullptr) << error;
            ASSERT_TRUE (setMainLayout (*instance, juce::AudioChannelSet::stereo()));
            prepareHosted (*instance, 48000.0, 480);

            juce::AudioBuffer<float> buffer (2, 480);
            juce::MidiBuffer midi;
            float peak = 0.0f;
            for (int block = 0; block < 20; ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 480; ++i)
                        buffer.setSample (c, i, 0.25f * std::sin (0.05f * static_cast<float> (block * 480 + i)));
                instance->processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                {
                    ASSERT_TRUE (std::isfinite (buffer.getMagnitude (c, 0, 480)));
                    peak = std::max (peak, buffer.getMagnitude (c, 0, 480));
                }
            }
            instance->releaseResources();
            // The tone comes through at about its level once the latency has passed.
            EXPECT_NEAR (peak, 0.25f, 0.1f);
        }
    }

} // namespace
} // namespace zemdo::velkor
