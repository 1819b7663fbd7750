/*
 * Measures three plug-in paths loaded from the built bundles and draws the results into one PNG:
 * harmonic levels of a 1 kHz tone at two drive settings, THD against input level, and the
 * frequency response. measure loads a fresh instance through BundleHost for each test and pushes a
 * generated sine or impulse through run. It reads harmonic levels with a single-bin DFT and reads
 * the response with an FFT. runAnalysis then maps the stored numbers onto pixel coordinates
 * through Plot, draws with drawFrame and drawCurve, writes to a hidden temporary file and moves it
 * into place. It also prints the H2 and H3 figures.
 */
#include "tools/Analysis.h"

#include "tools/BundleHost.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>

namespace zemdo::velkor
{

namespace
{
    // Every instance is prepared at this rate, and the sine and DFT phases divide by it. With a
    // 1000 Hz tone, one cycle is exactly 48 samples, so the settle and window lengths hold whole
    // cycles.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double tone = 1000.0;
    // Counts the fundamental plus H2..H10, so harmonicAmplitudes returns 10 values with the
    // fundamental at index 0.
    constexpr int harmonics = 10;

    /** One thing to measure: a plug-in with a role and a drive. */
    struct Path
    {
        juce::String label;
        juce::File bundle;
        // Matched exactly against the description's name, together with the vendor "Zemdo", by
        // BundleHost::findPlugin.
        const char* pluginName;
        bool isBus;
        // Read only when isBus is true: it sets Role to 0.0 when true and to 1.0 when false.
        bool group;
        juce::Colour colour;
    };

    // Per-path results that measure fills. Each harmonics vector gets 9 entries with H2 at index
    // 0, thd gets 22 points, and response gets one point per 5% frequency step.
    struct Measurements
    {
        std::vector<double> harmonicsDbc; // H2..H10 relative to the fundamental, at 0 dB and +12 dB drive
        std::vector<double> harmonicsDbcDriven;
        std::vector<std::pair<double, double>> thd;      // input dBFS -> THD in dB
        std::vector<std::pair<double, double>> response; // Hz -> dB
    };

    // Loads the named plug-in, forces a mono in/out layout, and sets its parameters before
    // preparing it, so prepareToPlay sees the final settings. It returns null with error set if
    // the bundle cannot supply the plug-in.
    std::unique_ptr<juce::AudioPluginInstance> load (BundleHost& host, const Path& path, float driveDb, juce::String& error)
    {
        auto instance = host.load (path.bundle, path.pluginName, "Zemdo", rate, blockSize, error);
        if (instance == nullptr)
            return nullptr;
        setMainLayout (*instance, juce::AudioChannelSet::mono());
        // Treats Drive as a -12..+12 dB range mapped linearly onto 0..1: 0 dB gives 0.5 and +12 dB
        // gives 1.0.
        if (auto* drive = findParameter (*instance, "Drive"))
            drive->setValueNotifyingHost ((driveDb + 12.0f) / 24.0f);
        if (path.isBus)
            if (auto* role = findParameter (*instance, "Role"))
                role->setValueNotifyingHost (path.group ? 0.0f : 1.0f);
        // prepareHosted also pumps the message loop so any latency change reported by the plug-in
        // can arrive.
        prepareHosted (*instance, rate, blockSize);
        return instance;
    }

    /** Runs a mono signal through an instance after a short silence that lets the parameter ramps settle. */
    std::vector<float> run (juce::AudioPluginInstance& instance, const std::vector<float>& input)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (1, blockSize);
        // 20 blocks of 512 give 10240 samples, about 0.21 s at 48 kHz. None of this silence is
        // part of the returned output.
        for (int i = 0; i < 20; ++i)
        {
            block.clear();
            instance.processBlock (block, midi);
        }
        std::vector<float> output (input.size());
        // The input is processed in blocks of at most blockSize. For example, 72000 samples make
        // 140 full blocks and a last block of 320.
        for (std::size_t start = 0; start < input.size(); start += blockSize)
        {
            const int n = static_cast<int> (juce::jmin<std::size_t> (blockSize, input.size() - start));
            juce::AudioBuffer<float> part (1, n);
            part.copyFrom (0, 0, input.data() + start, n);
            // The block is processed in place and copied back to the same indices as the input.
            // Output is not shifted for latency, which is why the measurements use only
            // magnitudes.
            instance.processBlock (part, midi);
            std::copy (part.getReadPointer (0), part.getReadPointer (0) + n, output.begin() + static_cast<std::ptrdiff_t> (start));
        }
        return output;
    }

