/*
 * Turns the tool's argument list into a checked RenderOptions, and builds the help text from the
 * settings table. parseRenderOptions first scans the arguments for help, the version and an empty
 * "--name=". It then registers every setting with a CommandLine, whose checks keep the first
 * message they produce in its failure field; that message replaces CLI11's own error text. After
 * CLI11 has parsed, the values are copied into the options. Analyze runs get their own checks;
 * render runs check the session clashes, the output, the tracks and the groups, then add group
 * buses.
 */
#include "tools/session/CommandLine.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>

namespace zemdo::velkor
{

namespace
{
    // Copies exactly view.size() bytes, so the view need not end in a null character.
    juce::String text (std::string_view view)
    {
        return juce::String (view.data(), view.size());
    }

    juce::String numberText (double value)
    {
        return juce::String (value);
    }
} // namespace

juce::String listChoices (const RenderSetting& setting, const juce::String& quote)
{
    juce::String list;
    const auto count = setting.choiceCount();
    // The separator goes before each choice after the first: " or " before the last and ", "
    // otherwise. Three choices 16, 24, 32 give "16, 24 or 32", two give "a or b", one gives just
    // the choice, and none give an empty string.
    for (std::size_t i = 0; i < count; ++i)
        list += (i == 0 ? "" : (i + 1 == count ? " or " : ", ")) + quote + text (setting.choices[i]) + quote;
    return list;
}

juce::String describeRange (const RenderSetting& setting)
{
    return "from " + numberText (setting.minimum) + " to " + numberText (setting.maximum);
}

juce::String renderUsage()
{
    juce::String usage = "usage: velkor-render [options] [--] [track.wav|aiff|flac ...]\n"
                         "       velkor-render [options] --session mix.json\n"
                         "       velkor-render analyze [--rate HZ] [--drive DB] [--bus-drive DB] [--level DBFS] "
                         "[-o picture.png]\n"
                         "\n"
                         "Renders the tracks through one Velkor Channel each, sums them (through group buses where "
                         "asked)\ninto a Velkor Bus, and writes the result, lined up with the input. Without tracks it "
                         "renders a\nbuilt-in demo session. All instances sit on console A.\n\n";

    // The help text of each option starts in column 27, and no wrapped line grows past 112
    // characters unless a single word is longer.
    constexpr int column = 27, width = 112;
    for (const auto* setting : settings::helpOrder)
    {
        // The option part, such as "  -o, --output FILE": the short name and its comma only if
        // there is one, and the argument name only if the setting takes one.
        auto left = "  " + (setting->shortOption.empty() ? juce::String() : text (setting->shortOption) + ", ")
            + text (setting->option) + (setting->argument.empty() ? "" : " " + text (setting->argument));
        juce::StringArray notes;
        if (setting->isNumber())
            notes.add (numberText (setting->minimum) + ".." + numberText (setting->maximum));
        // A written default text wins; otherwise flags, text settings and the group number show no
        // default, since a bare number would mean nothing for them.
        if (! setting->defaultText.empty())
            notes.add ("default: " + text (setting->defaultText));
        else if (setting->type != RenderSetting::Type::flag && setting->type != RenderSetting::Type::text
                 && setting != &settings::groupNumber)
            notes.add ("default " + numberText (setting->defaultValue));
        auto words = juce::StringArray::fromTokens (
            text (setting->help) + (notes.isEmpty() ? "" : " (" + notes.joinIntoString (", ") + ")"), " ", "");

        // Wrapped, each line of the text starting in the column.
        auto line = left.paddedRight (' ', column - 1);
        // An option part too long to leave a space before the column gets a line of its own, and
        // its help starts on the next line, in the column.
        if (left.length() >= column - 1)
        {
            usage += left + "\n";
            line = juce::String().paddedRight (' ', column - 1);
        }
        bool lineHasWords = false;
        for (const auto& word : words)
        {
            // A line only breaks once it holds a word, so a word wider than the whole width still
            // lands on a line by itself instead of breaking forever.
            if (lineHasWords && line.length() + 1 + word.length() > width)
            {
                usage += line + "\n";
                // Padding to column - 1 and then adding " " + word puts the first word of each
                // continued line exactly in the column.
                line = juce::String().paddedRight (' ', column - 1);
                lineHasWords = false;
            }
            line += " " + word;
            lineHasWords = true;
        }
        usage += line + "\n";
    }

    return usage
        + "\n"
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
        // from_chars takes no leading '+', so one is dropped here. A lone "+" is kept, so it still
        // fails below instead of becoming an empty string.
        if (text.size() > 1 && text.front() == '+')
            text.erase (0, 1);
        double value = 0.0;
        const auto* end = text.data() + text.size();
        const auto [stop, problem] = std::from_chars (text.data(), end, value);
        // A partial read such as "2x" stops before the end and is refused, as is a value too large
        // for a double. from_chars can read "inf" and "nan", so the isfinite test refuses those.
        if (text.empty() || problem != std::errc() || stop != end || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    /** A whole number in a setting's range, read exactly (a number beyond 64 bits does not wrap into range). */
    std::optional<int> readWhole (const juce::String& digits, const RenderSetting& setting)
    {
        // Surrounding spaces are trimmed, so "2: 1, 3" reads like "2:1,3". A '+' sign or a number
        // beyond long long fails from_chars, instead of wrapping around.
        const auto text = digits.trim().toStdString();
        long long value = 0;
        const auto* end = text.data() + text.size();
        const auto [stop, problem] = std::from_chars (text.data(), end, value);
        // The cast to int below is only reached for values the setting's holds accepts.
        if (text.empty() || problem != std::errc() || stop != end || ! setting.holds (static_cast<double> (value)))
            return std::nullopt;
        return static_cast<int> (value);
    }

    /** The options as CLI11 sees them, with checks that keep the tool's own messages: the first message a
        check gave is the one shown. */
    class CommandLine
    {
    public:
        // Every option registered below stores into references that the parse writes to, so the
        // app must be parsed while those variables are still alive.
        CLI::App app { "velkor-render" };
        // Empty until a check fails; it then holds the first failure's message, which
        // parseRenderOptions reports instead of CLI11's own text.
        juce::String failure;

        CommandLine()
        {
            // Unknown options are kept in remaining() instead of throwing, so parseRenderOptions
            // can report them in its own words.
            app.allow_extras();
            // Called with no names, this removes CLI11's help flag; -h and --help are caught
            // before parsing.
            app.set_help_flag(); // the help text is the tool's own
            // As before CLI11: an option given twice takes its last value.
            app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
        }

        // Read as a double whatever they are stored as, so that a whole number may be written 2.0 or 4.8e4.
        template <typename Value>
        void number (const RenderSetting& setting, Value& value)
        {
            // CLI11 runs the check before the callback, so the cast only ever sees a number that
            // passed the range and whole-number tests.
            app.add_option_function<double> (name (setting),
                                             [&value] (const double& v) { value = static_cast<Value> (v); })
                ->check (numberCheck (setting));
        }

        // The optional overload leaves the value empty when the option is not given, so "not
        // given" differs from any default.
        template <typename Value>
        void number (const RenderSetting& setting, std::optional<Value>& value)
        {
            app.add_option_function<double> (name (setting),
                                             [&value] (const double& v) { value = static_cast<Value> (v); })
                ->check (numberCheck (setting));
        }

        /** A word from the setting's choices. */
        void choice (const RenderSetting& setting, std::string& value)
        {
            const auto option = text (setting.option);
            // The validator returns an empty string to accept and a message to refuse. option is
            // captured by value, while setting is taken by reference and must outlive the parse.
            app.add_option (name (setting), value)
                ->check (CLI::Validator (
                    [this, &setting, option] (std::string& word) {
                        if (setting.isChoice (word))
                            return std::string();
                        // For example "--bits must be 16, 24 or 32, not 20".
                        return remember (option + " must be " + listChoices (setting) + ", not " + word);
                    },
                    std::string (setting.argument)));
        }

        template <typename Value>
        CLI::Option* option (const RenderSetting& setting, Value& value)
        {
            return app.add_option (name (setting), value);
        }

        void flag (const RenderSetting& setting, bool& value) { app.add_flag (name (setting), value); }

        // Keeps only the first message, so a later failure cannot hide the one that stopped the
        // parse. The message is also returned, for CLI11 to raise as its error.
        std::string remember (const juce::String& message)
        {
            if (failure.isEmpty())
                failure = message;
            return message.toStdString();
        }

    private:
        // CLI11 takes a name list such as "-o,--output", or only the long name when there is no
        // short one.
        static std::string name (const RenderSetting& setting)
        {
            return (setting.shortOption.empty() ? std::string() : std::string (setting.shortOption) + ",")
                + std::string (setting.option);
        }

        // The three tests run in order: not a number, then out of range, then not whole. So
        // "--block 100.5", if inside the range, is told it needs a whole number.
        CLI::Validator numberCheck (const RenderSetting& setting)
        {
            return CLI::Validator (
                [this, &setting] (std::string& given) {
                    const auto value = readNumber (given);
                    const auto option = text (setting.option);
                    const juce::String shown (given);
                    if (! value.has_value())
                        return remember (option + " needs a number, not \"" + shown + "\"");
                    if (*value < setting.minimum || *value > setting.maximum)
                        return remember (option + " must be between " + numberText (setting.minimum) + " and "
                                         + numberText (setting.maximum) + ", not " + shown);
                    if (! setting.holds (*value))
                        return remember (option + " needs a whole number, not " + shown);
                    return std::string();
                },
                "NUMBER");
        }
    };

    /** "--drive" from "--drive: 1 required FLOAT missing". */
    juce::String optionNamed (const CLI::Error& e)
    {
        return juce::String (e.what()).upToFirstOccurrenceOf (":", false, false);
    }

    // Options analyze acts on; every other option belongs to rendering and is refused there.
    const juce::StringArray analyzeOptions { "--output", "--rate",           "--drive",      "--bus-drive",
                                             "--level",  "--channel-bundle", "--bus-bundle", "--no-progress" };

    /** Reads the --group options into the tracks: "G:T[,T...]" each. */
    bool readGroups (const std::vector<std::string>& groupTexts, RenderOptions& options, juce::String& error)
    {
        // Each --group text holds a group number, a colon and a comma-separated list of track
        // numbers counted from 1. For example, "2:1,3" puts tracks 1 and 3 into group 2.
        const auto trackCount = static_cast<int> (options.tracks.size());
        std::vector<int> seenGroups;
        for (const auto& text : groupTexts)
        {
            const auto value = juce::String::fromUTF8 (text.c_str());
            const auto groupText = value.upToFirstOccurrenceOf (":", false, false).trim();
            const auto members =
                juce::StringArray::fromTokens (value.fromFirstOccurrenceOf (":", false, false), ",", "");
            const auto number = readWhole (groupText, settings::groupNumber);
            // Refused when the colon is missing, the group number is not a whole number the group
            // setting accepts, or the list after the colon is empty.
            if (! value.containsChar (':') || ! number.has_value() || members.isEmpty())
            {
                error = "--group needs GROUP:TRACK[,TRACK...] with a group " + describeRange (settings::groupNumber)
                    + ", not " + value;
                return false;
            }
            // A group may appear in only one --group, so all of its tracks are listed together.
            if (std::find (seenGroups.begin(), seenGroups.end(), *number) != seenGroups.end())
            {
                error = "--group " + groupText + " is given twice; list all of its tracks in one --group";
                return false;
            }
            seenGroups.push_back (*number);
            for (const auto& member : members)
            {
                // Each track number is read against the tracks setting; readWhole trims the spaces
                // around it.
                const auto track = readWhole (member, settings::tracks);
                if (! track.has_value() || *track > trackCount)
                {
                    error = "--group " + juce::String (*number) + ": there is no track " + member.trim() + " (there "
                        + (trackCount == 1 ? "is 1, counted" : "are " + juce::String (trackCount) + ", counted")
                        + " from 1)";
                    return false;
                }
                // Track numbers count from 1, so track 1 is at index 0.
                auto& slot = options.tracks[static_cast<std::size_t> (*track - 1)].group;
                // A group of 0 means the track has no group yet. Naming the same track twice in
                // one group is allowed; naming it in two groups is not.
                if (slot != 0 && slot != *number)
                {
                    error = "--group: track " + juce::String (*track) + " is in group " + juce::String (slot)
                        + " and in group " + juce::String (*number) + "; a track feeds one group";
                    return false;
                }
                slot = *number;
            }
        }
        return true;
    }
} // namespace

std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& arguments, juce::String& error)
{
    RenderOptions options;
    int first = 0;
    // "analyze" only counts as the first argument. first then makes both the scan below and the
    // list handed to CLI11 skip it.
    if (arguments.size() > 0 && arguments[0] == "analyze")
    {
        options.mode = RenderOptions::Mode::analyze;
        first = 1;
    }

    // Help and the version answer whatever else was given; an empty "--name=" is refused here, since CLI11
    // would take the next argument as its value.
    for (int i = first; i < arguments.size() && arguments[i] != "--"; ++i)
    {
        // Help and the version return at once, before anything else is checked, so "--help
        // --bogus" still shows the help.
        const auto& argument = arguments[i];
        if (argument == "-h" || argument == text (settings::help.option))
        {
            options.mode = RenderOptions::Mode::help;
            return options;
        }
        if (argument == text (settings::version.option))
        {
            options.mode = RenderOptions::Mode::version;
            return options;
        }
        // For example "--rate=" gives "--rate needs a value", and an empty "--output=" gives a
        // message about the file name.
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
    std::optional<int> rate;
    bool noProgress = false;
    // Number settings are registered straight onto the options' fields. The choice settings below
    // land in strings first and are converted once parsing has succeeded.
    line.number (settings::tracks, options.demoTracks);
    line.number (settings::threads, options.threads);
    line.number (settings::block, options.blockSize);
    // The rate goes into an optional, so that without --rate the options' sampleRate stays empty.
    line.number (settings::rate, rate);
    line.number (settings::length, options.lengthSeconds);
    line.number (settings::drive, options.channelDriveDb);
    line.number (settings::busDrive, options.busDriveDb);
    line.number (settings::dna, options.dnaPercent);
    line.number (settings::trim, options.trimDb);
    line.choice (settings::pluginFormat, pluginFormat);
    line.choice (settings::format, format);
    line.choice (settings::bits, bits);
    line.choice (settings::level, level);
    line.choice (settings::role, role);
    // Catches an explicitly empty value such as --output "", which the "--name=" scan does not
    // see.
    line.option (settings::output, outputName)
        ->check (CLI::Validator (
            [&line] (std::string& name) {
                return name.empty() ? line.remember ("--output needs a file name (or - for standard output)")
                                    : std::string();
            },
            "FILE"));
    // TakeAll overrides the TakeLast default, so every --group is kept. Without extra args, each
    // --group takes one value and leaves the following positional files alone.
    line.option (settings::groupNumber, groupTexts)
        ->allow_extra_args (false)
        ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
    line.option (settings::channelBundle, channelBundle);
    line.option (settings::busBundle, busBundle);
    line.option (settings::session, session);
    line.option (settings::writeSession, writeSession);
    line.flag (settings::doublePrecision, options.doublePrecision);
    line.flag (settings::automate, options.automate);
    line.flag (settings::reportMemory, options.reportMemory);
    line.flag (settings::noProgress, noProgress);
    // The positional files; its name has no leading '-', which keeps it out of options.given
    // below.
    app.add_option ("files", inputs);

    std::vector<std::string> reversed; // CLI11 takes them last first
    // Counts down from the last argument and stops at first, so "analyze" is never passed to
    // CLI11.
    for (int i = arguments.size(); --i >= first;)
        reversed.push_back (arguments[i].toStdString());
    try
    {
        app.parse (reversed);
    }
    catch (const CLI::ParseError& e)
    {
        // A tool message from a check wins. CLI11's "... missing" errors are rewritten as "X needs
        // a value", using the option name in front of the colon.
        if (line.failure.isNotEmpty())
            error = line.failure;
        else if (juce::String (e.what()).endsWith ("missing"))
            error = optionNamed (e) + " needs a value";
        else
            error = e.what();
        return std::nullopt;
    }
    // With extras allowed, unknown options end up here. Only "--" is accepted; "--foo=3" is
    // reported as "--foo".
    for (const auto& extra : app.remaining())
    {
        if (extra != "--")
        {
            error = "unknown option " + juce::String (extra).upToFirstOccurrenceOf ("=", false, false);
            return std::nullopt;
        }
    }
    // Records the names of the options that were actually given, such as "--tracks", for the mode
    // and clash checks below.
    for (const auto* option : app.get_options())
        if (option->count() > 0 && juce::String (option->get_name()).startsWith ("-"))
            options.given.add (option->get_name());

    for (const auto& input : inputs)
        options.inputs.add (juce::String::fromUTF8 (input.c_str()));
    options.progress = ! noProgress;
    if (rate.has_value())
        options.sampleRate = *rate;
    // Bits and level have already passed their choice checks before they are read as whole
    // numbers.
    if (! bits.empty())
        options.bitDepth = std::stoi (bits);
    if (! level.empty())
        options.operatingLevelDb = std::stoi (level);
    // Only the word "group" makes the main bus a group; any other role, or none, leaves it off.
    // Likewise any plugin format other than "lv2" means VST3.
    options.mainBusIsGroup = role == "group";
    options.pluginFormat = pluginFormat == "lv2" ? PluginFormat::lv2 : PluginFormat::vst3;
    // Relative paths are resolved against the working folder at parse time, not at render time.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (! channelBundle.empty())
        options.channelBundle = cwd.getChildFile (juce::String::fromUTF8 (channelBundle.c_str()));
    if (! busBundle.empty())
        options.busBundle = cwd.getChildFile (juce::String::fromUTF8 (busBundle.c_str()));
    if (! session.empty())
        options.session = cwd.getChildFile (juce::String::fromUTF8 (session.c_str()));
    if (! writeSession.empty())
        options.writeSession = cwd.getChildFile (juce::String::fromUTF8 (writeSession.c_str()));
    const auto output = juce::String::fromUTF8 (outputName.c_str());

    if (options.mode == RenderOptions::Mode::analyze)
    {
        if (! options.inputs.isEmpty())
        {
            error = "analyze takes no input files";
            return std::nullopt;
        }
        // Any option outside analyzeOptions is refused, even one that would have parsed fine for
        // rendering.
        for (const auto& option : options.given)
        {
            if (! analyzeOptions.contains (option))
            {
                error = "analyze does not take " + option
                    + " (it takes -o, --rate, --drive, --bus-drive, --level and the bundles)";
                return std::nullopt;
            }
        }
        // The tenth harmonic of 1 kHz is 10 kHz, and 22050 / 2 = 11025 is the lowest half rate the
        // check lets through.
        if (options.sampleRate.has_value() && *options.sampleRate < 22050.0)
        {
            error =
                "analyze needs --rate of at least 22050, so that the tenth harmonic of 1 kHz lies below half the rate";
            return std::nullopt;
        }
        // Standard output and names not ending in .png are refused. With no -o at all, the output
        // stays as the options default it.
        if (output.isNotEmpty() && (output == "-" || ! output.endsWithIgnoreCase (".png")))
        {
            error = "analyze writes a PNG picture: -o needs a file name ending in .png, not " + output;
            return std::nullopt;
        }
        if (output.isNotEmpty())
            options.output = cwd.getChildFile (output);
        return options;
    }

    // A session file supplies the tracks and groups, so --tracks, --group and input files conflict
    // with it.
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
    // A --format word becomes requestedFormat, which setOutput prefers over the output's
    // extension.
    if (! format.empty())
        options.requestedFormat = formatForWord (format);
    if (! setOutput (options, output, error))
        return std::nullopt;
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
    // The demo track count was already range-checked by its number check; input files are counted
    // only here.
    if (options.inputs.size() > static_cast<int> (settings::tracks.maximum))
    {
        error = "a render holds at most " + numberText (settings::tracks.maximum) + " tracks, not "
            + juce::String (options.inputs.size());
        return std::nullopt;
    }
    const auto trackCount = options.inputs.isEmpty() ? options.demoTracks : options.inputs.size();
    // Every track starts from default settings and then takes the command line's drive and DNA.
    options.tracks.assign (static_cast<std::size_t> (trackCount), TrackSettings {});
    for (int t = 0; t < trackCount; ++t)
    {
        auto& track = options.tracks[static_cast<std::size_t> (t)];
        // StringArray's operator[] returns an empty string for an index out of range, so demo
        // tracks get an empty file name.
        track.file = options.inputs[t];
        track.driveDb = options.channelDriveDb;
        track.dnaPercent = options.dnaPercent;
    }
    // Groups are read only now, because readGroups writes into options.tracks and checks track
    // numbers against its size.
    if (! readGroups (groupTexts, options, error))
        return std::nullopt;
    options.addMissingGroupBuses();
    // The main bus takes the command line's bus drive and trim; group buses added just above take
    // the trim setting's default instead.
    options.mainBus = { options.busDriveDb, options.trimDb };
    return options;
}

} // namespace zemdo::velkor
