#include "tools/RenderOptions.h"

#include <cmath>

namespace zemdo::velkor
{

namespace
{
    bool parseNumber (const juce::String& text, double& value)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789+-.eE"))
            return false;
        value = t.getDoubleValue();
        return std::isfinite (value);
    }

    /** Reads "--name value" or "--name=value" into a number within [lo, hi]. */
    bool numberIn (const juce::String& name, const juce::String& text, double lo, double hi, double& value,
                   juce::String& error)
    {
        if (! parseNumber (text, value))
        {
            error = name + " needs a number, not \"" + text + "\"";
            return false;
        }
        if (value < lo || value > hi)
        {
            error =
                name + " must be between " + juce::String (lo) + " and " + juce::String (hi) + ", not " + text.trim();
            return false;
        }
        return true;
    }

    bool wholeNumberIn (const juce::String& name, const juce::String& text, double lo, double hi, int& value,
                        juce::String& error)
    {
        double number = 0.0;
        if (! numberIn (name, text, lo, hi, number, error))
            return false;
        if (number != std::floor (number))
        {
            error = name + " needs a whole number, not " + text.trim();
            return false;
        }
        value = static_cast<int> (number);
        return true;
    }

    struct FormatName
    {
        const char* extension;
        OutputFormat format;
    };
    constexpr FormatName extensions[] = { { ".wav", OutputFormat::wav },
                                          { ".aif", OutputFormat::aiff },
                                          { ".aiff", OutputFormat::aiff },
                                          { ".flac", OutputFormat::flac } };

    std::optional<OutputFormat> formatForExtension (const juce::String& extension)
    {
        for (const auto& e : extensions)
            if (extension.equalsIgnoreCase (e.extension))
                return e.format;
        return std::nullopt;
    }

    // Options analyze acts on; every other option belongs to rendering and is refused there.
    const juce::StringArray analyzeOptions { "-o",           "--output", "--rate",           "--drive",
                                             "--bus-drive",  "--level",  "--channel-bundle", "--bus-bundle",
                                             "--no-progress" };
} // namespace

int RenderOptions::numberOfGroups() const
{
    int highest = 0;
    for (int g : groupOfTrack)
        highest = juce::jmax (highest, g);
    return highest;
}

juce::String formatName (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::aiff:
            return "AIFF";
        case OutputFormat::flac:
            return "FLAC";
        case OutputFormat::wav:
            break;
    }
    return "WAV";
}

juce::String renderUsage()
{
    return "usage: velkor-render [options] [--] [track.wav|aiff|flac ...]\n"
           "       velkor-render analyze [--rate HZ] [--drive DB] [--bus-drive DB] [--level DBFS] [-o picture.png]\n"
           "\n"
           "Renders the tracks through one Velkor Channel each, sums them (through group buses where asked)\n"
           "into a Velkor Bus, and writes the result, lined up with the input. Without tracks it renders a\n"
           "built-in demo session. All instances sit on console A.\n"
           "\n"
           "  -o, --output FILE        output file: .wav, .aif/.aiff or .flac (default velkor-render.wav);\n"
           "                           - writes WAV to standard output (the report goes to standard error)\n"
           "  --format wav|aiff|flac   output format, whatever the file name says\n"
           "  --rate HZ                render rate in whole Hz; inputs are resampled to it (default: the inputs')\n"
           "  --length SECONDS         output length (default: the longest input)\n"
           "  --bits 16|24|32          output bit depth; 32 writes floating point WAV (default 24)\n"
           "  --block N                host block size, 1..8192 (default 512)\n"
           "  --threads N              threads that run the plug-ins, 1..64 (default: one per core)\n"
           "  --double                 process in double precision\n"
           "  --drive DB               channel drive, -12..12 (default 0)\n"
           "  --dna PERCENT            channel DNA amount, 0..100 (default 35)\n"
           "  --level -20|-18|-16      operating level in dBFS (default -18)\n"
           "  --bus-drive DB           bus drive, -12..12 (default 0)\n"
           "  --trim DB                bus output trim, -18..18 (default 0)\n"
           "  --role main|group        continuation of the last bus (default main)\n"
           "  --group G:T[,T...]       send tracks T (numbered from 1) through group bus G (1..32)\n"
           "  --tracks N               demo session only: N tracks, 1..256 (default 5)\n"
           "  --automate               move drive, DNA, trim and bus drive continuously while rendering\n"
           "  --report-memory          print resident memory at each quarter of the render\n"
           "  --plugin-format vst3|lv2 which builds of the plug-ins to host (default vst3)\n"
           "  --channel-bundle PATH    Velkor Channel.vst3 or .lv2 to load (default: the installed or built one)\n"
           "  --bus-bundle PATH        Velkor Bus.vst3 or .lv2 to load (default: the installed or built one)\n"
           "  --no-progress            no progress bar\n"
           "  --version                the version\n"
           "  -h, --help               this text\n"
           "\n"
           "analyze measures the bundles at --rate (default 48000) with the channel at --drive, the buses at\n"
           "--bus-drive and both at --level, and draws the result into a PNG (default velkor-analysis.png).\n";
}

