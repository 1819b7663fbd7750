// SPDX-License-Identifier: GPL-3.0-or-later
// velkor-render: a small console host. Loads the built Velkor bundles through JUCE's VST3 hosting, as a DAW
// does, renders tracks through a console of them, and can draw the console's measured character.

#include "tools/analysis/Analysis.h"
#include "tools/console/RenderSession.h"
#include "tools/session/CommandLine.h"
#include "tools/session/SessionFile.h"
#include "tools/system/Interruption.h"
#include "tools/system/Platform.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <tuple>

namespace
{
/** The bundle to load when none was named: the first of the platform's places that has it (the installed layouts
    and the build tree this executable was built in, found relative to it, so no build path is compiled in).
    Nothing when none of them has it. */
juce::File findBundle (const juce::String& bundleName, const juce::String& builtRelativeToExecutable,
                       const juce::String& formatFolder)
{
    for (const auto& candidate :
         zemdo::velkor::platform::bundlePlaces (bundleName, builtRelativeToExecutable, formatFolder))
        if (candidate.isDirectory())
            return candidate;
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    using namespace zemdo::velkor;
    watchForInterruption();
    platform::prepareConsole();
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto arguments = platform::commandLineArguments (argc, argv);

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
    if (options->mode == RenderOptions::Mode::version)
    {
        std::printf ("velkor-render %s\n", VELKOR_VERSION);
        return exitOk;
    }

    if (options->session != juce::File())
    {
        ExitCode code = exitOk;
        if (! readSessionFile (*options, error, code))
        {
            std::fprintf (stderr, "velkor-render: %s\n", error.toRawUTF8());
            return code;
        }
    }

    const bool lv2 = options->pluginFormat == PluginFormat::lv2;
    const juce::String formatFolder = lv2 ? "lv2" : "vst3";
    for (auto [bundle, name, built] :
         { std::tuple (&options->channelBundle, juce::String ("Velkor Channel.") + formatFolder,
                       lv2 ? VELKOR_BUILT_CHANNEL_LV2 : VELKOR_BUILT_CHANNEL_VST3),
           std::tuple (&options->busBundle, juce::String ("Velkor Bus.") + formatFolder,
                       lv2 ? VELKOR_BUILT_BUS_LV2 : VELKOR_BUILT_BUS_VST3) })
    {
        if (*bundle != juce::File())
            continue;
        *bundle = findBundle (name, built, formatFolder);
        if (*bundle == juce::File())
        {
            std::fprintf (stderr, "velkor-render: bundle not found: no %s %s; name one with --%s-bundle\n",
                          name.toRawUTF8(), platform::describeBundlePlaces (formatFolder).toRawUTF8(),
                          bundle == &options->channelBundle ? "channel" : "bus");
            return exitBundle;
        }
    }

    const bool analyze = options->mode == RenderOptions::Mode::analyze;
    if (options->output == juce::File() && ! options->outputToStandardOut)
        options->output = juce::File::getCurrentWorkingDirectory().getChildFile (analyze ? "velkor-analysis.png"
                                                                                         : "velkor-render.wav");

    return analyze ? runAnalysis (*options) : runRender (*options);
}
