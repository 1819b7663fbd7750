/*
 * Resolves the output path and the format it implies, and refuses combinations the writers cannot
 * produce. Also gives each group a default bus and lists the files a run reads.
 */
#include "tools/session/RenderOptions.h"

namespace zemdo::velkor
{

bool setOutput (RenderOptions& options, const juce::String& output, juce::String& error)
{
    // "-" sends the output to standard output, and only then is no file set.
    options.outputToStandardOut = output == "-";
    if (output.isNotEmpty() && ! options.outputToStandardOut)
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (output);
    // A --format word wins over the extension. With neither, the format stays as it already was.
    if (options.requestedFormat.has_value())
    {
        options.format = *options.requestedFormat;
    }
    else if (output.isNotEmpty() && ! options.outputToStandardOut)
    {
        const auto fromName = formatForExtension (options.output.getFileExtension());
        if (! fromName.has_value())
        {
            error = "cannot tell the format of " + output
                + ": name it .wav, .aif, .aiff or .flac, or give --format wav|aiff|flac";
            return false;
        }
        options.format = *fromName;
    }
    if (options.outputToStandardOut && options.format != OutputFormat::wav)
    {
        error = "-o - writes WAV only (" + formatName (options.format) + " needs a file it can go back into)";
        return false;
    }
    if (options.bitDepth == 32 && options.format != OutputFormat::wav)
    {
        error = formatName (options.format) + " output holds 16 or 24 bits; --bits 32 (floating point) needs a .wav";
        return false;
    }
    return true;
}

void RenderOptions::addMissingGroupBuses()
{
    for (const auto& track : tracks)
        if (track.group != 0 && groupBuses.count (track.group) == 0)
            groupBuses[track.group] = { busDriveDb, static_cast<float> (settings::trim.defaultValue) };
}

juce::StringArray RenderOptions::filesRead() const
{
    auto files = inputs;
    // The session file is listed only when one was given.
    if (session != juce::File())
        files.add (session.getFullPathName());
    return files;
}

} // namespace zemdo::velkor