std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& arguments, juce::String& error)
{
    RenderOptions options;
    std::vector<std::pair<int, juce::Array<int>>> groups;
    std::optional<OutputFormat> requestedFormat;
    juce::String outputName;
    juce::StringArray given;

    int i = 0;
    if (arguments.size() > 0 && arguments[0] == "analyze")
    {
        options.mode = RenderOptions::Mode::analyze;
        i = 1;
    }

    bool optionsEnded = false;
    for (; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        if (optionsEnded || argument == "-" || ! argument.startsWith ("-"))
        {
            if (options.mode == RenderOptions::Mode::analyze)
            {
                error = "analyze takes no input files";
                return std::nullopt;
            }
            options.inputs.add (argument);
            continue;
        }
        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        juce::String value;
        bool hasInlineValue = false;
        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            value = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }
        given.add (argument);

        const auto takesValue = [&]() -> bool {
            if (hasInlineValue)
                return true;
            if (i + 1 >= arguments.size())
            {
                error = argument + " needs a value";
                return false;
            }
            value = arguments[++i];
            return true;
        };

        double number = 0.0;
        if (argument == "-h" || argument == "--help")
        {
            options.mode = RenderOptions::Mode::help;
            return options;
        }
        if (argument == "--version")
        {
            options.mode = RenderOptions::Mode::version;
            return options;
        }
        if (argument == "--double")
            options.doublePrecision = true;
        else if (argument == "--automate")
            options.automate = true;
        else if (argument == "--report-memory")
            options.reportMemory = true;
        else if (argument == "--tracks")
        {
            if (! takesValue() || ! wholeNumberIn (argument, value, 1.0, 256.0, options.demoTracks, error))
                return std::nullopt;
        }
        else if (argument == "--threads")
        {
            if (! takesValue() || ! wholeNumberIn (argument, value, 1.0, 64.0, options.threads, error))
                return std::nullopt;
        }
        else if (argument == "--no-progress")
            options.progress = false;
        else if (argument == "-o" || argument == "--output")
        {
            if (! takesValue())
                return std::nullopt;
            if (value.isEmpty())
            {
                error = argument + " needs a file name (or - for standard output)";
                return std::nullopt;
            }
            outputName = value;
        }
        else if (argument == "--plugin-format")
        {
            if (! takesValue())
                return std::nullopt;
            if (value != "vst3" && value != "lv2")
            {
                error = "--plugin-format must be vst3 or lv2, not " + value;
                return std::nullopt;
            }
            options.pluginFormat = value == "lv2" ? PluginFormat::lv2 : PluginFormat::vst3;
        }
        else if (argument == "--format")
        {
            if (! takesValue())
                return std::nullopt;
            if (value != "wav" && value != "aiff" && value != "flac")
            {
                error = "--format must be wav, aiff or flac, not " + value;
                return std::nullopt;
            }
            requestedFormat = formatForExtension ("." + value);
        }
        else if (argument == "--rate")
        {
            int rate = 0;
            if (! takesValue() || ! wholeNumberIn (argument, value, 8000.0, 384000.0, rate, error))
                return std::nullopt;
            options.sampleRate = rate;
        }
        else if (argument == "--length")
        {
            if (! takesValue() || ! numberIn (argument, value, 0.001, 3600.0, number, error))
                return std::nullopt;
            options.lengthSeconds = number;
        }
        else if (argument == "--bits")
        {
            if (! takesValue())
                return std::nullopt;
            if (value != "16" && value != "24" && value != "32")
            {
                error = "--bits must be 16, 24 or 32, not " + value;
                return std::nullopt;
            }
            options.bitDepth = value.getIntValue();
        }
        else if (argument == "--block")
        {
            if (! takesValue() || ! wholeNumberIn (argument, value, 1.0, 8192.0, options.blockSize, error))
                return std::nullopt;
        }
        else if (argument == "--drive" || argument == "--bus-drive")
        {
            if (! takesValue() || ! numberIn (argument, value, -12.0, 12.0, number, error))
                return std::nullopt;
            (argument == "--drive" ? options.channelDriveDb : options.busDriveDb) = static_cast<float> (number);
        }
        else if (argument == "--dna")
        {
            if (! takesValue() || ! numberIn (argument, value, 0.0, 100.0, number, error))
                return std::nullopt;
            options.dnaPercent = static_cast<float> (number);
        }
        else if (argument == "--trim")
        {
            if (! takesValue() || ! numberIn (argument, value, -18.0, 18.0, number, error))
                return std::nullopt;
            options.trimDb = static_cast<float> (number);
        }
        else if (argument == "--level")
        {
            if (! takesValue())
                return std::nullopt;
            if (value != "-20" && value != "-18" && value != "-16")
            {
                error = "--level must be -20, -18 or -16, not " + value;
                return std::nullopt;
            }
            options.operatingLevelDb = value.getIntValue();
        }
        else if (argument == "--role")
        {
            if (! takesValue())
                return std::nullopt;
            if (value != "main" && value != "group")
            {
                error = "--role must be main or group, not " + value;
                return std::nullopt;
            }
            options.mainBusIsGroup = value == "group";
        }
        else if (argument == "--group")
        {
            if (! takesValue())
                return std::nullopt;
            const auto group = value.upToFirstOccurrenceOf (":", false, false).trim();
            const auto tracks =
                juce::StringArray::fromTokens (value.fromFirstOccurrenceOf (":", false, false), ",", "");
            if (! value.containsChar (':') || ! group.containsOnly ("0123456789") || group.isEmpty()
                || group.getIntValue() < 1 || group.getIntValue() > 32 || tracks.isEmpty())
            {
                error = "--group needs GROUP:TRACK[,TRACK...] with a group from 1 to 32, not " + value;
                return std::nullopt;
            }
            for (const auto& [earlier, members] : groups)
            {
                if (earlier == group.getIntValue())
                {
                    error = "--group " + group + " is given twice; list all of its tracks in one --group";
                    return std::nullopt;
                }
            }
            juce::Array<int> numbers;
            for (const auto& track : tracks)
            {
                if (track.trim().isEmpty() || ! track.trim().containsOnly ("0123456789") || track.getIntValue() < 1)
                {
                    error = "--group: \"" + track + "\" is not a track number (tracks count from 1)";
                    return std::nullopt;
                }
                numbers.add (track.getIntValue());
            }
            groups.push_back ({ group.getIntValue(), numbers });
        }
        else if (argument == "--channel-bundle" || argument == "--bus-bundle")
        {
            if (! takesValue())
                return std::nullopt;
            (argument == "--channel-bundle" ? options.channelBundle : options.busBundle) =
                juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else
        {
            error = "unknown option " + argument;
            return std::nullopt;
        }
    }

    if (options.mode == RenderOptions::Mode::analyze)
    {
        for (const auto& option : given)
        {
            if (! analyzeOptions.contains (option))
            {
                error = "analyze does not take " + option
                    + " (it takes -o, --rate, --drive, --bus-drive, --level and the bundles)";
                return std::nullopt;
            }
        }
        if (options.sampleRate.has_value() && *options.sampleRate < 22050.0)
        {
            error =
                "analyze needs --rate of at least 22050, so that the tenth harmonic of 1 kHz lies below half the rate";
            return std::nullopt;
        }
        if (outputName.isNotEmpty() && (outputName == "-" || ! outputName.endsWithIgnoreCase (".png")))
        {
            error = "analyze writes a PNG picture: -o needs a file name ending in .png, not " + outputName;
            return std::nullopt;
        }
        if (outputName.isNotEmpty())
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (outputName);
        return options;
    }

    options.outputToStandardOut = outputName == "-";
    if (outputName.isNotEmpty() && ! options.outputToStandardOut)
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (outputName);
    if (requestedFormat.has_value())
    {
        options.format = *requestedFormat;
    }
    else if (outputName.isNotEmpty() && ! options.outputToStandardOut)
    {
        const auto fromName = formatForExtension (options.output.getFileExtension());
        if (! fromName.has_value())
        {
            error = "cannot tell the format of " + outputName
                + ": name it .wav, .aif, .aiff or .flac, or give --format wav|aiff|flac";
            return std::nullopt;
        }
        options.format = *fromName;
    }
    if (options.outputToStandardOut && options.format != OutputFormat::wav)
    {
        error = "-o - writes WAV only (" + formatName (options.format) + " needs a file it can go back into)";
        return std::nullopt;
    }
    if (options.bitDepth == 32 && options.format != OutputFormat::wav)
    {
        error = formatName (options.format) + " output holds 16 or 24 bits; --bits 32 (floating point) needs a .wav";
        return std::nullopt;
    }

    if (! options.inputs.isEmpty() && given.contains ("--tracks"))
    {
        error = "--tracks is for the demo session; with input files every file is a track";
        return std::nullopt;
    }
    const auto trackCount = options.inputs.isEmpty() ? options.demoTracks : options.inputs.size();
    options.groupOfTrack.assign (static_cast<std::size_t> (trackCount), 0);
    for (const auto& [group, tracks] : groups)
    {
        for (int track : tracks)
        {
            if (track > static_cast<int> (options.groupOfTrack.size()))
            {
                error = "--group " + juce::String (group) + ": there is no track " + juce::String (track)
                    + " (there are " + juce::String (options.groupOfTrack.size()) + ")";
                return std::nullopt;
            }
            auto& slot = options.groupOfTrack[static_cast<std::size_t> (track - 1)];
            if (slot != 0 && slot != group)
            {
                error = "--group: track " + juce::String (track) + " is in group " + juce::String (slot)
                    + " and in group " + juce::String (group) + "; a track feeds one group";
                return std::nullopt;
            }
            slot = group;
        }
    }
    return options;
}

} // namespace zemdo::velkor