    /** Level of each harmonic over a whole number of cycles (exact for a periodic signal, no window needed). */
    std::vector<double> harmonicAmplitudes (const std::vector<float>& signal, std::size_t from, std::size_t count)
    {
        // Correlates the signal with a cosine and a sine at h times the tone to get one DFT bin.
        // Scaling by 2/count gives peak amplitude: a sine of amplitude A yields |re + i·im| =
        // A·count/2, so the result is A.
        std::vector<double> amplitudes;
        for (int h = 1; h <= harmonics; ++h)
        {
            double re = 0.0, im = 0.0;
            for (std::size_t i = 0; i < count; ++i)
            {
                // Phase counts from the window's first sample, not from the signal's start. Only
                // the magnitude is kept, so the offset does not matter.
                const double phase = juce::MathConstants<double>::twoPi * tone * h * static_cast<double> (i) / rate;
                re += signal[from + i] * std::cos (phase);
                im += signal[from + i] * std::sin (phase);
            }
            amplitudes.push_back (2.0 * std::sqrt (re * re + im * im) / static_cast<double> (count));
        }
        return amplitudes;
    }

    // Generates a sine starting at phase zero with the given peak amplitude, where 1.0 is full
    // scale.
    std::vector<float> sine (double amplitude, std::size_t length)
    {
        std::vector<float> s (length);
        for (std::size_t i = 0; i < length; ++i)
            s[i] = static_cast<float> (amplitude * std::sin (juce::MathConstants<double>::twoPi * tone * static_cast<double> (i) / rate));
        return s;
    }

    // The 1e-12 floor keeps the logarithm finite: zero or a negative ratio reads as -240 dB.
    double dB (double x) { return 20.0 * std::log10 (juce::jmax (x, 1.0e-12)); }

    // Returns false at the first instance that fails to load, leaving m partly filled. Each of the
    // four tests uses its own loaded instance except the THD sweep, which shares one.
    bool measure (BundleHost& host, const Path& path, Measurements& m, juce::String& error)
    {
        // -18 dBFS as a peak amplitude: 10^(-0.9) ≈ 0.126.
        const double operatingLevel = std::pow (10.0, -18.0 / 20.0);
        // settle is 24000 samples (0.5 s) and is skipped. window is 48000 samples, which is 1000
        // cycles of the tone and a whole number of cycles of every harmonic, so no bin leaks into
        // another.
        const std::size_t settle = static_cast<std::size_t> (rate / 2), window = static_cast<std::size_t> (rate);

        for (float driveDb : { 0.0f, 12.0f })
        {
            auto instance = load (host, path, driveDb, error);
            if (instance == nullptr)
                return false;
            const auto out = run (*instance, sine (operatingLevel, settle + window));
            const auto a = harmonicAmplitudes (out, settle, window);
            auto& target = driveDb == 0.0f ? m.harmonicsDbc : m.harmonicsDbcDriven;
            // Stores a[1]/a[0] through a[9]/a[0], that is H2..H10 in dBc. For example, a[1] =
            // 0.00126 with a[0] = 0.126 gives -40 dBc.
            for (int h = 1; h < harmonics; ++h)
                target.push_back (dB (a[static_cast<std::size_t> (h)] / a[0]));
        }

        // One instance runs the whole sweep, so each level starts from the state the previous
        // level left. The silence in run and the settle half-second are discarded before
        // measuring.
        auto instance = load (host, path, 0.0f, error);
        if (instance == nullptr)
            return false;
        // The 6.01 bound keeps +6 dB despite floating accumulation, giving 22 levels: -36, -34, …
        // +6.
        for (double level = -36.0; level <= 6.01; level += 2.0)
        {
            const auto out = run (*instance, sine (std::pow (10.0, level / 20.0), settle + window));
            const auto a = harmonicAmplitudes (out, settle, window);
            double distortion = 0.0;
            // THD is sqrt(H2² + … + H10²) over the fundamental, so it only counts content up to 10
            // kHz.
            for (std::size_t h = 1; h < a.size(); ++h)
                distortion += a[h] * a[h];
            m.thd.push_back ({ level, dB (std::sqrt (distortion) / a[0]) });
        }

        // A quiet impulse: the stages stay linear, so its spectrum is the frequency response.
        constexpr int order = 16;
        // 65536 samples, about 1.37 s at 48 kHz, giving FFT bins 48000/65536 ≈ 0.73 Hz apart.
        const int size = 1 << order;
        auto fresh = load (host, path, 0.0f, error);
        if (fresh == nullptr)
            return false;
        std::vector<float> impulse (static_cast<std::size_t> (size), 0.0f);
        // An amplitude of 0.01 is -40 dBFS, the level named in the response plot's title.
        impulse[0] = 0.01f;
        const auto response = run (*fresh, impulse);
        // JUCE's frequency-only transform needs a buffer of twice the FFT size and leaves
        // magnitudes in the first half. Dividing by 0.01 normalises the result so that unit gain
        // reads 0 dB.
        std::vector<float> fftData (static_cast<std::size_t> (2 * size), 0.0f);
        for (int i = 0; i < size; ++i)
            fftData[static_cast<std::size_t> (i)] = response[static_cast<std::size_t> (i)] / 0.01f;
        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (fftData.data());
        for (double f = 10.0; f <= 22000.0; f *= 1.05)
        {
            // Nearest bin to f. For example, 1000 Hz gives 1000·65536/48000 ≈ 1365.3, so bin 1365.
            // 22000 Hz gives bin 30037, below the Nyquist bin 32768.
            const auto bin = static_cast<std::size_t> (std::lround (f * size / rate));
            m.response.push_back ({ f, dB (fftData[bin]) });
        }
        return true;
    }

