/*
 * Measures each plug-in path by loading fresh instances through the bundle host, feeding them
 * synthetic signals and reading what comes out: the harmonics of a 1 kHz tone at two drives, THD
 * over a sweep of input levels, and the frequency response taken from a quiet impulse. runAnalysis
 * builds the three paths and resolves the output file before any measuring, so an unusable target
 * fails at once. It then measures each path in turn through one Bench, which counts progress steps
 * and stops the work when a signal arrives. The Measurements are filled in a fixed order that draw
 * and the printed summary index by position, then the chart is encoded as a PNG and written whole.
 */
#include "tools/analysis/Analysis.h"

#include "tools/console/BundleHost.h"
#include "tools/console/ConsoleGraph.h"
#include "tools/console/ProgressBar.h"
#include "tools/files/OutputFile.h"
#include "tools/system/Interruption.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>

namespace zemdo::velkor
{

namespace
{
    // Each instance is prepared for this block length, and run never hands it a longer block.
    constexpr int blockSize = 512;
    // The test tone: harmonicAmplitudes correlates against its multiples, and corner takes its bin
    // as the 0 dB reference.
    constexpr double tone = 1000.0;
    // Counts the fundamental too: h runs 1..10, so amplitudes[0] is the fundamental and
    // amplitudes[9] is H10.
    constexpr int harmonics = 10;
    // The sweep from -36 to +6 dBFS in 2 dB steps gives 22 levels, (6 - -36) / 2 + 1; runAnalysis
    // derives its step count from the same constants.
    constexpr double thdLowest = -36.0, thdHighest = 6.0, thdStep = 2.0;
    // Drive for the second harmonic pass, drawn as the bright bars.
    constexpr float drivenDb = 12.0f;
    constexpr double responseLevel = 0.01; // -40 dBFS: every stage stays linear

    /** One thing to measure: a plug-in with a role, a drive and a line style. */
    struct Path
    {
        juce::String label;
        juce::File bundle;
        // Passed to the host to pick the plug-in inside the bundle.
        const char* pluginName;
        // isBus decides whether the bus role parameter is set at all; group then picks which role
        // text it gets.
        bool isBus;
        bool group;
        float driveDb;
        juce::Colour colour;
        // lineWidth and dashed style both the curves and the legend samples, through strokeStyled.
        float lineWidth;
        bool dashed;
    };

    // Filled only by measure; each harmonics vector holds nine entries, H2 first.
    struct Measurements
    {
        std::vector<double> harmonicsDbc; // H2..H10 relative to the fundamental, at the chosen drive and at +12 dB
        std::vector<double> harmonicsDbcDriven;
        std::vector<std::pair<double, double>> thd;      // input dBFS -> THD in dB
        std::vector<std::pair<double, double>> response; // Hz -> dB
        double lowCorner = 0.0, highCorner = 0.0;        // -3 dB points against 1 kHz; 0 where none was found
    };

    /** What a measurement needs besides the path, and what stops it early. */
    struct Bench
    {
        BundleHost host;
        double rate;
        int operatingLevelDb;
        ProgressBar progress;
        int steps = 0, totalSteps = 1;

        // Advances the bar by one of totalSteps and returns false once a signal has arrived, which
        // makes measure stop. totalSteps starts at 1 so the division is defined before runAnalysis
        // sets the real count.
        bool step()
        {
            progress.update (static_cast<double> (++steps) / totalSteps);
            return interruptingSignal() == 0;
        }
    };

    // Returns a fresh, mono, prepared instance, or nullptr with error set by the host or the first
    // setter that failed.
    std::unique_ptr<juce::AudioPluginInstance> load (Bench& bench, const Path& path, float driveDb, juce::String& error)
    {
        auto instance = bench.host.load (path.bundle, path.pluginName, VELKOR_VENDOR, bench.rate, blockSize, error);
        if (instance == nullptr)
            return nullptr;
        setMainLayout (*instance, juce::AudioChannelSet::mono());
        // The && chain stops at the first failing setter, so the later parameters are left unset;
        // the bus role is only touched for bus paths.
        if (! (setParameterFromText (*instance, parameters::drive.id, juce::String (driveDb), error)
               && setParameterFromText (*instance, parameters::referenceLevel.id,
                                        operatingLevelText (bench.operatingLevelDb), error)
               && (! path.isBus
                   || setParameterFromText (*instance, parameters::busRole.id, roleText (path.group), error))))
            return nullptr;
        // Prepared only after every parameter is set, so processing starts from the requested
        // values.
        prepareHosted (*instance, bench.rate, blockSize);
        return instance;
    }

