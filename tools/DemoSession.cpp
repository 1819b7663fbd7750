/*
 * Builds five stereo test tracks entirely from arithmetic. Each maker fills its buffer sample by
 * sample from the time i / fs and repeats its pattern every beat or half beat. makeDemoSession
 * gives every track its own buffer, runs its maker and scales the result down. Noise comes from a
 * small seeded generator, so the same rate and length always give the same samples.
 */
#include "tools/DemoSession.h"

#include "tools/RenderOptions.h"

#include <cmath>

namespace zemdo::velkor
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double beat = 0.5; // 120 bpm

    /** Deterministic noise that does not depend on any library's generator. */
    struct Noise
    {
        std::uint32_t state;
        float next()
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 of the 32 bits give 0 to 16777215. Dividing by 8388608 maps that to 0 up
            // to just below 2, and subtracting 1 gives [-1, 1).
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }
    };

    void kick (juce::AudioBuffer<float>& out, double fs)
    {
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double t = std::fmod (i / fs, beat);
            // The derivative of this phase is a frequency of 45 + 75·exp(-t/0.03) Hz. That is 120
            // Hz at each beat, falling towards 45 Hz within a few tens of milliseconds; t restarts
            // every 0.5 s.
            const double phase = twoPi * (45.0 * t + (120.0 - 45.0) * 0.03 * (1.0 - std::exp (-t / 0.03)));
            const auto v = static_cast<float> (0.6 * std::exp (-t / 0.18) * std::sin (phase));
            out.setSample (0, i, v);
            out.setSample (1, i, v);
        }
    }

    void bass (juce::AudioBuffer<float>& out, double fs)
    {
        const double notes[] = { 55.0, 55.0, 73.42, 65.41 };
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double seconds = i / fs;
            // Each note lasts two beats (one second) and the four notes repeat. At 2.5 s the index
            // is 2 % 4 = 2, giving 73.42 Hz.
            const double f = notes[static_cast<int> (seconds / (2 * beat)) % 4];
            const double t = std::fmod (seconds, beat);
            double v = 0.0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin (twoPi * f * h * seconds) / h;
            // Six harmonics are summed at 1/h amplitude. The envelope restarts on every beat and
            // decays to a floor of 0.4 rather than to silence.
            const auto s = static_cast<float> (0.22 * v * (0.4 + 0.6 * std::exp (-t / 0.25)));
            out.setSample (0, i, s);
            out.setSample (1, i, s);
        }
    }

    void pad (juce::AudioBuffer<float>& out, double fs)
    {
        const double chord[] = { 220.0, 277.18, 329.63, 440.0 };
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double seconds = i / fs;
            // Rises once over the whole session rather than per beat, reaching about 0.63 at 0.4
            // s.
            const double attack = 1.0 - std::exp (-seconds / 0.4);
            double left = 0.0, right = 0.0;
            for (double f : chord)
                for (int h = 1; h <= 3; ++h)
                {
                    left += std::sin (twoPi * f * h * seconds) / (h * h);
                    // The right side is detuned by 0.3% and phase-shifted, so the two channels
                    // drift apart.
                    right += std::sin (twoPi * f * 1.003 * h * seconds + 0.7) / (h * h);
                }
            out.setSample (0, i, static_cast<float> (0.05 * attack * left));
            out.setSample (1, i, static_cast<float> (0.05 * attack * right));
        }
    }

    void hats (juce::AudioBuffer<float>& out, double fs)
    {
        Noise noise { 0x5EEDu };
        float previous = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // Restarts every half beat (0.25 s), giving two hits per beat.
            const double t = std::fmod (i / fs, beat / 2);
            const float white = noise.next();
            const float bright = white - previous; // a first difference: mostly highs
            previous = white;
            const auto v = static_cast<float> (0.12 * std::exp (-t / 0.03)) * bright;
            out.setSample (0, i, v * 0.8f);
            out.setSample (1, i, v);
        }
    }

    void snare (juce::AudioBuffer<float>& out, double fs)
    {
        Noise noise { 0xC0FFEEu };
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double seconds = i / fs;
            // Only odd beats sound: at 0.7 s, 0.7 / 0.5 gives beat 1, which is odd. The generator
            // still advances on the silent samples.
            const bool backbeat = static_cast<int> (seconds / beat) % 2 == 1;
            const double t = std::fmod (seconds, beat);
            const double envelope = backbeat ? std::exp (-t / 0.09) : 0.0;
            const auto v = static_cast<float> (envelope * (0.25 * noise.next() + 0.3 * std::sin (twoPi * 185.0 * t)));
            out.setSample (0, i, v);
            out.setSample (1, i, v * 0.9f);
        }
    }
} // namespace

std::vector<DemoTrack> makeDemoSession (double sampleRate, double seconds)
{
    const int length = juce::roundToInt (sampleRate * seconds);
    std::vector<DemoTrack> tracks;
    const std::pair<const char*, void (*) (juce::AudioBuffer<float>&, double)> makers[] = {
        { "kick", kick }, { "bass", bass }, { "pad", pad }, { "hats", hats }, { "snare", snare }
    };
    static_assert (std::size (makers) == demoTrackCount);
    for (const auto& [name, make] : makers)
    {
        // A two-channel buffer of the session length, e.g. 48000 × 3 = 144000 frames; every maker
        // sets every sample of both channels.
        DemoTrack track { name, juce::AudioBuffer<float> (2, length) };
        make (track.audio, sampleRate);
        track.audio.applyGain (0.55f); // so the sum of all five stays below full scale
        tracks.push_back (std::move (track));
    }
    return tracks;
}

} // namespace zemdo::velkor