    //==============================================================================
    // Drawing.

    const juce::Colour background (0xff111210), panel (0xff1b1d19), grid (0xff35372f), ink (0xffe9e6d6), brass (0xffd5a648);

    // Maps data values to pixels inside area. x is linear or logarithmic and is not clamped. y is
    // clamped to [yMin, yMax], so values outside the range sit on the top or bottom edge.
    struct Plot
    {
        juce::Rectangle<float> area;
        double xMin, xMax, yMin, yMax;
        bool logX;

        float x (double v) const
        {
            // Log example on the response plot (10..22000 Hz, area x 920, width 620): 1000 Hz
            // gives ln(100)/ln(2200) ≈ 0.598, so x ≈ 920 + 371 = 1291.
            const double t = logX ? std::log (v / xMin) / std::log (xMax / xMin) : (v - xMin) / (xMax - xMin);
            return area.getX() + static_cast<float> (t) * area.getWidth();
        }
        float y (double v) const
        {
            // On the THD plot (-120..0 dB, bottom 1020, height 420), -60 dB gives t = 0.5, so y =
            // 1020 - 210 = 810.
            const double t = (juce::jlimit (yMin, yMax, v) - yMin) / (yMax - yMin);
            return area.getBottom() - static_cast<float> (t) * area.getHeight();
        }
    };

    // Draws a rounded panel reaching 60 px left and right of the area, 44 px above it and 50 px
    // below it. It then draws one grid line and label per tick, the title 34 px above the area,
    // the x label below the tick labels, and the y label above the area's top-left corner.
    void drawFrame (juce::Graphics& g, const Plot& p, const juce::String& title, const juce::String& xLabel,
                    const juce::String& yLabel, const std::vector<double>& xTicks, const std::vector<double>& yTicks,
                    const std::function<juce::String (double)>& xText)
    {
        g.setColour (panel);
        g.fillRoundedRectangle (p.area.expanded (60.0f, 44.0f).withTrimmedBottom (-6.0f), 8.0f);
        g.setFont (juce::Font (12.0f));
        for (double t : xTicks)
        {
            g.setColour (grid);
            g.drawVerticalLine (juce::roundToInt (p.x (t)), p.area.getY(), p.area.getBottom());
            g.setColour (ink.withAlpha (0.7f));
            g.drawText (xText (t), juce::Rectangle<float> (p.x (t) - 30.0f, p.area.getBottom() + 4.0f, 60.0f, 16.0f), juce::Justification::centred);
        }
        for (double t : yTicks)
        {
            g.setColour (grid);
            g.drawHorizontalLine (juce::roundToInt (p.y (t)), p.area.getX(), p.area.getRight());
            g.setColour (ink.withAlpha (0.7f));
            // y tick labels are printed with no decimals.
            g.drawText (juce::String (t, 0), juce::Rectangle<float> (p.area.getX() - 50.0f, p.y (t) - 8.0f, 44.0f, 16.0f), juce::Justification::centredRight);
        }
        g.setColour (brass);
        g.setFont (juce::Font (16.0f).withTypefaceStyle ("Bold"));
        g.drawText (title, juce::Rectangle<float> (p.area.getX(), p.area.getY() - 34.0f, p.area.getWidth(), 22.0f), juce::Justification::centredLeft);
        g.setColour (ink);
        g.setFont (juce::Font (12.0f));
        g.drawText (xLabel, juce::Rectangle<float> (p.area.getX(), p.area.getBottom() + 20.0f, p.area.getWidth(), 16.0f), juce::Justification::centred);
        g.drawText (yLabel, juce::Rectangle<float> (p.area.getX() - 56.0f, p.area.getY() - 16.0f, 160.0f, 14.0f), juce::Justification::centredLeft);
    }

