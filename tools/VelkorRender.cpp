// velkor-render: loads the built bundles as a DAW does and runs a short built-in test signal through a small
// console: two channel instances, the host sum, and a main bus instance.

#include "tools/BundleHost.h"

#include <cmath>
#include <cstdio>

namespace
{
using namespace zemdo::velkor;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int seconds = 1;

/** A 110 Hz tone with harmonics and a decaying 1 kHz burst every 250 ms, peaking near -6 dBFS. */
void synthesiseTestSignal (juce::AudioBuffer<float>& buffer)
{
    const int length = buffer.getNumSamples();
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double tone = 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                          + 0.08 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t);
        const double sinceHit = std::fmod (t, 0.25);
        const double burst = 0.15 * std::exp (-sinceHit * 40.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t);
        buffer.setSample (0, i, static_cast<float> (tone + burst));
        buffer.setSample (1, i, static_cast<float> (tone - burst));
    }
}

double decibels (double gain) { return gain > 0.0 ? 20.0 * std::log10 (gain) : -200.0; }

void processInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        instance.processBlock (block, midi);
    }
}

std::unique_ptr<juce::AudioPluginInstance> loadPrepared (BundleHost& host, const char* bundle, const char* name)
{
    juce::String error;
    auto instance = host.load (juce::File (bundle), name, "Zemdo", sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "velkor-render: %s\n", error.toRawUTF8());
        return nullptr;
    }
    setMainLayout (*instance, juce::AudioChannelSet::stereo());
    prepareHosted (*instance, sampleRate, blockSize);
    return instance;
}

void printLevels (const char* what, const juce::AudioBuffer<float>& buffer)
{
    std::printf ("%-10s peak %7.2f dBFS   rms %7.2f dBFS\n", what, decibels (buffer.getMagnitude (0, buffer.getNumSamples())),
                 decibels (buffer.getRMSLevel (0, 0, buffer.getNumSamples())));
}

int run()
{
    BundleHost host;
    auto channelA = loadPrepared (host, VELKOR_CHANNEL_BUNDLE, "Velkor Channel");
    auto channelB = loadPrepared (host, VELKOR_CHANNEL_BUNDLE, "Velkor Channel");
    auto bus = loadPrepared (host, VELKOR_BUS_BUNDLE, "Velkor Bus");
    if (channelA == nullptr || channelB == nullptr || bus == nullptr)
        return 2;

    juce::AudioBuffer<float> input (2, static_cast<int> (sampleRate) * seconds);
    synthesiseTestSignal (input);
    juce::AudioBuffer<float> trackA (input), trackB (input);
    trackB.applyGain (0.5f);

    processInBlocks (*channelA, trackA);
    processInBlocks (*channelB, trackB);
    juce::AudioBuffer<float> sum (trackA);
    for (int c = 0; c < 2; ++c)
        sum.addFrom (c, 0, trackB, c, 0, sum.getNumSamples());
    processInBlocks (*bus, sum);

    std::printf ("plug-ins:  %s and %s %s by %s\n", channelA->getName().toRawUTF8(), bus->getName().toRawUTF8(),
                 bus->getPluginDescription().version.toRawUTF8(), bus->getPluginDescription().manufacturerName.toRawUTF8());
    std::printf ("console:   2 channels into one main bus, %d s stereo at %.0f Hz in blocks of %d\n", seconds,
                 sampleRate, blockSize);
    std::printf ("latency:   channel %d + bus %d samples\n", channelA->getLatencySamples(), bus->getLatencySamples());
    printLevels ("input", input);
    printLevels ("track A", trackA);
    printLevels ("main out", sum);

    for (auto* instance : { channelA.get(), channelB.get(), bus.get() })
        instance->releaseResources();
    return 0;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    return run();
}
