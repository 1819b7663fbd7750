// SPDX-License-Identifier: GPL-3.0-or-later
// Everything odd a host may do, through the real VST3 boundary, to both bundles: more instances than console
// slots, prepare and release cycles, rate and block-size changes, empty and single-sample and largest blocks,
// layout switches, floods of denormals, NaN and infinities, every parameter at its extremes every block, and
// state saved and restored on the message thread while another thread processes audio. (Editors opened and
// closed while audio runs are in HostedEditorTests.) Afterwards every instance must still give finite,
// bounded output and a valid state document, and once the bundles are unloaded no shared table may remain.

#include "registry/ConsoleRegistry.h"
#include "registry/RegistryInspection.h"
#include "tests/support/BusyCore.h"
#include "tools/console/BundleHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace zemdo::velkor
{
namespace
{

    struct Plugin
    {
        const char* bundle;
        const char* name;
        const char* rootTag;
    };

    const Plugin channel { VELKOR_CHANNEL_BUNDLE, "Velkor Channel", "VelkorChannelState" };
    const Plugin bus { VELKOR_BUS_BUNDLE, "Velkor Bus", "VelkorBusState" };

    /** Fills a buffer with one of the floods a misbehaving host or track might send. */
    void flood (juce::AudioBuffer<float>& buffer, int kind, int offset)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                float x = 0.0f;
                switch (kind % 6)
                {
                    case 0:
                        x = 1.0e-40f * ((i & 1) ? 1.0f : -1.0f);
                        break; // denormals
                    case 1:
                        x = std::numeric_limits<float>::quiet_NaN();
                        break;
                    case 2:
                        x = (i & 1) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
                        break;
                    case 3:
                        x = 1.0e30f;
                        break;
                    case 4:
                        x = (i % 7 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                         : 0.8f * std::sin (0.05f * static_cast<float> (offset + i));
                        break;
                    default:
                        x = 0.5f * std::sin (0.02f * static_cast<float> (offset + i) + static_cast<float> (c));
                        break;
                }
                buffer.setSample (c, i, x);
            }
    }

    /** Every parameter at one end of its range (the wrapper's bypass left alone). */
    void extremes (juce::AudioPluginInstance& instance, bool high)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) != "Bypass")
                parameter->setValueNotifyingHost (high ? 1.0f : 0.0f);
    }

    bool finiteAndBounded (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float x = buffer.getSample (c, i);
                if (! std::isfinite (x) || std::abs (x) > 1000.0f)
                    return false;
            }
        return true;
    }

    /** The instance's own document inside the state the host keeps: our blob, a root of the right kind, version 1
    and a finite value for every parameter. */
    bool hasValidStateDocument (juce::AudioPluginInstance& instance, const juce::String& rootTag)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        const auto hostXml =
            juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
        if (hostXml == nullptr || hostXml->getChildByName ("IComponent") == nullptr)
            return false;
        juce::MemoryBlock component;
        if (! component.fromBase64Encoding (hostXml->getChildByName ("IComponent")->getAllSubText()))
            return false;
        const auto document =
            juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
        if (document == nullptr || document->getTagName() != rootTag
            || document->getStringAttribute ("stateVersion") != "1")
            return false;
        int parameters = 0;
        for (auto* child : document->getChildWithTagNameIterator ("PARAM"))
        {
            if (! std::isfinite (child->getDoubleAttribute ("value", std::numeric_limits<double>::quiet_NaN())))
                return false;
            ++parameters;
        }
        return parameters >= 3;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (BundleHost& host, const Plugin& plugin)
    {
        juce::String error;
        auto instance = host.load (juce::File (plugin.bundle), plugin.name, VELKOR_VENDOR, 48000.0, 256, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    TEST (HostAbuse, InstancesSurviveEverythingAndNoTableStaysBehind)
    {
        const auto objectName = processRegistryObjectName();
        {
            BundleHost host;

            // More instances than the console table has slots: the last ones play unregistered.
            std::vector<std::unique_ptr<juce::AudioPluginInstance>> crowd;
            for (int i = 0; i < 300; ++i)
            {
                crowd.push_back (load (host, i % 3 == 2 ? bus : channel));
                ASSERT_NE (crowd.back(), nullptr);
                setMainLayout (*crowd.back(), juce::AudioChannelSet::stereo());
                crowd.back()->prepareToPlay (48000.0, 256);
            }
            const auto table = readSharedTable (objectName);
            ASSERT_TRUE (table.has_value());
            int live = 0;
            for (const auto& slot : table->slots)
                live += slot.state == 1 ? 1 : 0;
            EXPECT_EQ (live, 256);

            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (auto& instance : crowd)
            {
                flood (buffer, 5, 0);
                instance->processBlock (buffer, midi);
                ASSERT_TRUE (finiteAndBounded (buffer));
            }
            // Release and prepare cycles free and retake slots.
            for (int cycle = 0; cycle < 2; ++cycle)
            {
                for (std::size_t i = 0; i < crowd.size(); i += 2)
                    crowd[i]->releaseResources();
                for (std::size_t i = 0; i < crowd.size(); i += 2)
                    crowd[i]->prepareToPlay (cycle == 0 ? 96000.0 : 48000.0, 128);
            }
            for (auto& instance : crowd)
                instance->releaseResources();
            crowd.clear();

            // A few instances of each bundle through everything else.
            for (const auto* plugin : { &channel, &bus })
            {
                SCOPED_TRACE (plugin->name);
                auto instance = load (host, *plugin);
                ASSERT_NE (instance, nullptr);

                int offset = 0, kind = 0;
                for (double rate : { 44100.0, 192000.0, 88200.0, 44100.0 })
                {
                    for (int maximum : { 1, 64, 4096 })
                    {
                        for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
                        {
                            instance->releaseResources();
                            ASSERT_TRUE (setMainLayout (*instance, layout));
                            instance->prepareToPlay (rate, maximum);
                            for (int size : { 0, 1, maximum })
                            {
                                juce::AudioBuffer<float> block (layout.size(), size);
                                extremes (*instance, (kind & 1) != 0);
                                flood (block, kind++, offset);
                                instance->processBlock (block, midi);
                                offset += size;
                                ASSERT_TRUE (finiteAndBounded (block))
                                    << rate << " Hz, block " << size << ", flood " << kind - 1;
                            }
                        }
                    }
                }

                // State saved and restored on the message thread while another thread processes audio.
                instance->releaseResources();
                ASSERT_TRUE (setMainLayout (*instance, juce::AudioChannelSet::stereo()));
                instance->prepareToPlay (48000.0, 256);
                std::atomic<bool> stop { false }, sane { true };
                std::thread audio ([&] {
                    juce::AudioBuffer<float> block (2, 256);
                    juce::MidiBuffer audioMidi;
                    for (int n = 0; ! stop.load(); ++n)
                    {
                        flood (block, n % 6, n * 256);
                        instance->processBlock (block, audioMidi);
                        if (! finiteAndBounded (block))
                            sane = false;
                    }
                });
                juce::MemoryBlock saved;
                for (int round = 0; round < 40; ++round)
                {
                    instance->getStateInformation (saved);
                    extremes (*instance, (round & 1) != 0);
                    instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
                }
                stop = true;
                audio.join();
                EXPECT_TRUE (sane.load());

                // Still itself afterwards.
                juce::AudioBuffer<float> last (2, 256);
                flood (last, 5, 0);
                instance->processBlock (last, midi);
                EXPECT_TRUE (finiteAndBounded (last));
                EXPECT_GT (last.getMagnitude (0, 256), 0.0f);
                EXPECT_TRUE (hasValidStateDocument (*instance, plugin->rootTag));
                instance->releaseResources();
            }
        }

        // JUCE's hosting keeps bundles loaded until it shuts down; then both modules leave the table, and the last
        // one out removes it.
        juce::DeletedAtShutdown::deleteAll();
        EXPECT_FALSE (readSharedTable (objectName).has_value());
    }

    // A session opened and closed again and again on a loaded two-core machine, as Debian's JUCE hosting runs it:
    // each bundle in turn made, prepared and released four times with audio in between, saved and restored, and
    // deleted at once, while another thread keeps a core busy. The host must know each latency change when the
    // call that made it returns: a plug-in that announced it later, from a thread of its own, had this hosting
    // handle it after the instance was deleted, and crash or hang.
    TEST (HostAbuse, BothBundlesThroughManyLifetimesWhileACoreIsBusy)
    {
        const testing::BusyCore busy;
        BundleHost host;
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        for (int round = 0; round < 8; ++round)
            for (const auto* plugin : { &channel, &bus })
            {
                SCOPED_TRACE (plugin->name);
                auto instance = load (host, *plugin);
                ASSERT_NE (instance, nullptr);
                ASSERT_TRUE (setMainLayout (*instance, juce::AudioChannelSet::stereo()));
                for (int cycle = 0; cycle < 4; ++cycle)
                {
                    instance->prepareToPlay (cycle % 2 == 0 ? 48000.0 : 96000.0, 256);
                    EXPECT_GT (instance->getLatencySamples(), 0) << "not announced within prepareToPlay";
                    flood (block, 5, cycle * 256);
                    instance->processBlock (block, midi);
                    EXPECT_TRUE (finiteAndBounded (block));
                    instance->releaseResources();
                    EXPECT_EQ (instance->getLatencySamples(), 0) << "not announced within releaseResources";
                }
                juce::MemoryBlock saved;
                for (int trip = 0; trip < 3; ++trip)
                {
                    instance->getStateInformation (saved);
                    instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
                }
            }

        // Whatever was still on its way to the deleted instances would arrive now.
        dispatchMessages (200);
    }

} // namespace
} // namespace zemdo::velkor
