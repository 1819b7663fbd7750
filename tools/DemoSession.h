#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace zemdo::velkor
{

struct DemoTrack
{
    juce::String name;
    juce::AudioBuffer<float> audio;
};

/** A short, fully deterministic session made in code: kick, bass, pad, hats and snare over a few bars at
    120 bpm, with transients, low end and sustained harmonics, peaking around the operating level and above. */
std::vector<DemoTrack> makeDemoSession (double sampleRate, double seconds = 3.0);

} // namespace zemdo::velkor
