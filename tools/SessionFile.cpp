/*
 * Parses a JSON session into RenderOptions and turns options back into session text.
 * readSessionFile walks the document with one ObjectReader per object (top level, main bus, each
 * group, each track), and all of them share a single problem string. Only the first error is kept:
 * once it is set, has() returns false, so every later read does nothing and the loops stop early.
 * A value that a command-line option can set is still validated but left as the option gave it.
 * Relative paths resolve against the session file's folder. sessionFileText writes every setting
 * explicitly, with paths relative to the target file's folder.
 */
#include "tools/SessionFile.h"

#include <cmath>

namespace zemdo::velkor
{

namespace
{
    /** Reads one JSON object's keys, checking each against what it may hold. The first problem is kept, with
        the key path that leads to it. */
    class ObjectReader
    {
    public:
        // failure refers to the caller's string, which every other reader shares, and an earlier
        // problem is never overwritten. A value that is not an object is reported at once, and
        // "the session" names it when the path is empty.
        ObjectReader (const juce::var& value, juce::String objectPath, juce::String& problem)
            : object (value),
              path (std::move (objectPath)),
              failure (problem)
        {
            if (failure.isEmpty() && ! object.isObject())
                failure = (path.isEmpty() ? juce::String ("the session") : path) + ": expected an object { ... }";
        }

        /** Refuses keys outside the given ones. */
        void onlyKeys (const juce::StringArray& known)
        {
            // Runs only while there is no earlier problem. Since fail keeps the first message,
            // only the first unknown key in property order is reported.
            if (auto* dynamic = object.getDynamicObject(); dynamic != nullptr && failure.isEmpty())
                for (const auto& property : dynamic->getProperties())
                    if (! known.contains (property.name.toString()))
                        fail (property.name.toString(),
                              "unknown key (expected one of " + known.joinIntoString (", ") + ")");
        }

        // Returns false once any problem exists, which turns every later read into a no-op after
        // the first error.
        bool has (const char* key) const { return failure.isEmpty() && object.hasProperty (key); }
        // E.g. the key drive under tracks[2] gives tracks[2].drive; at the top level it gives the
        // key alone.
        juce::String pathOf (const juce::String& key) const { return path.isEmpty() ? key : path + "." + key; }

        // Reads a numeric key after checking its type, that it is finite and that it lies in the
        // closed range lo to hi. For an integral Number it must also be whole, so 3.5 is refused
        // for an int. With overridden set the key is still checked, but value keeps its
        // command-line setting.
        template <typename Number>
        void number (const char* key, Number& value, double lo, double hi, bool overridden = false)
        {
            if (! has (key))
                return;
            const auto& v = object[key];
            const bool whole = std::is_integral_v<Number>;
            const auto expected = juce::String (whole ? "a whole number" : "a number") + " from " + juce::String (lo)
                + " to " + juce::String (hi);
            // Text, booleans, arrays and objects are refused before the cast, and the finite check
            // rejects infinities and NaN.
            if (! (v.isInt() || v.isInt64() || v.isDouble()) || ! std::isfinite (static_cast<double> (v)))
                return fail (key, "expected " + expected + ", not " + describe (v));
            const auto number = static_cast<double> (v);
            if (number < lo || number > hi || (whole && number != std::floor (number)))
                return fail (key, "expected " + expected + ", not " + juce::JSON::toString (v));
            if (! overridden)
                value = static_cast<Number> (number);
        }

        // Compares the value's JSON text with each choice written as a decimal, so 24 matches the
        // choice 24. With overridden set the value is checked but not stored.
        void choice (const char* key, int& value, std::initializer_list<int> choices, bool overridden)
        {
            if (! has (key))
                return;
            juce::StringArray listed;
            for (int c : choices)
                listed.add (juce::String (c));
            const auto& v = object[key];
            if (! (v.isInt() || v.isInt64() || v.isDouble()) || ! listed.contains (juce::JSON::toString (v)))
                return fail (key, "expected one of " + listed.joinIntoString (", ") + ", not " + describe (v));
            if (! overridden)
                value = static_cast<int> (v);
        }

        // Requires a non-empty string. With choices it must equal one of them exactly, case
        // included. There is no overridden flag, so callers decide afterwards whether a
        // command-line value wins.
        void text (const char* key, juce::String& value, const juce::StringArray& choices = {})
        {
            if (! has (key))
                return;
            const auto& v = object[key];
            if (! v.isString() || v.toString().isEmpty() || (! choices.isEmpty() && ! choices.contains (v.toString())))
                return fail (key,
                             choices.isEmpty() ? "expected a file name, not " + describe (v)
                                               : "expected one of \"" + choices.joinIntoString ("\", \"") + "\", not "
                                     + describe (v));
            value = v.toString();
        }