    /** Runs a mono signal through an instance after a short silence that lets the parameter ramps settle. */
    std::vector<float> run (juce::AudioPluginInstance& instance, const std::vector<float>& input)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (1, blockSize);
        // 20 silent blocks, 10240 samples, about 0.21 s at 48 kHz.
        for (int i = 0; i < 20; ++i)
        {
            block.clear();
            instance.processBlock (block, midi);
        }
        std::vector<float> output (input.size());
        // The last block may be shorter: 72000 samples give 140 full blocks (71680 samples) and
        // one of 320.
        for (std::size_t start = 0; start < input.size(); start += blockSize)
        {
            const int n = static_cast<int> (juce::jmin<std::size_t> (blockSize, input.size() - start));
            juce::AudioBuffer<float> part (1, n);
            part.copyFrom (0, 0, input.data() + start, n);
            instance.processBlock (part, midi);
            std::copy (part.getReadPointer (0), part.getReadPointer (0) + n,
                       output.begin() + static_cast<std::ptrdiff_t> (start));
        }
        return output;
    }

    /** Level of each harmonic over a whole number of cycles (exact for a periodic signal, no window needed). */
    std::vector<double> harmonicAmplitudes (const std::vector<float>& signal, std::size_t from, std::size_t count,
                                            double rate)
    {
        std::vector<double> amplitudes;
        for (int h = 1; h <= harmonics; ++h)
        {
            double re = 0.0, im = 0.0;
            for (std::size_t i = 0; i < count; ++i)
            {
                // Phase of the h-th harmonic of the tone at sample i.
                const double phase = juce::MathConstants<double>::twoPi * tone * h * static_cast<double> (i) / rate;
                re += signal[from + i] * std::cos (phase);
                im += signal[from + i] * std::sin (phase);
            }
            // Over a whole number of cycles, a sine of amplitude A sums to A * count / 2 in the
            // correlation, so doubling and dividing by count gives A. A window of rate samples is
            // exactly 1000 cycles of 1 kHz, and every harmonic fits whole too.
            amplitudes.push_back (2.0 * std::sqrt (re * re + im * im) / static_cast<double> (count));
        }
        return amplitudes;
    }

    std::vector<float> sine (double amplitude, std::size_t length, double rate)
    {
        std::vector<float> s (length);
        for (std::size_t i = 0; i < length; ++i)
            s[i] = static_cast<float> (
                amplitude * std::sin (juce::MathConstants<double>::twoPi * tone * static_cast<double> (i) / rate));
        return s;
    }

    double dB (double x)
    {
        // The floor keeps silence at -240 dB instead of minus infinity.
        return 20.0 * std::log10 (juce::jmax (x, 1.0e-12));
    }

    /** Where the response first falls 3 dB below its value at 1 kHz, walking from 1 kHz by step (-1 down, +1 up)
        through the magnitudes of FFT bins binHz apart; interpolated between bins. 0 when it never does. */
    double corner (const std::vector<float>& magnitudes, int lastBin, double binHz, int step)
    {
        // The bin nearest 1 kHz: at 48 kHz with 65536 points binHz is about 0.732, so 1000 / 0.732
        // rounds to bin 1365.
        const int reference = juce::roundToInt (tone / binHz);
        const double threshold = dB (magnitudes[static_cast<std::size_t> (reference)]) - 3.0;
        for (int bin = reference + step; bin >= 1 && bin <= lastBin; bin += step)
        {
            const double here = dB (magnitudes[static_cast<std::size_t> (bin)]);
            if (here < threshold)
            {
                const double before = dB (magnitudes[static_cast<std::size_t> (bin - step)]);
                // Linear in dB between the last bin above the threshold and the first below it:
                // before -2, here -4 and threshold -3 give a fraction of 0.5, halfway between the
                // two bins.
                const double fraction = (before - threshold) / (before - here);
                return (static_cast<double> (bin - step) + step * fraction) * binHz;
            }
        }
        return 0.0;
    }

