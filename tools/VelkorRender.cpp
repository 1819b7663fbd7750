// velkor-render: loads the built channel bundle as a DAW does and runs a short built-in test signal through it.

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

int run()
{
    BundleHost host;
    juce::String error;
    auto channel = host.load (juce::File (VELKOR_CHANNEL_BUNDLE), "Velkor Channel", "Zemdo", sampleRate, blockSize, error);
    if (channel == nullptr)
    {
        std::fprintf (stderr, "velkor-render: %s\n", error.toRawUTF8());
        return 2;
    }

    setMainLayout (*channel, juce::AudioChannelSet::stereo());
    prepareHosted (*channel, sampleRate, blockSize);

    juce::AudioBuffer<float> input (2, static_cast<int> (sampleRate) * seconds);
    synthesiseTestSignal (input);
    juce::AudioBuffer<float> output (input);

    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, length);
        channel->processBlock (block, midi);
    }
    channel->releaseResources();

    std::printf ("plug-in:   %s %s by %s\n", channel->getName().toRawUTF8(),
                 channel->getPluginDescription().version.toRawUTF8(),
                 channel->getPluginDescription().manufacturerName.toRawUTF8());
    std::printf ("signal:    %d s stereo at %.0f Hz in blocks of %d\n", seconds, sampleRate, blockSize);
    std::printf ("latency:   %d samples\n", channel->getLatencySamples());
    std::printf ("peak in:   %.2f dBFS   rms in:  %.2f dBFS\n", decibels (input.getMagnitude (0, input.getNumSamples())),
                 decibels (input.getRMSLevel (0, 0, input.getNumSamples())));
    std::printf ("peak out:  %.2f dBFS   rms out: %.2f dBFS\n", decibels (output.getMagnitude (0, output.getNumSamples())),
                 decibels (output.getRMSLevel (0, 0, output.getNumSamples())));
    return 0;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    return run();
}
