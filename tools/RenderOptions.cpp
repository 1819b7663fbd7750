/*
 * Turns velkor-render's argument list into a checked RenderOptions, or into one error message.
 * parseRenderOptions first scans the raw arguments for a leading "analyze", for help and version,
 * and for empty "--name=" values. It then registers every option with CommandLine, a wrapper
 * around CLI11 whose validators keep the first message in the tool's own words. After CLI11
 * parses, the stored strings are copied into the options, and either analyze's narrower rules or
 * the render rules are applied: session clashes, setOutput's format checks, the track list and
 * --group membership. It ends by giving each fed group a bus and setting the main bus.
 */
#include "tools/RenderOptions.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>

namespace zemdo::velkor
{

namespace
{
    // Pairs a file extension, dot included as getFileExtension returns it, with the format it
    // means.
    struct FormatName
    {
        const char* extension;
        OutputFormat format;
    };
    // ".aif" and ".aiff" both mean AIFF; --format reaches this table too, by prefixing a dot to
    // its word.
    constexpr FormatName extensions[] = { { ".wav", OutputFormat::wav },
                                          { ".aif", OutputFormat::aiff },
                                          { ".aiff", OutputFormat::aiff },
                                          { ".flac", OutputFormat::flac } };

    // Linear, case-insensitive match, so ".WAV" gives wav; an unlisted extension, or none at all,
    // gives nothing, which setOutput turns into an error.
    std::optional<OutputFormat> formatForExtension (const juce::String& extension)
    {
        for (const auto& e : extensions)
            if (extension.equalsIgnoreCase (e.extension))
                return e.format;
        return std::nullopt;
    }

} // namespace

juce::String formatName (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::aiff:
            return "AIFF";
        case OutputFormat::flac:
            return "FLAC";
        case OutputFormat::wav:
            // wav falls through to the shared return, so the function returns a name for every
            // value, even one outside the enum.
            break;
    }
    return "WAV";
}

// The ranges and word lists in this text are enforced separately by the number and choice calls in
// parseRenderOptions; changing one without the other makes the help disagree with the checks.
juce::String renderUsage()
{
    return "usage: velkor-render [options] [--] [track.wav|aiff|flac ...]\n"
           "       velkor-render [options] --session mix.json\n"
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
           "  --session FILE           the tracks and each strip's settings from a JSON session file; options\n"
           "                           given here override the file's values (see README)\n"
           "  --write-session FILE     write the session this command line describes, every value explicit,\n"
           "                           instead of rendering\n"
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
           "Pan law (session files): a mono track pans at constant power, 0 dB in the centre and +3 dB hard to\n"
           "one side; a stereo track pans as a balance, the far side falling along a quarter cosine.\n"
           "\n"
           "analyze measures the bundles at --rate (default 48000) with the channel at --drive, the buses at\n"
           "--bus-drive and both at --level, and draws the result into a PNG (default velkor-analysis.png).\n";
}