    bool measure (Bench& bench, const Path& path, Measurements& m, juce::String& error)
    {
        const double rate = bench.rate;
        const double operatingLevel = std::pow (10.0, bench.operatingLevelDb / 20.0);
        // Half a second is thrown away while the stages settle, then one second is measured: 24000
        // and 48000 samples at 48 kHz.
        const std::size_t settle = static_cast<std::size_t> (rate / 2), window = static_cast<std::size_t> (rate);

        // Two passes, the path's own drive and then drivenDb, each on a newly loaded instance.
        for (float driveDb : { path.driveDb, drivenDb })
        {
            auto instance = load (bench, path, driveDb, error);
            if (instance == nullptr)
                return false;
            const auto out = run (*instance, sine (operatingLevel, settle + window, rate));
            const auto a = harmonicAmplitudes (out, settle, window, rate);
            // The first pass lands in harmonicsDbc because it is still empty, the second in
            // harmonicsDbcDriven; this needs m to start empty.
            auto& target = m.harmonicsDbc.empty() ? m.harmonicsDbc : m.harmonicsDbcDriven;
            // h from 1 to 9 takes amplitudes 1..9, H2..H10, each relative to the fundamental in
            // amplitudes[0].
            for (int h = 1; h < harmonics; ++h)
                target.push_back (dB (a[static_cast<std::size_t> (h)] / a[0]));
            if (! bench.step())
                return false;
        }

        // One instance serves the whole sweep; each level gets run's silent lead-in and its own
        // settle time before the window.
        auto instance = load (bench, path, path.driveDb, error);
        if (instance == nullptr)
            return false;
        // The 0.01 slack keeps +6 dBFS in the sweep even if the repeated additions drift just past
        // it.
        for (double level = thdLowest; level <= thdHighest + 0.01; level += thdStep)
        {
            const auto out = run (*instance, sine (std::pow (10.0, level / 20.0), settle + window, rate));
            const auto a = harmonicAmplitudes (out, settle, window, rate);
            double distortion = 0.0;
            // Power sum of H2..H10; THD is its root over the fundamental.
            for (std::size_t h = 1; h < a.size(); ++h)
                distortion += a[h] * a[h];
            m.thd.push_back ({ level, dB (std::sqrt (distortion) / a[0]) });
            if (! bench.step())
                return false;
        }

        // A quiet impulse: the stages stay linear, so its spectrum is the frequency response. At least 1.3 s
        // long, so that the bins lie closely enough to find the low corner.
        const int order = static_cast<int> (std::ceil (std::log2 (rate * 1.3)));
        // At 48 kHz, 1.3 s is 62400 samples; log2 is about 15.93, so order 16 and 65536 samples,
        // about 1.37 s.
        const int size = 1 << order;
        // A new instance, so nothing left over from the THD sweep reaches the impulse.
        auto fresh = load (bench, path, path.driveDb, error);
        if (fresh == nullptr)
            return false;
        std::vector<float> impulse (static_cast<std::size_t> (size), 0.0f);
        impulse[0] = static_cast<float> (responseLevel);
        const auto response = run (*fresh, impulse);
        // performFrequencyOnlyForwardTransform needs an array twice the FFT size; the upper half
        // starts as zeros.
        std::vector<float> fftData (static_cast<std::size_t> (2 * size), 0.0f);
        for (int i = 0; i < size; ++i)
            fftData[static_cast<std::size_t> (i)] =
                response[static_cast<std::size_t> (i)] / static_cast<float> (responseLevel);
        juce::dsp::FFT fft (order);
        fft.performFrequencyOnlyForwardTransform (fftData.data());

        const double binHz = rate / size;
        // Bins stop at 0.49 of the rate, short of Nyquist: at 48 kHz that is 23520 Hz, bin 32112.
        const int lastBin = static_cast<int> (0.49 * rate / binHz);
        m.lowCorner = corner (fftData, lastBin, binHz, -1);
        m.highCorner = corner (fftData, lastBin, binHz, 1);
        // Points 5% apart lie evenly on the log axis: 10 Hz up to 22 kHz gives about 158 of them.
        for (double f = 10.0; f <= juce::jmin (22000.0, 0.49 * rate); f *= 1.05)
        {
            // Between bins: near 10 Hz the points lie closer together than the bins do.
            const auto bin = static_cast<std::size_t> (f / binHz);
            const double fraction = f / binHz - static_cast<double> (bin);
            m.response.push_back ({ f, (1.0 - fraction) * dB (fftData[bin]) + fraction * dB (fftData[bin + 1]) });
        }
        // The response counts as one more progress step.
        return bench.step();
    }

