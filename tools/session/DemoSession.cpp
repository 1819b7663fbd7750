/*
 * Synthesises the built-in demo session. demoTracks makes a stereo SessionTracks entry per track,
 * with its length rounded from seconds times the rate and a DemoTrackSource as its source. Each
 * source computes its samples from a sample counter and a seeded noise generator. So its output
 * depends only on its track index, the rate and how far it has been read.
 */
#include "tools/session/DemoSession.h"

#include "tools/session/RenderOptions.h"

#include <cmath>

namespace zemdo::velkor
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double beat = 0.5; // 120 bpm
    const char* const names[] = { "kick", "bass", "pad", "hats", "snare" };
    static_assert (std::size (names) == demoTrackCount);
} // namespace

// Gain example: tracks 0 to 4 get 0.55. Tracks 5 to 9 get 0.55 / sqrt(2 × 4) ≈ 0.194, and tracks
// 10 to 14 get 0.55 / sqrt(3 × 4) ≈ 0.159. Each repetition of the five parts also starts 997
// samples later, and every track seeds its noise differently.
DemoTrackSource::DemoTrackSource (int trackIndex, double sampleRate)
    : kind (trackIndex % demoTrackCount),
      // Later copies of a part sit a little lower, so a big session still sums to a sane level.
      gain (0.55f
            / std::sqrt (static_cast<float> (1 + trackIndex / demoTrackCount)
                         * (trackIndex < demoTrackCount ? 1.0f : 4.0f))),
      rate (sampleRate),
      position (static_cast<std::int64_t> (trackIndex / demoTrackCount) * 997),
      noise { 0x5EEDu + static_cast<std::uint32_t> (trackIndex) * 7919u }
{
}

juce::String DemoTrackSource::nameOf (int trackIndex)
{
    // For example, index 7 is part 7 % 5 = 2, "pad", in copy 7 / 5 + 1 = 2, so it is named "pad
    // 2".
    const juce::String name = names[trackIndex % demoTrackCount];
    return trackIndex < demoTrackCount ? name : name + " " + juce::String (trackIndex / demoTrackCount + 1);
}

void DemoTrackSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    auto& buffer = *info.buffer;
    for (int i = 0; i < info.numSamples; ++i)
    {
        float left = 0.0f, right = 0.0f;
        nextSample (left, right);
        // A mono buffer receives only the left side, and any channels beyond two are left
        // untouched.
        buffer.setSample (0, info.startSample + i, left * gain);
        if (buffer.getNumChannels() > 1)
            buffer.setSample (1, info.startSample + i, right * gain);
    }
}

void DemoTrackSource::nextSample (float& left, float& right)
{
    // Time comes from the count of samples made so far, so the sound depends only on how many
    // samples were read, not on the block sizes.
    const double seconds = static_cast<double> (position++) / rate;
    switch (kind)
    {
        case 0: // kick: a falling sine with a fast decay on every beat
        {
            const double t = std::fmod (seconds, beat);
            // The phase is the integral of a frequency falling from 120 Hz to 45 Hz with a 30 ms
            // time constant: 45 + 75·exp(−t/0.03) integrates to 45t + 75·0.03·(1 − exp(−t/0.03)).
            const double phase = twoPi * (45.0 * t + (120.0 - 45.0) * 0.03 * (1.0 - std::exp (-t / 0.03)));
            left = right = static_cast<float> (0.6 * std::exp (-t / 0.18) * std::sin (phase));
            break;
        }
        case 1: // bass: a bright tone walking through four notes
        {
            const double notes[] = { 55.0, 55.0, 73.42, 65.41 };
            // The note changes every two beats, one second at this tempo, so the four notes repeat
            // every four seconds.
            const double f = notes[static_cast<int> (seconds / (2 * beat)) % 4];
            const double t = std::fmod (seconds, beat);
            double v = 0.0;
            // Harmonics 1 to 6, each at 1/h of the fundamental's level.
            for (int h = 1; h <= 6; ++h)
                v += std::sin (twoPi * f * h * seconds) / h;
            // The level rises again at every beat and decays to 0.4 between beats, never to
            // silence.
            left = right = static_cast<float> (0.22 * v * (0.4 + 0.6 * std::exp (-t / 0.25)));
            break;
        }
        case 2: // pad: a sustained chord with harmonics, slightly detuned on the right
        {
            const double chord[] = { 220.0, 277.18, 329.63, 440.0 };
            const double attack = 1.0 - std::exp (-seconds / 0.4);
            double l = 0.0, r = 0.0;
            for (double f : chord)
                for (int h = 1; h <= 3; ++h)
                {
                    l += std::sin (twoPi * f * h * seconds) / (h * h);
                    // The right side runs 0.3% sharp and starts 0.7 radians ahead, which widens
                    // the chord.
                    r += std::sin (twoPi * f * 1.003 * h * seconds + 0.7) / (h * h);
                }
            left = static_cast<float> (0.05 * attack * l);
            right = static_cast<float> (0.05 * attack * r);
            break;
        }
        case 3: // hats: bright noise bursts on every half beat
        {
            // The envelope restarts every quarter second, half a beat at this tempo.
            const double t = std::fmod (seconds, beat / 2);
            const float white = noise.next();
            // The difference of successive noise values keeps the highs and thins out the lows.
            // previousNoise carries the last value from one sample to the next.
            const float bright = white - previousNoise;
            previousNoise = white;
            const auto v = static_cast<float> (0.12 * std::exp (-t / 0.03)) * bright;
            left = v * 0.8f;
            right = v;
            break;
        }
        default: // snare: noise and a low tone on the backbeats
        {
            // Only odd-numbered beats sound; on the even beats the envelope is 0.
            const bool backbeat = static_cast<int> (seconds / beat) % 2 == 1;
            const double t = std::fmod (seconds, beat);
            const double envelope = backbeat ? std::exp (-t / 0.09) : 0.0;
            const float n = noise.next();
            left = static_cast<float> (envelope * (0.25 * n + 0.3 * std::sin (twoPi * 185.0 * t)));
            right = left * 0.9f;
            break;
        }
    }
}

SessionTracks demoTracks (double sampleRate, int trackCount, double seconds)
{
    SessionTracks session;
    session.sampleRate = sampleRate;
    for (int t = 0; t < trackCount; ++t)
    {
        TrackSource track;
        track.name = DemoTrackSource::nameOf (t);
        track.numChannels = 2;
        track.length = static_cast<juce::int64> (std::llround (seconds * sampleRate));
        track.source = std::make_unique<DemoTrackSource> (t, sampleRate);
        session.tracks.push_back (std::move (track));
    }
    return session;
}

} // namespace zemdo::velkor