namespace
{
    /** A number read whole: CLI11's own conversion would also take hexadecimal, "inf" and "nan". */
    std::optional<double> readNumber (std::string text)
    {
        // from_chars refuses a leading '+', so one is dropped; the size test keeps a lone "+" so
        // it still fails. For example, "+3" becomes "3".
        if (text.size() > 1 && text.front() == '+')
            text.erase (0, 1);
        double value = 0.0;
        const auto* end = text.data() + text.size();
        const auto [stop, problem] = std::from_chars (text.data(), end, value);
        // This refuses empty text, any trailing characters ("3dB" stops at 'd'), out-of-range
        // values, and the "inf" and "nan" that from_chars would otherwise accept.
        if (text.empty() || problem != std::errc() || stop != end || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    /** The options as CLI11 sees them, with checks that keep the tool's own messages: the first message a
        check gave is the one shown. */
    class CommandLine
    {
    public:
        CLI::App app { "velkor-render" };
        // The first message any validator produced, kept by remember; parseRenderOptions shows it
        // in place of CLI11's text.
        juce::String failure;

        CommandLine()
        {
            // Unknown arguments do not throw; they stay in remaining(), and parseRenderOptions
            // reports them itself as "unknown option".
            app.allow_extras();
            app.set_help_flag(); // the help text is the tool's own
            // As before CLI11: an option given twice takes its last value.
            app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
        }

        // Read as a double whatever they are stored as, so that a whole number may be written 2.0 or 4.8e4.
        template <typename Value>
        void number (const char* name, Value& value, double lo, double hi)
        {
            // The callback writes through a reference, so value must outlive app.parse. The check
            // runs first, so an out-of-range value never reaches it, and the cast only drops the
            // ".0" of a whole number.
            app.add_option_function<double> (name, [&value] (const double& v) { value = static_cast<Value> (v); })
                ->check (numberCheck (name, lo, hi, std::is_integral_v<Value>));
        }

        template <typename Value>
        void number (const char* name, std::optional<Value>& value, double lo, double hi)
        {
            // The optional stays empty unless the option appears, which lets callers tell "not
            // given" from a default.
            app.add_option_function<double> (name, [&value] (const double& v) { value = static_cast<Value> (v); })
                ->check (numberCheck (name, lo, hi, std::is_integral_v<Value>));
        }

        /** A word from a fixed list; the message lists them as listed says ("16, 24 or 32"). */
        CLI::Option* choice (const char* name, std::string& value, std::vector<std::string> words, const char* listed)
        {
            // The comparison is exact, so "WAV" is refused for --format. The text is stored as
            // typed and converted later by parseRenderOptions.
            return app.add_option (name, value)
                ->check (CLI::Validator (
                    [this, name, words, listed] (std::string& text) {
                        if (std::find (words.begin(), words.end(), text) != words.end())
                            return std::string();
                        return remember (juce::String (name) + " must be " + listed + ", not " + text);
                    },
                    listed));
        }

        // CLI11 treats a non-empty string from a validator as failure. Only the first message is
        // kept, so the error shown is the earliest check that failed.
        std::string remember (const juce::String& message)
        {
            if (failure.isEmpty())
                failure = message;
            return message.toStdString();
        }

    private:
        // lo and hi are inclusive. whole refuses a fraction: "--block 2.5" fails, while "--rate
        // 4.8e4" passes as 48000.
        CLI::Validator numberCheck (const char* name, double lo, double hi, bool whole)
        {
            return CLI::Validator (
                [this, name, lo, hi, whole] (std::string& text) {
                    const auto value = readNumber (text);
                    const juce::String option (name), shown (text);
                    if (! value.has_value())
                        return remember (option + " needs a number, not \"" + shown + "\"");
                    if (*value < lo || *value > hi)
                        return remember (option + " must be between " + juce::String (lo) + " and " + juce::String (hi)
                                         + ", not " + shown);
                    if (whole && *value != std::floor (*value))
                        return remember (option + " needs a whole number, not " + shown);
                    return std::string();
                },
                "NUMBER");
        }
    };

    /** "--drive" from "--drive: 1 required FLOAT missing". */
    juce::String optionNamed (const CLI::Error& e)
    {
        // Everything before the first colon of CLI11's message, or the whole message if there is
        // none.
        return juce::String (e.what()).upToFirstOccurrenceOf (":", false, false);
    }

    // Options analyze acts on; every other option belongs to rendering and is refused there.
    const juce::StringArray analyzeOptions { "--output", "--rate",           "--drive",      "--bus-drive",
                                             "--level",  "--channel-bundle", "--bus-bundle", "--no-progress" };
} // namespace

std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& arguments, juce::String& error)
{
    RenderOptions options;
    // Index of the first argument that belongs to the options; only arguments[0] can be the mode
    // word, so a later "analyze" is read as an input file.
    int first = 0;
    if (arguments.size() > 0 && arguments[0] == "analyze")
    {
        options.mode = RenderOptions::Mode::analyze;
        first = 1;
    }

    // Help and the version answer whatever else was given; an empty "--name=" is refused here, since CLI11
    // would take the next argument as its value.
    for (int i = first; i < arguments.size() && arguments[i] != "--"; ++i)
    {
        const auto& argument = arguments[i];
        // Returns at once without checking the other arguments. The scan stops at "--", so a file
        // literally named "--help" can follow it.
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
        // For example, "--output=" gives "--output needs a file name (or - for standard output)".
        if (argument.startsWith ("--") && argument.endsWithChar ('='))
        {
            const auto name = argument.dropLastCharacters (1);
            error = name + (name == "--output" ? " needs a file name (or - for standard output)" : " needs a value");
            return std::nullopt;
        }
    }

    CommandLine line;
    auto& app = line.app;
    std::vector<std::string> inputs, groupTexts;
    std::string outputName, format, bits, level, role, pluginFormat;
    std::string channelBundle, busBundle, session, writeSession;
    // Held as int, so the rate is a whole number of hertz; it is copied into the double sampleRate
    // only when given.
    std::optional<int> rate;
    bool noProgress = false;
    // Each target below is either a field of options or a local of this function, so it outlives
    // app.parse as number requires.
    line.number ("--tracks", options.demoTracks, 1, 256);
    line.number ("--threads", options.threads, 1, 64);
    line.number ("--block", options.blockSize, 1, 8192);
    line.number ("--rate", rate, 8000, 384000);
    line.number ("--length", options.lengthSeconds, 0.001, 3600);
    line.number ("--drive", options.channelDriveDb, -12, 12);
    line.number ("--bus-drive", options.busDriveDb, -12, 12);
    line.number ("--dna", options.dnaPercent, 0, 100);
    line.number ("--trim", options.trimDb, -18, 18);
    line.choice ("--plugin-format", pluginFormat, { "vst3", "lv2" }, "vst3 or lv2");
    line.choice ("--format", format, { "wav", "aiff", "flac" }, "wav, aiff or flac");
    line.choice ("--bits", bits, { "16", "24", "32" }, "16, 24 or 32");
    line.choice ("--level", level, { "-20", "-18", "-16" }, "-20, -18 or -16");
    line.choice ("--role", role, { "main", "group" }, "main or group");
    // Refuses an explicitly empty name such as -o ""; leaving -o out entirely never runs this
    // check.
    app.add_option ("-o,--output", outputName)
        ->check (CLI::Validator (
            [&line] (std::string& text) {
                return text.empty() ? line.remember ("--output needs a file name (or - for standard output)")
                                    : std::string();
            },
            "FILE"));
    // Each --group takes exactly one value, so in "--group 1:1 2" the 2 becomes a file. TakeAll
    // overrides the TakeLast default so every --group is kept.
    app.add_option ("--group", groupTexts)
        ->allow_extra_args (false)
        ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    app.add_option ("--channel-bundle", channelBundle);
    app.add_option ("--bus-bundle", busBundle);
    app.add_option ("--session", session);
    app.add_option ("--write-session", writeSession);
    app.add_flag ("--double", options.doublePrecision);
    app.add_flag ("--automate", options.automate);
    app.add_flag ("--report-memory", options.reportMemory);
    app.add_flag ("--no-progress", noProgress);
    // The positional arguments: the track files.
    app.add_option ("files", inputs);

    std::vector<std::string> reversed; // CLI11 takes them last first
    // The loop stops at first, so the "analyze" word is not handed to CLI11.
    for (int i = arguments.size(); --i >= first;)
        reversed.push_back (arguments[i].toStdString());
    try
    {
        app.parse (reversed);
    }
    catch (const CLI::ParseError& e)
    {
        // The tool's own message wins. Next, "missing" errors are reworded, so "--drive: 1
        // required FLOAT missing" becomes "--drive needs a value". Anything else passes through as
        // CLI11 wrote it.
        if (line.failure.isNotEmpty())
            error = line.failure;
        else if (juce::String (e.what()).endsWith ("missing"))
            error = optionNamed (e) + " needs a value";
        else
            error = e.what();
        return std::nullopt;
    }
    // allow_extras leaves unknown arguments here. A leftover "--" is harmless; anything else is
    // named without its value, so "--bogus=3" reports "unknown option --bogus".
    for (const auto& extra : app.remaining())
    {
        if (extra != "--")
        {
            error = "unknown option " + juce::String (extra).upToFirstOccurrenceOf ("=", false, false);
            return std::nullopt;
        }
    }
    for (const auto* option : app.get_options())
        if (option->count() > 0 && juce::String (option->get_name()).startsWith ("-"))
            options.given.add (option->get_name());

    for (const auto& input : inputs)
        options.inputs.add (juce::String::fromUTF8 (input.c_str()));
    options.progress = ! noProgress;
    if (rate.has_value())
        options.sampleRate = *rate;
    // stoi cannot fail here, because choice already limited the text to the listed words: "24"
    // gives 24 and "-18" gives -18.
    if (! bits.empty())
        options.bitDepth = std::stoi (bits);
    if (! level.empty())
        options.operatingLevelDb = std::stoi (level);
    // An empty role, meaning --role not given, counts as main.
    options.mainBusIsGroup = role == "group";
    options.pluginFormat = pluginFormat == "lv2" ? PluginFormat::lv2 : PluginFormat::vst3;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (! channelBundle.empty())
        options.channelBundle = cwd.getChildFile (juce::String::fromUTF8 (channelBundle.c_str()));
    if (! busBundle.empty())
        options.busBundle = cwd.getChildFile (juce::String::fromUTF8 (busBundle.c_str()));
    if (! session.empty())
        options.session = cwd.getChildFile (juce::String::fromUTF8 (session.c_str()));
    if (! writeSession.empty())
        options.writeSession = cwd.getChildFile (juce::String::fromUTF8 (writeSession.c_str()));
    // Kept as text: empty means -o was not given, and "-" means standard output; setOutput and the
    // analyze branch read it that way.
    const auto output = juce::String::fromUTF8 (outputName.c_str());

    if (options.mode == RenderOptions::Mode::analyze)
    {
        if (! options.inputs.isEmpty())
        {
            error = "analyze takes no input files";
            return std::nullopt;
        }
        // given holds every option that appeared, so for example --bits or --threads makes analyze
        // refuse.
        for (const auto& option : options.given)
        {
            if (! analyzeOptions.contains (option))
            {
                error = "analyze does not take " + option
                    + " (it takes -o, --rate, --drive, --bus-drive, --level and the bundles)";
                return std::nullopt;
            }
        }
        // At 22050 Hz half the rate is 11025 Hz, just above the 10 kHz tenth harmonic of 1 kHz.
        if (options.sampleRate.has_value() && *options.sampleRate < 22050.0)
        {
            error =
                "analyze needs --rate of at least 22050, so that the tenth harmonic of 1 kHz lies below half the rate";
            return std::nullopt;
        }
        // The .png test ignores case, so "plot.PNG" is accepted. With no -o, output stays an empty
        // juce::File.
        if (output.isNotEmpty() && (output == "-" || ! output.endsWithIgnoreCase (".png")))
        {
            error = "analyze writes a PNG picture: -o needs a file name ending in .png, not " + output;
            return std::nullopt;
        }
        if (output.isNotEmpty())
            options.output = cwd.getChildFile (output);
        return options;
    }

    // A default juce::File means --session was not given; the same test is used for writeSession
    // below.
    if (options.session != juce::File())
    {
        for (const auto* clash : { "--tracks", "--group" })
        {
            if (options.given.contains (clash))
            {
                error = juce::String (clash) + " does not go with --session: the session file lists the tracks"
                    + (juce::String (clash) == "--group" ? " and their groups" : "");
                return std::nullopt;
            }
        }
        if (! options.inputs.isEmpty())
        {
            error = "with --session the tracks come from the session file, not the command line";
            return std::nullopt;
        }
    }
    if (! format.empty())
        options.requestedFormat = formatForExtension ("." + format);
    // Runs before the session and track checks, so a bad output name is reported first; setOutput
    // writes its own message.
    if (! setOutput (options, output, error))
        return std::nullopt;
    // Only a command line with track files or a session file has a session to write.
    if (options.writeSession != juce::File() && options.inputs.isEmpty() && options.session == juce::File())
    {
        error = "--write-session writes the session of track files; the built-in demo session has none";
        return std::nullopt;
    }

    if (! options.inputs.isEmpty() && options.given.contains ("--tracks"))
    {
        error = "--tracks is for the demo session; with input files every file is a track";
        return std::nullopt;
    }
    // The demo count, or one track per input file. Every track starts from TrackSettings'
    // defaults, then takes the command line's drive and DNA.
    const auto trackCount = options.inputs.isEmpty() ? options.demoTracks : options.inputs.size();
    options.tracks.assign (static_cast<std::size_t> (trackCount), TrackSettings {});
    for (int t = 0; t < trackCount; ++t)
    {
        auto& track = options.tracks[static_cast<std::size_t> (t)];
        // StringArray's operator[] gives an empty string out of range, so demo tracks get an empty
        // file name.
        track.file = options.inputs[t];
        track.driveDb = options.channelDriveDb;
        track.dnaPercent = options.dnaPercent;
    }
    std::vector<int> seenGroups;
    for (const auto& text : groupTexts)
    {
        const auto value = juce::String::fromUTF8 (text.c_str());
        // For "2: 1,3", group is "2" and members are " 1" and "3"; the members are trimmed one by
        // one below.
        const auto group = value.upToFirstOccurrenceOf (":", false, false).trim();
        const auto members = juce::StringArray::fromTokens (value.fromFirstOccurrenceOf (":", false, false), ",", "");
        // The digit test refuses signs such as "+2" or "-1". An empty member list, as in "2:", is
        // refused here, while "2:," reaches the member check.
        if (! value.containsChar (':') || ! group.containsOnly ("0123456789") || group.isEmpty()
            || group.getIntValue() < 1 || group.getIntValue() > maximumGroupNumber || members.isEmpty())
        {
            error = "--group needs GROUP:TRACK[,TRACK...] with a group from 1 to 32, not " + value;
            return std::nullopt;
        }
        const int number = group.getIntValue();
        // Each group must be listed in one --group, so a second "--group 2:..." is an error and
        // not a merge.
        if (std::find (seenGroups.begin(), seenGroups.end(), number) != seenGroups.end())
        {
            error = "--group " + group + " is given twice; list all of its tracks in one --group";
            return std::nullopt;
        }
        seenGroups.push_back (number);
        for (const auto& member : members)
        {
            const auto trimmed = member.trim();
            // Members are numbered from 1. The digit test refuses "0x2" and "-1", and the test
            // below refuses numbers past trackCount.
            if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.getIntValue() < 1)
            {
                error = "--group: \"" + member + "\" is not a track number (tracks count from 1)";
                return std::nullopt;
            }
            const int track = trimmed.getIntValue();
            if (track > trackCount)
            {
                error = "--group " + juce::String (number) + ": there is no track " + juce::String (track)
                    + " (there are " + juce::String (trackCount) + ")";
                return std::nullopt;
            }
            auto& slot = options.tracks[static_cast<std::size_t> (track - 1)].group;
            // Naming the same track twice in one group, as in "1:2,2", passes; only a second,
            // different group is refused.
            if (slot != 0 && slot != number)
            {
                error = "--group: track " + juce::String (track) + " is in group " + juce::String (slot)
                    + " and in group " + juce::String (number) + "; a track feeds one group";
                return std::nullopt;
            }
            slot = number;
        }
    }
    // Group buses get the command line's bus drive; the main bus gets the bus drive and the trim.
    options.addMissingGroupBuses();
    options.mainBus = { options.busDriveDb, options.trimDb };
    return options;
}

