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
    bool numberIn (const juce::String& name, const juce::String& text, double lo, double hi, double& value, juce::String& error)
    {
        if (! parseNumber (text, value))
        {
            error = name + " needs a number, not \"" + text + "\"";
            return false;
        }
        if (value < lo || value > hi)
        {
            error = name + " must be between " + juce::String (lo) + " and " + juce::String (hi) + ", not " + text.trim();
            return false;
        }
        return true;
    }
} // namespace

int RenderOptions::numberOfGroups() const
{
    int highest = 0;
    for (int g : groupOfTrack)
        highest = juce::jmax (highest, g);
    return highest;
}

juce::String renderUsage()
{
    return "usage: velkor-render [options] [track.wav|aiff|flac ...]\n"
           "       velkor-render analyze [-o picture.png]\n"
           "\n"
           "Renders the tracks through one Velkor Channel each, sums them (through group buses where asked)\n"
           "into a Velkor Bus, and writes the result, lined up with the input. Without tracks it renders a\n"
           "built-in demo session. All instances sit on console A.\n"
           "\n"
           "  -o, --output FILE        output file (WAV; default velkor-render.wav, or velkor-analysis.png)\n"
           "  --rate HZ                render rate; inputs are resampled to it (default: the inputs' rate)\n"
           "  --length SECONDS         output length (default: the longest input)\n"
           "  --bits 16|24|32          output bit depth; 32 writes floating point (default 24)\n"
           "  --block N                host block size, 1..8192 (default 512)\n"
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
           "  --channel-bundle PATH    Velkor Channel.vst3 to load (default: the one built with this tool)\n"
           "  --bus-bundle PATH        Velkor Bus.vst3 to load (default: the one built with this tool)\n"
           "  --no-progress            no progress bar\n"
           "  -h, --help               this text\n";
}

std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& arguments, juce::String& error)
{
    RenderOptions options;
    std::vector<std::pair<int, juce::Array<int>>> groups;

    int i = 0;
    if (arguments.size() > 0 && arguments[0] == "analyze")
    {
        options.mode = RenderOptions::Mode::analyze;
        i = 1;
    }

    for (; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        juce::String value;
        bool hasInlineValue = false;
        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            value = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        const auto takesValue = [&] () -> bool {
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
        if (argument == "--double")
            options.doublePrecision = true;
        else if (argument == "--automate")
            options.automate = true;
        else if (argument == "--report-memory")
            options.reportMemory = true;
        else if (argument == "--tracks")
        {
            if (! takesValue() || ! numberIn (argument, value, 1.0, 256.0, number, error))
                return std::nullopt;
            if (number != std::floor (number))
            {
                error = "--tracks needs a whole number, not " + value;
                return std::nullopt;
            }
            options.demoTracks = static_cast<int> (number);
        }
        else if (argument == "--no-progress")
            options.progress = false;
        else if (argument == "-o" || argument == "--output")
        {
            if (! takesValue())
                return std::nullopt;
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (argument == "--rate")
        {
            if (! takesValue() || ! numberIn (argument, value, 8000.0, 384000.0, number, error))
                return std::nullopt;
            options.sampleRate = number;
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
            if (! takesValue() || ! numberIn (argument, value, 1.0, 8192.0, number, error))
                return std::nullopt;
            if (number != std::floor (number))
            {
                error = "--block needs a whole number, not " + value;
                return std::nullopt;
            }
            options.blockSize = static_cast<int> (number);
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
            const auto tracks = juce::StringArray::fromTokens (value.fromFirstOccurrenceOf (":", false, false), ",", "");
            if (! value.containsChar (':') || ! group.containsOnly ("0123456789") || group.isEmpty()
                || group.getIntValue() < 1 || group.getIntValue() > 32 || tracks.isEmpty())
            {
                error = "--group needs GROUP:TRACK[,TRACK...] with a group from 1 to 32, not " + value;
                return std::nullopt;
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
            (argument == "--channel-bundle" ? options.channelBundle : options.busBundle)
                = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (argument.startsWith ("-") && argument != "-")
        {
            error = "unknown option " + argument;
            return std::nullopt;
        }
        else if (options.mode == RenderOptions::Mode::analyze)
        {
            error = "analyze takes no input files";
            return std::nullopt;
        }
        else
        {
            options.inputs.add (argument);
        }
    }

    if (! options.inputs.isEmpty() && options.demoTracks != demoTrackCount)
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
                error = "--group " + juce::String (group) + ": there is no track " + juce::String (track) + " (there are "
                        + juce::String (options.groupOfTrack.size()) + ")";
                return std::nullopt;
            }
            options.groupOfTrack[static_cast<std::size_t> (track - 1)] = group;
        }
    }
    return options;
}

} // namespace zemdo::velkor
