// velkor-render: a small console host. Loads the built Velkor bundles through JUCE's VST3 hosting, as a DAW
// does, renders tracks through a console of them, and can draw the console's measured character.

#include "tools/Analysis.h"
#include "tools/RenderOptions.h"
#include "tools/RenderSession.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    using namespace zemdo::velkor;
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    auto options = parseRenderOptions (arguments, error);
    if (! options.has_value())
    {
        std::fprintf (stderr, "velkor-render: %s\n(velkor-render --help lists the options)\n", error.toRawUTF8());
        return exitUsage;
    }
    if (options->mode == RenderOptions::Mode::help)
    {
        std::printf ("%s", renderUsage().toRawUTF8());
        return exitOk;
    }
    if (options->channelBundle == juce::File())
        options->channelBundle = juce::File (VELKOR_CHANNEL_BUNDLE);
    if (options->busBundle == juce::File())
        options->busBundle = juce::File (VELKOR_BUS_BUNDLE);

    const bool analyze = options->mode == RenderOptions::Mode::analyze;
    if (options->output == juce::File())
        options->output = juce::File::getCurrentWorkingDirectory().getChildFile (analyze ? "velkor-analysis.png" : "velkor-render.wav");

    return analyze ? runAnalysis (*options) : runRender (*options);
}
