// SPDX-License-Identifier: GPL-3.0-or-later
// The bus editor's console page through JUCE's VST3 hosting, in a real window on the test display: four channel
// instances of the other bundle, in the same process, play tones at known levels; the bridge, opened with a click
// on its button and read back from the screen, shows each at its level relative to the operating level, and a
// channel moved to another console leaves it.

#include "plugin/MeterBridgeGeometry.h"
#include "tests/hosted/HostedTestSupport.h"
#include "tests/support/BareDisplay.h"
#include "tests/support/MeterBridgeOnScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace zemdo::velkor::testing
{
namespace
{

    /** Puts a hosted VST3 instance on another console and number, as restoring a project does: the instance's own
        document inside the state the host keeps, with other membership. */
    void restoreMembership (juce::AudioPluginInstance& instance, const juce::String& consoleId, int number)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        auto hostXml =
            juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
        ASSERT_NE (hostXml, nullptr);
        auto* component = hostXml->getChildByName ("IComponent");
        ASSERT_NE (component, nullptr);
        juce::MemoryBlock blob;
        ASSERT_TRUE (blob.fromBase64Encoding (component->getAllSubText()));
        auto document = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
        ASSERT_NE (document, nullptr);
        document->setAttribute ("consoleId", consoleId);
        document->setAttribute ("logicalId", number);
        juce::AudioProcessor::copyXmlToBinary (*document, blob);
        component->deleteAllTextElements();
        component->addTextElement (blob.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*hostXml, hostState);
        instance.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
    }

    TEST (HostedConsolePage, ShowsEachChannelAtItsLevelAndNoChannelOfAnotherConsole)
    {
        ASSERT_TRUE (prepareBareDisplayForWindows()) << "needs a display (the test command runs these under Xvfb)";
        constexpr int block = 512;
        constexpr double rate = 48000.0;

        // Tones at known levels, the first at the operating level (-18 dBFS).
        const std::pair<int, double> tones[] = { { 1, -18.0 }, { 2, -30.0 }, { 3, -8.0 }, { 4, -24.0 } };
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> channels;
        std::vector<float> expectedDb;
        juce::AudioBuffer<float> sum (2, block);
        sum.clear();
        for (const auto& [number, dbfs] : tones)
        {
            channels.push_back (loadHosted (hostedChannel, rate, block));
            ASSERT_NE (channels.back(), nullptr);
            auto& channel = *channels.back();
            prepareHostedAs<float> (channel, juce::AudioChannelSet::stereo(), rate, block);
            restoreMembership (channel, "bridge", number);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            for (int n = 0; n < 24; ++n) // past the oversamplers' start
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (c, i,
                                          static_cast<float> (std::pow (10.0, dbfs / 20.0)
                                                              * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                          * (n * block + i) / rate)));
                channel.processBlock (buffer, midi);
            }
            // The meter shows the peak of the last block the channel put out.
            expectedDb.push_back (20.0f * std::log10 (buffer.getMagnitude (0, block)) + 18.0f);
            for (int c = 0; c < 2; ++c)
                sum.addFrom (c, 0, buffer, c, 0, block);
        }
        auto bus = loadHosted (hostedBus, rate, block);
        ASSERT_NE (bus, nullptr);
        prepareHostedAs<float> (*bus, juce::AudioChannelSet::stereo(), rate, block);
        restoreMembership (*bus, "bridge", 1);
        juce::MidiBuffer midi;
        bus->processBlock (sum, midi);

        std::unique_ptr<juce::AudioProcessorEditor> editor (bus->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);
        editor->setSize (1520, 880); // the largest: a tenth of a dB a row
        dispatchMessages (300);
        ASSERT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (1520, 880));
        const auto geometry = plugin::bridge::layOut (plugin::bridge::pageArea (1520, 880));

        // The page opens on a click on its button, in the header left of the lamp.
        const auto button = plugin::bridge::pageButtonArea (1520);
        ASSERT_TRUE (clickAt (editor->getWindowHandle(), button.centreX(), button.y + button.height / 2));

        EXPECT_NEAR (expectedDb[0], 0.0f, 0.5f) << "the tone at the operating level shows near 0";
        expectChannelsOnTheBridge (
            [&] {
                dispatchMessages (100); // the plug-in's timer and drawing run while the host dispatches
                return Screen { editor->getWidth(), editor->getHeight(),
                                captureWindow (editor->getWindowHandle(), editor->getWidth(), editor->getHeight()) };
            },
            geometry, expectedDb, [&] { restoreMembership (*channels[1], "elsewhere", 2); });

        testing::closeHostedEditor (*bus, editor);
    }

} // namespace
} // namespace zemdo::velkor::testing