        // Only JSON true and false pass; the numbers 0 and 1 are refused.
        void flag (const char* key, bool& value, bool overridden = false)
        {
            if (! has (key))
                return;
            if (! object[key].isBool())
                return fail (key, "expected true or false, not " + describe (object[key]));
            if (! overridden)
                value = static_cast<bool> (object[key]);
        }

        /** The array under key, checked to be one (empty when absent). */
        juce::Array<juce::var> array (const char* key)
        {
            // A value of another type records a problem and also gives an empty array, so the
            // caller's loop does not run.
            if (! has (key))
                return {};
            if (auto* items = object[key].getArray())
                return *items;
            fail (key, "expected an array [ ... ], not " + describe (object[key]));
            return {};
        }

        // Stores only the first failure across all readers that share the string.
        void fail (const juce::String& key, const juce::String& what)
        {
            if (failure.isEmpty())
                failure = pathOf (key) + ": " + what;
        }

        // Builds the message text for a value: strings are quoted after "the text", arrays and
        // objects are named by kind, and numbers, booleans and null appear as compact JSON.
        static juce::String describe (const juce::var& v)
        {
            if (v.isString())
                return "the text " + juce::JSON::toString (v);
            if (v.isArray())
                return "an array";
            if (v.isObject())
                return "an object";
            return juce::JSON::toString (v, true);
        }

        // Public so readSessionFile can reach nested values such as main and dna directly.
        const juce::var object;

    private:
        juce::String path;
        juce::String& failure;
    };

    const juce::StringArray topKeys { "rate",  "length", "level", "output", "bits",   "format",
                                      "block", "double", "role",  "tracks", "groups", "main" };
    const juce::StringArray trackKeys { "file", "drive", "dna", "gain", "pan", "mute", "group", "channel" };
    const juce::StringArray groupKeys { "number", "drive", "trim", "dna" };
    const juce::StringArray busKeys { "drive", "trim" };