    // Joins the points in the given order with straight segments. An empty vector yields an empty
    // path and nothing is drawn.
    void drawCurve (juce::Graphics& g, const Plot& p, const std::vector<std::pair<double, double>>& points, juce::Colour colour,
                    float thickness)
    {
        juce::Path path;
        for (std::size_t i = 0; i < points.size(); ++i)
        {
            const juce::Point<float> at (p.x (points[i].first), p.y (points[i].second));
            i == 0 ? path.startNewSubPath (at) : path.lineTo (at);
        }
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (thickness));
    }
} // namespace

// Returns exitBundle if any measurement fails, before anything is drawn. It returns exitOutput if
// the PNG cannot be written or moved, and exitOk otherwise.
int runAnalysis (const RenderOptions& options)
{
    // Both bus entries load the same bundle and plug-in; they differ only in the group flag, which
    // sets Role.
    const std::vector<Path> paths = {
        { "Channel (current driver)", options.channelBundle, "Velkor Channel", false, false, juce::Colour (0xffd5a648) },
        { "Bus, main (receiver + output stage)", options.busBundle, "Velkor Bus", true, false, juce::Colour (0xff6fc45f) },
        { "Bus, group (receiver + group + re-drive)", options.busBundle, "Velkor Bus", true, true, juce::Colour (0xff59a8d8) },
    };

    BundleHost host;
    std::vector<Measurements> results (paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        juce::String error;
        if (! measure (host, paths[i], results[i], error))
        {
            std::fprintf (stderr, "velkor-render: %s\n", error.toRawUTF8());
            return exitBundle;
        }
    }

    // 1600×1120 ARGB image, cleared before drawing.
    juce::Image image (juce::Image::ARGB, 1600, 1120, true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.setColour (brass);
    g.setFont (juce::Font (26.0f).withTypefaceStyle ("Bold"));
    g.drawText ("VELKOR  -  measured through the built bundles", 40, 20, 1200, 36, juce::Justification::centredLeft);
    g.setColour (ink.withAlpha (0.8f));
    g.setFont (juce::Font (14.0f));
    g.drawText ("48 kHz host rate, default tolerances, operating level -18 dBFS, mono", 42, 56, 1200, 20, juce::Justification::centredLeft);

    // Legend.
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        // One legend row per path, 18 px apart, at x = 1040.
        const float lx = 1040.0f, ly = 28.0f + 18.0f * static_cast<float> (i);
        g.setColour (paths[i].colour);
        g.fillRect (lx, ly + 5.0f, 24.0f, 4.0f);
        g.setColour (ink);
        g.setFont (juce::Font (13.0f));
        g.drawText (paths[i].label, juce::Rectangle<float> (lx + 32.0f, ly - 2.0f, 500.0f, 18.0f), juce::Justification::centredLeft);
    }

    // 1. Harmonics of a 1 kHz tone at the operating level, plain and with +12 dB drive.
    const Plot bars { { 110.0f, 150.0f, 1380.0f, 300.0f }, 1.5, 10.5, -140.0, 0.0, false };
    // The x range 1.5..10.5 puts each harmonic on an integer with half a unit of margin, which is
    // about 153 px per harmonic.
    drawFrame (g, bars, "Harmonics of a 1 kHz tone at the operating level: drive 0 dB (dim) and +12 dB (bright)",
               "harmonic", "dB below the fundamental", { 2, 3, 4, 5, 6, 7, 8, 9, 10 }, { -140, -120, -100, -80, -60, -40, -20, 0 },
               [] (double h) { return "H" + juce::String (static_cast<int> (h)); });
    for (std::size_t p = 0; p < paths.size(); ++p)
    {
        for (int h = 2; h <= harmonics; ++h)
        {
            // The three paths sit at -34, 0 and +34 px around each harmonic's x position.
            const float centre = bars.x (h) + (static_cast<float> (p) - 1.0f) * 34.0f;
            for (int driven = 0; driven < 2; ++driven)
            {
                const auto& values = driven == 0 ? results[p].harmonicsDbc : results[p].harmonicsDbcDriven;
                // h - 2 because the vectors start at H2.
                const double v = values[static_cast<std::size_t> (h - 2)];
                // The undriven bar starts 15 px left of centre and the driven bar at centre; each
                // is 13 px wide.
                const float left = centre - 15.0f + static_cast<float> (driven) * 15.0f;
                g.setColour (paths[p].colour.withAlpha (driven == 0 ? 0.45f : 1.0f));
                // Bars run from the value down to the bottom edge. A value at or below -140 dB
                // clamps to the bottom and draws with zero height.
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, bars.y (v), left + 13.0f, bars.area.getBottom()));
            }
        }
    }

    // 2. THD against input level.
    const Plot thd { { 110.0f, 600.0f, 620.0f, 420.0f }, -36.0, 6.0, -120.0, 0.0, false };
    // Linear axes: -36..+6 dBFS against -120..0 dB THD.
    drawFrame (g, thd, "Total harmonic distortion of 1 kHz against level", "input level (dBFS)", "THD (dB)",
               { -36, -30, -24, -18, -12, -6, 0, 6 }, { -120, -100, -80, -60, -40, -20, 0 },
               [] (double v) { return juce::String (v, 0); });
    for (std::size_t p = 0; p < paths.size(); ++p)
        drawCurve (g, thd, results[p].thd, paths[p].colour, 2.0f);

    // 3. Frequency response at a low level.
    const Plot response { { 920.0f, 600.0f, 620.0f, 420.0f }, 10.0, 22000.0, -12.0, 3.0, true };
    // Logarithmic x axis from 10 Hz to 22 kHz. Tick labels at 1000 and above print in thousands
    // with a "k", for example 2000 becomes "2k".
    drawFrame (g, response, "Frequency response at -40 dBFS", "frequency (Hz)", "gain (dB)",
               { 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 }, { -12, -9, -6, -3, 0, 3 },
               [] (double f) { return f >= 1000.0 ? juce::String (f / 1000.0, 0) + "k" : juce::String (f, 0); });
    for (std::size_t p = 0; p < paths.size(); ++p)
        drawCurve (g, response, results[p].response, paths[p].colour, 4.5f - 1.5f * static_cast<float> (p)); // overlaps stay visible

    juce::String error;
    // A hidden sibling named ".<name>.partial" is written first and then moved, so the output name
    // only ever holds a complete image.
    const auto temporary = options.output.getSiblingFile ("." + options.output.getFileName() + ".partial");
    {
        // The stream lives in its own block so it is closed before moveFileTo runs.
        juce::FileOutputStream out (temporary);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            temporary.deleteFile();
            std::fprintf (stderr, "velkor-render: cannot write %s\n", options.output.getFullPathName().toRawUTF8());
            return exitOutput;
        }
    }
    // If the move fails, the temporary file is removed so no partial file stays beside the output.
    if (! temporary.moveFileTo (options.output))
    {
        temporary.deleteFile();
        std::fprintf (stderr, "velkor-render: cannot write %s\n", options.output.getFullPathName().toRawUTF8());
        return exitOutput;
    }

    std::printf ("velkor-render: analysis written to %s\n", options.output.getFullPathName().toRawUTF8());
    // Prints H2 and H3, indices 0 and 1, for both drive settings of each path.
    for (std::size_t p = 0; p < paths.size(); ++p)
        std::printf ("  %-42s H2 %6.1f dBc, H3 %6.1f dBc at the operating level; %6.1f / %6.1f dBc at +12 dB drive\n",
                     paths[p].label.toRawUTF8(), results[p].harmonicsDbc[0], results[p].harmonicsDbc[1],
                     results[p].harmonicsDbcDriven[0], results[p].harmonicsDbcDriven[1]);
    return exitOk;
}

} // namespace zemdo::velkor