    //==============================================================================
    // Drawing.

    const juce::Colour background (0xff111210), panel (0xff1b1d19), grid (0xff35372f), ink (0xffe9e6d6),
        brass (0xffd5a648);

    // Maps data values to pixels inside area. y is clamped to its range, so curves past the edges
    // run along them, while x is not clamped. A log axis needs xMin above zero.
    struct Plot
    {
        juce::Rectangle<float> area;
        double xMin, xMax, yMin, yMax;
        bool logX;

        float x (double v) const
        {
            // On the 10 Hz to 22 kHz log axis, 1 kHz gives t = ln 100 / ln 2200, about 0.60 of the
            // width.
            const double t = logX ? std::log (v / xMin) / std::log (xMax / xMin) : (v - xMin) / (xMax - xMin);
            return area.getX() + static_cast<float> (t) * area.getWidth();
        }
        float y (double v) const
        {
            const double t = (juce::jlimit (yMin, yMax, v) - yMin) / (yMax - yMin);
            return area.getBottom() - static_cast<float> (t) * area.getHeight();
        }
    };

    void drawFrame (juce::Graphics& g, const Plot& p, const juce::String& title, const juce::String& xLabel,
                    const juce::String& yLabel, const std::vector<double>& xTicks, const std::vector<double>& yTicks,
                    const std::function<juce::String (double)>& xText)
    {
        g.setColour (panel);
        // The panel reaches 60 px past the sides and 44 px above and below, plus 6 px more at the
        // bottom, to hold the tick labels, title and axis labels drawn outside the area.
        g.fillRoundedRectangle (p.area.expanded (60.0f, 44.0f).withTrimmedBottom (-6.0f), 8.0f);
        g.setFont (juce::Font (12.0f));
        for (double t : xTicks)
        {
            g.setColour (grid);
            g.drawVerticalLine (juce::roundToInt (p.x (t)), p.area.getY(), p.area.getBottom());
            g.setColour (ink.withAlpha (0.7f));
            g.drawText (xText (t), juce::Rectangle<float> (p.x (t) - 30.0f, p.area.getBottom() + 4.0f, 60.0f, 16.0f),
                        juce::Justification::centred);
        }
        for (double t : yTicks)
        {
            g.setColour (grid);
            g.drawHorizontalLine (juce::roundToInt (p.y (t)), p.area.getX(), p.area.getRight());
            g.setColour (ink.withAlpha (0.7f));
            g.drawText (juce::String (t, 0),
                        juce::Rectangle<float> (p.area.getX() - 50.0f, p.y (t) - 8.0f, 44.0f, 16.0f),
                        juce::Justification::centredRight);
        }
        g.setColour (brass);
        g.setFont (juce::Font (16.0f).withTypefaceStyle ("Bold"));
        g.drawText (title, juce::Rectangle<float> (p.area.getX(), p.area.getY() - 34.0f, p.area.getWidth(), 22.0f),
                    juce::Justification::centredLeft);
        g.setColour (ink);
        g.setFont (juce::Font (12.0f));
        g.drawText (xLabel,
                    juce::Rectangle<float> (p.area.getX(), p.area.getBottom() + 20.0f, p.area.getWidth(), 16.0f),
                    juce::Justification::centred);
        g.drawText (yLabel, juce::Rectangle<float> (p.area.getX() - 56.0f, p.area.getY() - 16.0f, 300.0f, 14.0f),
                    juce::Justification::centredLeft);
    }

