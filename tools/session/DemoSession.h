#pragma once

#include "tools/files/TrackSources.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace zemdo::velkor
{

/** One track of the built-in demo session, made sample by sample as it is read, so a session of any length
    and any number of tracks costs no memory: kick, bass, pad, hats or snare at 120 bpm (chosen by the track
    number, cycling), each later copy a little quieter and offset in time. Fully deterministic. */
class DemoTrackSource : public juce::AudioSource
{
public:
    DemoTrackSource (int trackIndex, double sampleRate);

    static juce::String nameOf (int trackIndex);

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    struct Noise
    {
        std::uint32_t state;
        float next()
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }
    };

    void nextSample (float& left, float& right);

    int kind;
    float gain;
    double rate;
    std::int64_t position;
    Noise noise;
    float previousNoise = 0.0f;
};

/** The built-in demo session: the given number of tracks, each the given length, at the given rate. */
SessionTracks demoTracks (double sampleRate, int trackCount, double seconds);

} // namespace zemdo::velkor