    constexpr double lowestGainDb = -144.0, highestGainDb = 24.0;
    constexpr int highestChannelNumber = 64;
} // namespace

// code starts as exitUsage, so a format error reports a usage failure. It changes to exitInput
// only for an unreadable session or audio file, and to exitOk only on success.
bool readSessionFile (RenderOptions& options, juce::String& error, ExitCode& code)
{
    code = exitUsage;
    const auto& file = options.session;
    const auto name = file.getFullPathName();
    // Tells apart a folder, a file that exists but cannot be read, and a missing path, for the
    // message.
    if (! file.existsAsFile() || ! file.hasReadAccess())
    {
        code = exitInput;
        error = "cannot read the session " + name + ": "
            + (file.isDirectory()  ? "it is a folder"
                   : file.exists() ? "permission denied"
                                   : "no such file");
        return false;
    }
    juce::var root;
    if (const auto parsed = juce::JSON::parse (file.loadFileAsString(), root); parsed.failed())
    {
        error = name + ": not a JSON session file: " + parsed.getErrorMessage();
        return false;
    }

    // True for options the user passed on the command line; the values they cover are checked here
    // but kept.
    const auto given = [&options] (const char* option) { return options.given.contains (option); };
    const auto folder = file.getParentDirectory();
    juce::String problem;
    ObjectReader top (root, {}, problem);
    top.onlyKeys (topKeys);

    // Starts from the current rate so that a --rate override survives; 0 means unset and is not
    // stored back. E.g. --rate 44100 with "rate": 48000 keeps 44100.
    int rate = options.sampleRate.has_value() ? juce::roundToInt (*options.sampleRate) : 0;
    top.number ("rate", rate, 8000, 384000, given ("--rate"));
    if (rate > 0)
        options.sampleRate = rate;
    // Same scheme as rate: 0 means unset, and the file's value is stored only when it is positive.
    double length = options.lengthSeconds.value_or (0.0);
    top.number ("length", length, 0.001, 3600, given ("--length"));
    if (length > 0.0)
        options.lengthSeconds = length;
    top.choice ("level", options.operatingLevelDb, { -20, -18, -16 }, given ("--level"));
    top.choice ("bits", options.bitDepth, { 16, 24, 32 }, given ("--bits"));
    top.number ("block", options.blockSize, 1, 8192, given ("--block"));
    top.flag ("double", options.doublePrecision, given ("--double"));
    juce::String output, format, role;
    top.text ("output", output);
    top.text ("format", format, { "wav", "aiff", "flac" });
    top.text ("role", role, { "main", "group" });
    // text has no override flag, so the --role check happens here; any value other than "group"
    // selects the main role.
    if (role.isNotEmpty() && ! given ("--role"))
        options.mainBusIsGroup = role == "group";

    // Without a "main" key an empty object is read, so the bus keeps its command-line drive and
    // trim and no error arises.
    ObjectReader mainBus (top.has ("main") ? top.object["main"] : juce::var (new juce::DynamicObject()), "main",
                          problem);
    mainBus.onlyKeys (busKeys);
    mainBus.number ("drive", options.mainBus.driveDb, -12, 12, given ("--bus-drive"));
    mainBus.number ("trim", options.mainBus.trimDb, -18, 18, given ("--trim"));

    // Group numbers must be present, lie in 1 to maximumGroupNumber and be unique; each group is
    // stored under its number.
    options.groupBuses.clear();
    const auto groups = top.array ("groups");
    for (int g = 0; g < groups.size() && problem.isEmpty(); ++g)
    {
        ObjectReader group (groups.getReference (g), "groups[" + juce::String (g) + "]", problem);
        group.onlyKeys (groupKeys);
        int number = 0;
        // Checked explicitly because number() skips absent keys; without this an unnumbered group
        // would land on number 0.
        if (problem.isEmpty() && ! group.has ("number"))
            group.fail ("number", "missing (each group says which group bus it is, 1 to 32)");
        group.number ("number", number, 1, maximumGroupNumber);
        // Two entries with number 3 fail on the second one, as groups[1].number.
        if (problem.isEmpty() && options.groupBuses.count (number) != 0)
            group.fail ("number", "group " + juce::String (number) + " is listed twice");
        // A bus carries a fixed tolerance spread of 35 %: a session may state it, but not ask for another.
        if (group.has ("dna"))
        {
            const auto& dna = group.object["dna"];
            // Only a number equal to 35 passes, written as 35 or 35.0; the text "35" is refused.
            if (! ((dna.isInt() || dna.isInt64() || dna.isDouble()) && static_cast<double> (dna) == 35.0))
                group.fail ("dna",
                            "Velkor Bus's tolerances are fixed at 35 %: expected 35 or no key, not "
                                + ObjectReader::describe (dna));
        }
        // Each group starts from the command-line bus drive and zero trim; a given --bus-drive
        // also overrides the drive of every group.
        BusSettings bus { options.busDriveDb, 0.0f };
        group.number ("drive", bus.driveDb, -12, 12, given ("--bus-drive"));
        group.number ("trim", bus.trimDb, -18, 18);
        options.groupBuses[number] = bus;
    }

    // Both lists are rebuilt from the file, so the session's tracks replace any given on the
    // command line.
    options.tracks.clear();
    options.inputs.clear();
    if (problem.isEmpty() && ! top.has ("tracks"))
        top.fail ("tracks", "missing (the session needs at least one track: \"tracks\": [ { \"file\": ... } ])");
    const auto tracks = top.array ("tracks");
    if (problem.isEmpty() && tracks.isEmpty())
        top.fail ("tracks", "empty (the session needs at least one track)");
    for (int t = 0; t < tracks.size() && problem.isEmpty(); ++t)
    {
        ObjectReader entry (tracks.getReference (t), "tracks[" + juce::String (t) + "]", problem);
        entry.onlyKeys (trackKeys);
        TrackSettings track;
        track.driveDb = options.channelDriveDb;
        track.dnaPercent = options.dnaPercent;
        if (problem.isEmpty() && ! entry.has ("file"))
            entry.fail ("file", "missing (every track names its audio file)");
        entry.text ("file", track.file);
        entry.number ("drive", track.driveDb, -12, 12, given ("--drive"));
        entry.number ("dna", track.dnaPercent, 0, 100, given ("--dna"));
        entry.number ("gain", track.gainDb, lowestGainDb, highestGainDb);
        entry.number ("pan", track.pan, -1, 1);
        entry.flag ("mute", track.mute);
        entry.number ("group", track.group, 0, maximumGroupNumber);
        entry.number ("channel", track.channel, 1, highestChannelNumber);
        // Group 0 means no group. Any other number must have been listed in "groups", which are
        // read before the tracks.
        if (problem.isEmpty() && track.group != 0 && options.groupBuses.count (track.group) == 0)
            entry.fail ("group", "there is no group " + juce::String (track.group) + " in \"groups\"");
        // Stops before touching the file system when the entry itself is malformed.
        if (problem.isNotEmpty())
            break;

        // A relative file name resolves against the session's folder; an absolute one is kept as
        // it is.
        const auto audio = folder.getChildFile (track.file);
        if (! audio.existsAsFile() || ! audio.hasReadAccess())
        {
            // Only an unreadable audio file changes the exit code to exitInput, and the message
            // still carries the key path.
            code = exitInput;
            entry.fail ("file",
                        "cannot read " + audio.getFullPathName() + ": "
                            + (audio.isDirectory()  ? "it is a folder"
                                   : audio.exists() ? "permission denied"
                                                    : "no such file"));
            break;
        }
        // Stored as a full path so that later stages do not depend on the session's folder.
        track.file = audio.getFullPathName();
        options.inputs.add (track.file);
        options.tracks.push_back (track);
    }

    // Format and output are applied last, and only when no problem was found.
    if (problem.isEmpty())
    {
        if (format.isNotEmpty() && ! given ("--format"))
            options.requestedFormat = format == "aiff" ? OutputFormat::aiff
                : format == "flac"                     ? OutputFormat::flac
                                                       : OutputFormat::wav;
        juce::String outputName;
        // A command-line --output wins and is handed back to setOutput as text, with "-" for
        // standard output. A file value of "-" is kept as it is, and other names resolve against
        // the session's folder.
        if (given ("--output"))
            outputName = options.outputToStandardOut ? "-" : options.output.getFullPathName();
        else if (output.isNotEmpty())
            outputName = output == "-" ? output : folder.getChildFile (output).getFullPathName();
        juce::String outputProblem;
        if (! setOutput (options, outputName, outputProblem))
            problem = (output.isNotEmpty() ? "output: " : "") + outputProblem;
    }
    if (problem.isNotEmpty())
    {
        error = name + ": " + problem;
        return false;
    }
    code = exitOk;
    return true;
}

// Each DynamicObject is handed to a var soon after creation, and the var holds it by reference
// count.
juce::String sessionFileText (const RenderOptions& options, const juce::File& sessionFile, double rate, double seconds)
{
    const auto folder = sessionFile.getParentDirectory();
    const auto relative = [&folder] (const juce::String& path) {
        return juce::File (path).getRelativePathFrom (folder);
    };
    // Widens float settings to double-valued vars for the JSON writer.
    const auto number = [] (float value) { return juce::var (static_cast<double> (value)); };

    auto* top = new juce::DynamicObject();
    juce::var root (top);
    // The rate is rounded to whole hertz, the form readSessionFile accepts.
    top->setProperty ("rate", juce::roundToInt (rate));
    top->setProperty ("length", seconds);
    top->setProperty ("level", options.operatingLevelDb);
    top->setProperty ("output",
                      options.outputToStandardOut ? juce::String ("-") : relative (options.output.getFullPathName()));
    top->setProperty ("format", formatName (options.format).toLowerCase());
    top->setProperty ("bits", options.bitDepth);
    top->setProperty ("block", options.blockSize);
    top->setProperty ("double", options.doublePrecision);
    top->setProperty ("role", options.mainBusIsGroup ? "group" : "main");

    juce::Array<juce::var> tracks;
    for (std::size_t t = 0; t < options.tracks.size(); ++t)
    {
        const auto& track = options.tracks[t];
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("file", relative (track.file));
        entry->setProperty ("drive", number (track.driveDb));
        entry->setProperty ("dna", number (track.dnaPercent));
        entry->setProperty ("gain", number (track.gainDb));
        entry->setProperty ("pan", number (track.pan));
        entry->setProperty ("mute", track.mute);
        entry->setProperty ("group", track.group);
        // A track without a channel number (0 or below) is written with its position, counting
        // from 1.
        entry->setProperty ("channel", track.channel > 0 ? track.channel : static_cast<int> (t) + 1);
        tracks.add (juce::var (entry));
    }
    top->setProperty ("tracks", tracks);

    juce::Array<juce::var> groups;
    // number_ keeps clear of the number lambda above.
    for (const auto& [number_, bus] : options.groupBuses)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("number", number_);
        entry->setProperty ("drive", number (bus.driveDb));
        entry->setProperty ("trim", number (bus.trimDb));
        groups.add (juce::var (entry));
    }
    top->setProperty ("groups", groups);

    auto* main = new juce::DynamicObject();
    main->setProperty ("drive", number (options.mainBus.driveDb));
    main->setProperty ("trim", number (options.mainBus.trimDb));
    top->setProperty ("main", juce::var (main));
    // A trailing newline ends the text.
    return juce::JSON::toString (root) + "\n";
}

} // namespace zemdo::velkor