// --format beats the extension, and "-" or an empty name skips the extension test, leaving the
// format as it was. For example, "-o mix.flac --bits 32" sets FLAC and then fails the 32-bit
// check.
bool setOutput (RenderOptions& options, const juce::String& output, juce::String& error)
{
    options.outputToStandardOut = output == "-";
    if (output.isNotEmpty() && ! options.outputToStandardOut)
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (output);
    if (options.requestedFormat.has_value())
    {
        options.format = *options.requestedFormat;
    }
    else if (output.isNotEmpty() && ! options.outputToStandardOut)
    {
        // A name without a listed extension, such as "mix" or "mix.mp3", ends parsing with an
        // error unless --format was given.
        const auto fromName = formatForExtension (options.output.getFileExtension());
        if (! fromName.has_value())
        {
            error = "cannot tell the format of " + output
                + ": name it .wav, .aif, .aiff or .flac, or give --format wav|aiff|flac";
            return false;
        }
        options.format = *fromName;
    }
    // Standard output cannot seek back, so only WAV is allowed there, as the message explains.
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

// Existing entries, for example ones a session supplied, are left as they are; a new bus takes
// busDriveDb and a trim of 0 dB.
void RenderOptions::addMissingGroupBuses()
{
    for (const auto& track : tracks)
        if (track.group != 0 && groupBuses.count (track.group) == 0)
            groupBuses[track.group] = { busDriveDb, 0.0f };
}

} // namespace zemdo::velkor
