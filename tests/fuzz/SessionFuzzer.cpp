// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a velkor-render session file, which people exchange and download. Whatever arrives, the reader
// must neither crash, hang nor leak, must say why it refuses; and a session it takes, once written again, it must
// take again as the same session.

#include "tools/session/SessionFile.h"

#include <cstdlib>

namespace
{
using namespace zemdo::velkor;

const juce::File sessionFile ("/velkor-fuzz/sessions/mix.json");

bool sameTracks (const RenderOptions& a, const RenderOptions& b)
{
    if (a.tracks.size() != b.tracks.size())
        return false;
    for (std::size_t t = 0; t < a.tracks.size(); ++t)
    {
        const auto &x = a.tracks[t], &y = b.tracks[t];
        if (juce::File (x.file) != juce::File (y.file) || x.driveDb != y.driveDb || x.dnaPercent != y.dnaPercent
            || x.gainDb != y.gainDb || x.pan != y.pan || x.mute != y.mute || x.group != y.group)
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    RenderOptions options;
    juce::String problem;
    if (! parseSession (data, size, sessionFile, options, problem))
    {
        if (problem.isEmpty())
            std::abort(); // refused without a reason
        return 0;
    }
    if (options.tracks.empty() || options.tracks.size() > static_cast<std::size_t> (settings::tracks.maximum))
        std::abort();

    // As the tool does when neither the session nor the command line names one.
    if (options.output == juce::File() && ! options.outputToStandardOut)
        options.output = sessionFile.getSiblingFile ("velkor-render.wav");

    // The writer may refuse (an output outside the folder is the renderer's to refuse); what it writes, the reader
    // reads back as written.
    juce::String error;
    const auto rate = options.sampleRate.value_or (48000.0);
    const auto seconds = options.lengthSeconds.value_or (1.0);
    const auto text = sessionFileText (options, sessionFile, rate, seconds, error);
    if (! text.has_value())
        return 0;
    RenderOptions again;
    if (! parseSession (text->data(), text->size(), sessionFile, again, problem) || ! sameTracks (options, again)
        || again.sampleRate != rate || again.lengthSeconds != seconds || again.output != options.output)
        std::abort();
    return 0;
}
