#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <unistd.h>

namespace zemdo::velkor
{

/** A progress bar on standard error, shown only when that is a terminal and only once the work has taken
    about a second, so short runs and redirected output stay clean. */
class ProgressBar
{
public:
    explicit ProgressBar (bool wanted) : enabled (wanted && isatty (STDERR_FILENO) != 0) {}
    ~ProgressBar() { finish(); }

    void update (double fraction)
    {
        if (! enabled)
            return;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - started < 1000.0 || now - lastDrawn < 100.0)
            return;
        lastDrawn = now;
        shown = true;
        const int width = 40;
        const int filled = juce::jlimit (0, width, static_cast<int> (fraction * width));
        std::fprintf (stderr, "\rrendering [%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                      juce::String::repeatedString (".", width - filled).toRawUTF8(),
                      static_cast<int> (fraction * 100.0));
        std::fflush (stderr);
    }

    void finish()
    {
        if (shown)
            std::fprintf (stderr, "\r%60s\r", "");
        shown = false;
    }

private:
    bool enabled;
    bool shown = false;
    double started = juce::Time::getMillisecondCounterHiRes();
    double lastDrawn = 0.0;
};

} // namespace zemdo::velkor