    void strokeStyled (juce::Graphics& g, const juce::Path& path, const Path& style)
    {
        g.setColour (style.colour);
        const juce::PathStrokeType stroke (style.lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
        if (! style.dashed)
        {
            g.strokePath (path, stroke);
            return;
        }
        juce::Path dashed;
        // Dashes of 9 px with 6 px gaps; the dashed outline is filled rather than stroked.
        const float pattern[] = { 9.0f, 6.0f };
        stroke.createDashedStroke (dashed, path, pattern, 2);
        g.fillPath (dashed);
    }

    void drawCurve (juce::Graphics& g, const Plot& p, const std::vector<std::pair<double, double>>& points,
                    const Path& style)
    {
        juce::Path path;
        for (std::size_t i = 0; i < points.size(); ++i)
        {
            const juce::Point<float> at (p.x (points[i].first), p.y (points[i].second));
            // The first point opens the path, each later one extends it.
            i == 0 ? path.startNewSubPath (at) : path.lineTo (at);
        }
        strokeStyled (g, path, style);
    }

    /** A legend inside a chart, in the corner its data leave free: a line in each path's style (or a block), and
        its label. */
    void drawLegend (juce::Graphics& g, const Plot& p, const std::vector<Path>& paths, juce::Justification corner,
                     bool asBlocks, const juce::String& note = {})
    {
        // A legend with a note gets a wider box and one extra row for it.
        const float width = note.isEmpty() ? 300.0f : 420.0f, rowHeight = 17.0f;
        const auto rows = static_cast<float> (paths.size() + (note.isEmpty() ? 0 : 1));
        // Places the box in the requested corner of the plot area inset by 8 px.
        const auto box =
            corner.appliedToRectangle (juce::Rectangle<float> (width, rows * rowHeight + 8.0f), p.area.reduced (8.0f));
        g.setColour (background.withAlpha (0.85f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setFont (juce::Font (12.0f));
        for (std::size_t i = 0; i < paths.size(); ++i)
        {
            const float y = box.getY() + 4.0f + rowHeight * static_cast<float> (i) + rowHeight / 2.0f;
            if (asBlocks)
            {
                g.setColour (paths[i].colour);
                g.fillRect (box.getX() + 8.0f, y - 5.0f, 26.0f, 10.0f);
            }
            else
            {
                juce::Path sample;
                sample.startNewSubPath (box.getX() + 8.0f, y);
                sample.lineTo (box.getX() + 34.0f, y);
                strokeStyled (g, sample, paths[i]);
            }
            g.setColour (ink);
            g.drawText (paths[i].label, juce::Rectangle<float> (box.getX() + 42.0f, y - 8.0f, width - 46.0f, 16.0f),
                        juce::Justification::centredLeft);
        }
        if (note.isNotEmpty())
        {
            g.setColour (ink.withAlpha (0.75f));
            g.drawText (
                note,
                juce::Rectangle<float> (box.getX() + 8.0f, box.getBottom() - rowHeight - 3.0f, width - 12.0f, 16.0f),
                juce::Justification::centredLeft);
        }
    }

    juce::String signedDb (double value)
    {
        // Only positive values get a sign, so zero reads "0.0 dB".
        return (value > 0.0 ? "+" : "") + juce::String (value, 1) + " dB";
    }

    juce::String frequencyText (double hz)
    {
        // One decimal in the chosen unit: 1500 Hz reads "1.5 kHz".
        return hz >= 1000.0 ? juce::String (hz / 1000.0, 1) + " kHz" : juce::String (hz, 1) + " Hz";
    }

    juce::Image draw (const std::vector<Path>& paths, const std::vector<Measurements>& results,
                      const RenderOptions& options, double rate)
    {
        // A cleared 1600 by 1120 ARGB image holding all three charts.
        juce::Image image (juce::Image::ARGB, 1600, 1120, true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.setColour (brass);
        g.setFont (juce::Font (26.0f).withTypefaceStyle ("Bold"));
        g.drawText ("VELKOR  -  measured through the built bundles", 40, 20, 1200, 36,
                    juce::Justification::centredLeft);
        g.setColour (ink.withAlpha (0.8f));
        g.setFont (juce::Font (14.0f));
        const auto drives =
            "channel drive " + signedDb (options.channelDriveDb) + ", bus drive " + signedDb (options.busDriveDb);
        g.drawText (juce::String (rate / 1000.0, 1) + " kHz host rate, default tolerances, operating level "
                        + juce::String (options.operatingLevelDb) + " dBFS, " + drives + ", mono",
                    42, 56, 1400, 20, juce::Justification::centredLeft);

        // 1. Harmonics of a 1 kHz tone at the operating level, at the chosen drive and with +12 dB.
        const Plot bars { { 110.0f, 150.0f, 1380.0f, 300.0f }, 1.5, 10.5, -140.0, 0.0, false };
        drawFrame (g, bars,
                   "Harmonics of a 1 kHz tone at the operating level (" + juce::String (options.operatingLevelDb)
                       + " dBFS)",
                   "harmonic", "level relative to the fundamental (dBc)", { 2, 3, 4, 5, 6, 7, 8, 9, 10 },
                   { -140, -120, -100, -80, -60, -40, -20, 0 },
                   [] (double h) { return "H" + juce::String (static_cast<int> (h)); });
        for (std::size_t p = 0; p < paths.size(); ++p)
        {
            for (int h = 2; h <= harmonics; ++h)
            {
                // Bars for each path sit at offsets (p - 1) * 34 px from the harmonic's tick: -34,
                // 0 and +34 for the three paths.
                const float centre = bars.x (h) + (static_cast<float> (p) - 1.0f) * 34.0f;
                for (int driven = 0; driven < 2; ++driven)
                {
                    const auto& values = driven == 0 ? results[p].harmonicsDbc : results[p].harmonicsDbcDriven;
                    // h - 2 because the vectors start at H2.
                    const double v = values[static_cast<std::size_t> (h - 2)];
                    // The dim bar for the chosen drive sits left of the bright +12 dB one, each 13
                    // px wide with a 2 px gap.
                    const float left = centre - 15.0f + static_cast<float> (driven) * 15.0f;
                    g.setColour (paths[p].colour.withAlpha (driven == 0 ? 0.45f : 1.0f));
                    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, bars.y (v), left + 13.0f,
                                                                            bars.area.getBottom()));
                }
            }
        }
        drawLegend (g, bars, paths, juce::Justification::topRight, true, "dim: " + drives + "; bright: drive +12 dB");

        // 2. THD against input level, with the operating level marked.
        const Plot thd { { 110.0f, 600.0f, 620.0f, 420.0f }, thdLowest, thdHighest, -120.0, 0.0, false };
        drawFrame (g, thd, "THD of 1 kHz against input level", "input level (dBFS)", "THD (dB), " + drives,
                   { -36, -30, -24, -18, -12, -6, 0, 6 }, { -120, -100, -80, -60, -40, -20, 0 },
                   [] (double v) { return juce::String (v, 0); });
        {
            // The marker sits at the operating level on the input axis, which x does not clamp.
            const float x = thd.x (options.operatingLevelDb);
            juce::Path marker;
            marker.startNewSubPath (x, thd.area.getY());
            marker.lineTo (x, thd.area.getBottom());
            juce::Path dotted;
            const float pattern[] = { 3.0f, 4.0f };
            juce::PathStrokeType (1.5f).createDashedStroke (dotted, marker, pattern, 2);
            g.setColour (ink.withAlpha (0.8f));
            g.fillPath (dotted);
            g.setFont (juce::Font (12.0f));
            g.drawText ("operating level " + juce::String (options.operatingLevelDb) + " dBFS",
                        juce::Rectangle<float> (x + 5.0f, thd.area.getY() + 4.0f, 200.0f, 16.0f),
                        juce::Justification::centredLeft);
        }
        for (std::size_t p = 0; p < paths.size(); ++p)
            drawCurve (g, thd, results[p].thd, paths[p]);
        drawLegend (g, thd, paths, juce::Justification::bottomRight, false);

        // 3. Frequency response at a low level; the axis reaches down to the deepest point drawn.
        double lowest = 0.0;
        for (const auto& r : results)
            for (const auto& [f, gain] : r.response)
                lowest = juce::jmin (lowest, gain);
        // The lowest gain, rounded down to a multiple of 6 and no higher than -12: a lowest point
        // of -19.4 dB gives floor(-3.23) = -4 and an axis floor of -24. lowest starts at 0, so
        // curves that stay above 0 dB still get -12.
        const double floorDb = juce::jmin (-12.0, 6.0 * std::floor (lowest / 6.0));
        std::vector<double> gainTicks;
        // Ticks run down from +3 dB, every 3 dB unless the axis goes below -24 dB.
        const double tickStep = floorDb < -24.0 ? 6.0 : 3.0;
        for (double t = 3.0; t >= floorDb - 0.01; t -= tickStep)
            gainTicks.push_back (t);
        const Plot response {
            { 920.0f, 600.0f, 620.0f, 420.0f }, 10.0, juce::jmin (22000.0, 0.49 * rate), floorDb, 3.0, true
        };
        drawFrame (g, response, "Frequency response at -40 dBFS", "frequency (Hz)", "gain (dB)",
                   { 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 }, gainTicks,
                   [] (double f) { return f >= 1000.0 ? juce::String (f / 1000.0, 0) + "k" : juce::String (f, 0); });
        for (std::size_t p = 0; p < paths.size(); ++p)
            drawCurve (g, response, results[p].response, paths[p]);
        drawLegend (g, response, paths, juce::Justification::bottomRight, false);
        return image;
    }
} // namespace

int runAnalysis (const RenderOptions& options)
{
    // Both bus paths load the same bundle and differ only in role and line style; the channel path
    // has no role to set.
    const std::vector<Path> paths = {
        { "Channel (current driver)", options.channelBundle, "Velkor Channel", false, false, options.channelDriveDb,
          juce::Colour (0xffd5a648), 4.0f, false },
        { "Bus, main (receiver + output stage)", options.busBundle, "Velkor Bus", true, false, options.busDriveDb,
          juce::Colour (0xff6fc45f), 2.5f, false },
        { "Bus, group (receiver + group + re-drive)", options.busBundle, "Velkor Bus", true, true, options.busDriveDb,
          juce::Colour (0xff59a8d8), 2.5f, true },
    };

    juce::String error;
    ExitCode code = exitOk;
    // The output is resolved before the minutes of measuring, so a target that cannot be used
    // stops the run at once.
    const auto target = resolveOutput ({ options.output, "picture", {}, std::nullopt, nullptr }, error, code);
    if (! target.has_value())
    {
        std::fprintf (stderr, "velkor-render: %s\n", error.toRawUTF8());
        return code;
    }

    // With no rate given, the bench runs at 48 kHz.
    Bench bench { {}, options.sampleRate.value_or (48000.0), options.operatingLevelDb, ProgressBar (options.progress) };
    // Per path: two harmonic passes, 21 steps plus one for the 22 sweep levels, and one for the
    // response, 25 in all; 75 for three paths.
    bench.totalSteps =
        static_cast<int> (paths.size()) * (2 + static_cast<int> ((thdHighest - thdLowest) / thdStep) + 1 + 1);
    std::vector<Measurements> results (paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
    {
        if (! measure (bench, paths[i], results[i], error))
        {
            bench.progress.finish();
            // A failure during an interruption reports the signal and exits with exitInterrupted
            // plus its number; any other failure is a load or parameter error.
            if (const int signal = interruptingSignal(); signal != 0)
            {
                std::fprintf (stderr, "velkor-render: interrupted (%s); no picture was written\n", signalName (signal));
                return exitInterrupted + signal;
            }
            std::fprintf (stderr, "velkor-render: %s\n", error.toRawUTF8());
            return exitBundle;
        }
    }
    bench.progress.finish();

    const auto image = draw (paths, results, options, bench.rate);
    juce::MemoryOutputStream picture;
    // The picture is encoded into memory first and then written as one whole file.
    if (! juce::PNGImageFormat().writeImageToStream (image, picture))
    {
        std::fprintf (stderr, "velkor-render: cannot write %s: the picture could not be encoded\n",
                      target->file.getFullPathName().toRawUTF8());
        return exitOutput;
    }
    if (! writeWholeFile (*target, picture.getMemoryBlock(), error))
    {
        std::fprintf (stderr, "velkor-render: %s\n", error.toRawUTF8());
        return exitOutput;
    }

    std::printf ("velkor-render: analysis written to %s\n", options.output.getFullPathName().toRawUTF8());
    std::printf ("  at %.0f Hz, operating level %d dBFS; bundles %s and %s\n", bench.rate, options.operatingLevelDb,
                 options.channelBundle.getFullPathName().toRawUTF8(), options.busBundle.getFullPathName().toRawUTF8());
    for (std::size_t p = 0; p < paths.size(); ++p)
    {
        const auto& r = results[p];
        // harmonicsDbc[0] and [1] are H2 and H3, the same order for both drives.
        std::printf ("  %-42s H2 %6.1f dBc, H3 %6.1f dBc at drive %+.1f dB; %6.1f / %6.1f dBc at +12 dB drive\n",
                     paths[p].label.toRawUTF8(), r.harmonicsDbc[0], r.harmonicsDbc[1],
                     static_cast<double> (paths[p].driveDb), r.harmonicsDbcDriven[0], r.harmonicsDbcDriven[1]);
        std::printf ("  %-42s -3 dB at %s (low) and %s (high), against 1 kHz at -40 dBFS\n", "",
                     r.lowCorner > 0.0 ? frequencyText (r.lowCorner).toRawUTF8() : "none above 1 Hz",
                     r.highCorner > 0.0 ? frequencyText (r.highCorner).toRawUTF8() : "none below half the rate");
    }
    return exitOk;
}

} // namespace zemdo::velkor
