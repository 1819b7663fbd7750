/*
 * Reads a JSON session into RenderOptions, checks that each track's audio file can be read, writes
 * RenderOptions back out as session JSON, and tells whether an existing file is a session. Reading
 * parses the text with parseSessionJson, then walks each object with an ObjectReader that checks
 * every key against its RenderSetting row. All readers share one problem string: the first failure
 * is kept, and every later read becomes a no-op. A value the command line gave (options.given) is
 * still checked in the file but not taken. SessionWriter checks each value against the same rows,
 * so what it writes the reader accepts.
 */
#include "tools/session/SessionFile.h"

#include "tools/files/OutputFileSystem.h"
#include "tools/session/CommandLine.h"
#include "tools/session/SessionJson.h"

#include <charconv>
#include <cmath>

namespace zemdo::velkor
{

namespace
{
    using Json = nlohmann::json;

    juce::String text (std::string_view view)
    {
        // Passes the length explicitly, so the view needs no terminating null.
        return juce::String::fromUTF8 (view.data(), static_cast<int> (view.size()));
    }

    /** How a value is shown in a message: text quoted, containers by kind, numbers and words as they are. */
    juce::String describe (const Json& value)
    {
        // Dumping with ensure_ascii quotes the text and escapes control and non-ASCII characters,
        // so a newline inside the value shows as \n in the message rather than breaking it.
        if (value.is_string())
            return "the text " + text (Json (value).dump (-1, ' ', true));
        if (value.is_array())
            return "an array";
        if (value.is_object())
            return "an object";
        // Numbers, booleans and null dump as they are read, such as 1.5, true or null.
        return text (value.dump());
    }

    /** A path in a session file as this system's file, relative to the session's folder. Either separator may stand
        between folders, whichever system wrote the file. */
    juce::File sessionPath (const juce::File& folder, const juce::String& path)
    {
        // Backslashes become slashes first, so "audio\\kick.wav" written on Windows names kick.wav
        // in the audio folder here too.
        return folder.getChildFile (path.replaceCharacter ('\\', '/'));
    }

    /** Reads one JSON object's keys, checking each against its row of the settings table. The first problem is
        kept, with the key path that leads to it. */
    class ObjectReader
    {
    public:
        /** value may be null: an object that is not there reads as an empty one. */
        ObjectReader (const Json* value, juce::String objectPath, juce::String& problem)
            : object (value),
              path (std::move (objectPath)),
              failure (problem)
        {
            // A null value stays silent and reads as an empty object, because has() is then false;
            // only a value of the wrong kind fails, with "the session" standing for the root's
            // empty path.
            if (object != nullptr && ! object->is_object())
                failWith ((path.isEmpty() ? juce::String ("the session") : path) + ": expected an object { ... }, not "
                          + describe (*object));
        }

        /** Refuses keys outside the given ones. */
        void onlyKeys (std::initializer_list<const char*> known)
        {
            if (! usable())
                return;
            for (const auto& item : object->items())
            {
                // A plain reference, not a structured binding: clang before 16 cannot capture one in a lambda.
                const auto& name = item.key();
                // The keys are checked in the object's own order, and the first unknown one fails
                // with the full list of known keys.
                if (std::find_if (known.begin(), known.end(), [&name] (const char* k) { return name == k; })
                    == known.end())
                {
                    juce::StringArray listed;
                    for (const auto* k : known)
                        listed.add (k);
                    // fail returns void, so returning its call leaves the loop after the first
                    // unknown key.
                    return fail (text (name), "unknown key (expected one of " + listed.joinIntoString (", ") + ")");
                }
            }
        }

        // This returns false once any problem is recorded, through usable(). Every reader method
        // begins with it, which is what keeps the first problem and turns every later read, in any
        // reader sharing the string, into a no-op.
        bool has (std::string_view key) const { return usable() && object->contains (key); }
        // Precondition: has(key) is true; there is no check here for a missing key.
        const Json& at (std::string_view key) const { return object->find (key).value(); }
        // For example, path "groups[1]" and key "trim" give "groups[1].trim"; the root's empty
        // path gives the bare key.
        juce::String pathOf (const juce::String& key) const { return path.isEmpty() ? key : path + "." + key; }

        // The file's value is checked even when overridden is true, so a bad value in the file is
        // still reported while the command line's value stands. The cast happens only after
        // holds() passed, so a whole setting's value fits its range: "block": 512 gives 512, and
        // 512.5 fails.
        template <typename Number>
        void number (const RenderSetting& setting, Number& value, bool overridden = false)
        {
            if (! has (setting.key))
                return;
            const auto& v = at (setting.key);
            const auto expected =
                juce::String (setting.type == RenderSetting::Type::whole ? "a whole number " : "a number ")
                + describeRange (setting);
            // holds() refuses infinities, values outside minimum..maximum and fractions where the
            // row is whole.
            if (! v.is_number() || ! setting.holds (v.get<double>()))
                return fail (text (setting.key), "expected " + expected + ", not " + describe (v));
            if (! overridden)
                value = static_cast<Number> (v.get<double>());
        }

        /** A choice the file gives as a number ("bits": 24). */
        void choice (const RenderSetting& setting, int& value, bool overridden)
        {
            if (! has (setting.key))
                return;
            const auto& v = at (setting.key);
            // Only JSON integers pass, and their dump is compared with the row's choice words: 24
            // dumps as "24" and matches bits, and -18 dumps as "-18" and matches level. A float
            // such as 24.0 is not an integer and fails, and so does "24" given as text.
            if (! v.is_number_integer() || ! setting.isChoice (v.dump()))
                return fail (text (setting.key), "expected one of " + listChoices (setting) + ", not " + describe (v));
            if (! overridden)
                value = v.get<int>();
        }

        /** A choice the file gives as a word ("format": "flac"). */
        void choice (const RenderSetting& setting, juce::String& value)
        {
            if (! has (setting.key))
                return;
            const auto& v = at (setting.key);
            if (! v.is_string() || ! setting.isChoice (v.get_ref<const std::string&>()))
                return fail (text (setting.key), "expected " + listChoices (setting, "\"") + ", not " + describe (v));
            // There is no override flag here: the value is always taken, and parseSession decides
            // afterwards whether the command line wins.
            value = text (v.get_ref<const std::string&>());
        }

        /** A file name. */
        void fileName (const RenderSetting& setting, juce::String& value)
        {
            if (! has (setting.key))
                return;
            const auto& v = at (setting.key);
            // Empty names and names holding a NUL character are refused; the latter could not be
            // passed on as a path.
            if (! v.is_string() || v.get_ref<const std::string&>().empty()
                || v.get_ref<const std::string&>().find ('\0') != std::string::npos)
                return fail (text (setting.key), "expected a file name, not " + describe (v));
            value = text (v.get_ref<const std::string&>());
        }

        void flag (const RenderSetting& setting, bool& value, bool overridden = false)
        {
            if (! has (setting.key))
                return;
            const auto& v = at (setting.key);
            if (! v.is_boolean())
                return fail (text (setting.key), "expected true or false, not " + describe (v));
            if (! overridden)
                value = v.get<bool>();
        }

        /** The array under key, checked to be one (null when absent). */
        const Json* array (const char* key)
        {
            if (! has (key))
                return nullptr;
            if (at (key).is_array())
                return &at (key);
            fail (key, "expected an array [ ... ], not " + describe (at (key)));
            return nullptr;
        }

        void fail (const juce::String& key, const juce::String& what) { failWith (pathOf (key) + ": " + what); }

        bool usable() const { return object != nullptr && failure.isEmpty(); }

    private:
        void failWith (const juce::String& message)
        {
            // Only the first message is kept; later ones are dropped.
            if (failure.isEmpty())
                failure = message;
        }

        const Json* object;
        juce::String path;
        // A reference to the caller's problem string, which must outlive the reader and is shared
        // by every reader of one session.
        juce::String& failure;
    };

    // The keys a session's root may hold; whyNotASessionFile also uses them to recognise a
    // session.
    const std::initializer_list<const char*> topKeys { "rate",  "length", "level", "output", "bits",   "format",
                                                       "block", "double", "role",  "tracks", "groups", "main" };
} // namespace

bool parseSession (const void* data, std::size_t size, const juce::File& sessionFile, RenderOptions& options,
                   juce::String& problem)
{
    std::string jsonPath, jsonProblem;
    // The value is empty on a syntax error, with jsonPath naming where in the tree the error lies
    // when the parser knows.
    const auto root = parseSessionJson (data, size, jsonPath, jsonProblem);
    if (! root.has_value())
    {
        problem = (jsonPath.empty() ? juce::String() : text (jsonPath) + ": ") + text (jsonProblem);
        return false;
    }

    // True when the command line gave the row's option, looked up by its text such as "--rate".
    const auto given = [&options] (const RenderSetting& setting) {
        return options.given.contains (text (setting.option));
    };
    const auto folder = sessionFile.getParentDirectory();
    ObjectReader top (&*root, {}, problem);
    top.onlyKeys (topKeys);

    // 0 stands for no rate. The file cannot give 0, because rate's minimum is 8000, so sampleRate
    // is set only from a real rate, from either source.
    int rate = options.sampleRate.has_value() ? juce::roundToInt (*options.sampleRate) : 0;
    top.number (settings::rate, rate, given (settings::rate));
    if (rate > 0)
        options.sampleRate = rate;
    // The same as the rate: length's minimum of 0.001 means 0 can only mean that neither source
    // gave one.
    double length = options.lengthSeconds.value_or (0.0);
    top.number (settings::length, length, given (settings::length));
    if (length > 0.0)
        options.lengthSeconds = length;
    top.choice (settings::level, options.operatingLevelDb, given (settings::level));
    top.choice (settings::bits, options.bitDepth, given (settings::bits));
    top.number (settings::block, options.blockSize, given (settings::block));
    top.flag (settings::doublePrecision, options.doublePrecision, given (settings::doublePrecision));
    // These three are read into locals and applied later, because the word readers take no
    // override flag.
    juce::String output, format, role;
    top.fileName (settings::output, output);
    top.choice (settings::format, format);
    top.choice (settings::role, role);
    if (role.isNotEmpty() && ! given (settings::role))
        options.mainBusIsGroup = role == "group";

    // When "main" is absent the reader has no object, so the main bus keeps the values it already
    // had.
    ObjectReader mainBus (top.has ("main") ? &top.at ("main") : nullptr, "main", problem);
    // The keys are string-literal views, so data() is null-terminated.
    mainBus.onlyKeys ({ settings::busDrive.key.data(), settings::trim.key.data() });
    mainBus.number (settings::busDrive, options.mainBus.driveDb, given (settings::busDrive));
    mainBus.number (settings::trim, options.mainBus.trimDb, given (settings::trim));

    // From here the group buses are only those the file lists.
    options.groupBuses.clear();
    if (const auto* groups = top.array ("groups"))
    {
        // The loop stops at the first problem.
        for (std::size_t g = 0; g < groups->size() && problem.isEmpty(); ++g)
        {
            ObjectReader group (&(*groups)[g], "groups[" + juce::String (static_cast<int> (g)) + "]", problem);
            group.onlyKeys ({ "number", "drive", "trim", "dna" });
            int number = 0;
            // This is checked only when the entry is an object and no problem came before, so one
            // message is not hidden behind another.
            if (group.usable() && ! group.has (settings::groupNumber.key))
                group.fail ("number",
                            "missing (each group says which group bus it is, " + describeRange (settings::groupNumber)
                                + ")");
            group.number (settings::groupNumber, number);
            // Each group number may appear only once; the map is keyed by it.
            if (problem.isEmpty() && options.groupBuses.count (number) != 0)
                group.fail ("number", "group " + juce::String (number) + " is listed twice");
            // groupDna's minimum and maximum are both 35, so only the number 35 passes.
            if (group.has (settings::groupDna.key)
                && ! (group.at (settings::groupDna.key).is_number()
                      && settings::groupDna.holds (group.at ("dna").get<double>())))
                group.fail ("dna",
                            "Velkor Bus's tolerances are fixed at 35 %: expected 35 or no key, not "
                                + describe (group.at ("dna")));
            // Each group starts from the command line's bus drive and trim's default. --bus-drive
            // then overrides any drive in the file, while trim always comes from the file when it
            // is given.
            BusSettings bus { options.busDriveDb, static_cast<float> (settings::trim.defaultValue) };
            group.number (settings::busDrive, bus.driveDb, given (settings::busDrive));
            group.number (settings::trim, bus.trimDb);
            options.groupBuses[number] = bus;
        }
    }

    // The file's tracks replace any inputs already collected; inputs and tracks are filled in the
    // same order.
    options.tracks.clear();
    options.inputs.clear();
    if (top.usable() && ! top.has ("tracks"))
        top.fail ("tracks", "missing (the session needs at least one track: \"tracks\": [ { \"file\": ... } ])");
    const auto* tracks = top.array ("tracks");
    // A present but empty array fails, and so does one longer than the tracks row's maximum
    // (1024).
    if (tracks != nullptr && problem.isEmpty()
        && (tracks->empty() || static_cast<double> (tracks->size()) > settings::tracks.maximum))
        top.fail ("tracks",
                  tracks->empty() ? juce::String ("empty (the session needs at least one track)")
                                  : "holds " + juce::String (static_cast<juce::int64> (tracks->size()))
                          + " tracks; a render holds at most " + juce::String (settings::tracks.maximum) + "");
    for (std::size_t t = 0; tracks != nullptr && t < tracks->size() && problem.isEmpty(); ++t)
    {
        ObjectReader entry (&(*tracks)[t], "tracks[" + juce::String (static_cast<int> (t)) + "]", problem);
        entry.onlyKeys ({ "file", "drive", "dna", "gain", "pan", "mute", "group", "channel" });
        TrackSettings track;
        // A track without drive or dna keys takes the command line's channel values; --drive and
        // --dna also override the track's own keys.
        track.driveDb = options.channelDriveDb;
        track.dnaPercent = options.dnaPercent;
        if (entry.usable() && ! entry.has ("file"))
            entry.fail ("file", "missing (every track names its audio file)");
        entry.fileName (settings::file, track.file);
        entry.number (settings::drive, track.driveDb, given (settings::drive));
        entry.number (settings::dna, track.dnaPercent, given (settings::dna));
        entry.number (settings::gain, track.gainDb);
        entry.number (settings::pan, track.pan);
        entry.flag (settings::mute, track.mute);
        entry.number (settings::group, track.group);
        entry.number (settings::channel, track.channel);
        // Group 0 means no group bus. Any other number must be listed in "groups", which is why
        // the groups are read before the tracks.
        if (problem.isEmpty() && track.group != 0 && options.groupBuses.count (track.group) == 0)
            entry.fail ("group", "there is no group " + juce::String (track.group) + " in \"groups\"");
        // Leaves before a failed track is added, so tracks and inputs hold only entries that
        // passed.
        if (problem.isNotEmpty())
            break;
        // Resolved against the session's folder and stored as a full path, so the render does not
        // depend on the working folder.
        track.file = sessionPath (folder, track.file).getFullPathName();
        options.inputs.add (track.file);
        options.tracks.push_back (track);
    }
    if (problem.isNotEmpty())
        return false;

    // The file's format applies unless --format was given.
    if (format.isNotEmpty() && ! given (settings::format))
        options.requestedFormat = formatForWord (format);
    juce::String outputName;
    options.outputNamedBySession = false;
    // The output comes from the command line when given there, else from the file; setOutput
    // receives an empty name when neither gave one.
    if (given (settings::output))
    {
        outputName = options.outputToStandardOut ? "-" : options.output.getFullPathName();
    }
    else if (output.isNotEmpty())
    {
        // "-" means standard output and is kept as it is; any other name is resolved against the
        // session's folder, and only then counts as named by the session.
        outputName = output == "-" ? output : sessionPath (folder, output).getFullPathName();
        options.outputNamedBySession = output != "-";
    }
    juce::String outputProblem;
    if (! setOutput (options, outputName, outputProblem))
    {
        // Prefixed with "output: " only when the file named the output, so the message points at
        // the key that caused it.
        problem = (output.isNotEmpty() ? "output: " : "") + outputProblem;
        return false;
    }
    return true;
}

bool readSessionFile (RenderOptions& options, juce::String& error, ExitCode& code)
{
    // The code is set before each stage, so an early return carries that stage's exit code:
    // exitInput when the file or an audio file cannot be read, and exitUsage when the content is
    // too large or invalid.
    code = exitInput;
    const auto& file = options.session;
    const auto name = file.getFullPathName();
    juce::MemoryBlock bytes;
    bool whole = false;
    juce::String problem;
    // At most largestSessionFile bytes are read; whole turns false when the file holds more.
    if (! filesystem::readFile (file, largestSessionFile, bytes, whole, problem))
    {
        error = "cannot read the session " + name + ": " + problem;
        return false;
    }
    code = exitUsage;
    if (! whole)
    {
        error = name + ": larger than " + juce::File::descriptionOfSizeInBytes (largestSessionFile)
            + ", which no session file is";
        return false;
    }
    if (! parseSession (bytes.getData(), bytes.getSize(), file, options, problem))
    {
        error = name + ": " + problem;
        return false;
    }

    code = exitInput;
    // The audio files are checked only after the whole session parsed, so each message names its
    // entry, such as tracks[2].file.
    for (std::size_t t = 0; t < options.tracks.size(); ++t)
    {
        const juce::File audio (options.tracks[t].file);
        bool missing = false;
        const auto info = filesystem::inspectPath (audio, true, missing, problem);
        // The cases are tried in order: absent or unreadable metadata, a folder, some other
        // non-regular kind, then read access; an empty string means the file is usable.
        const auto why = ! info.has_value()                       ? (missing ? juce::String ("no such file") : problem)
            : info->kind == filesystem::PathKind::folder          ? juce::String ("it is a folder")
            : info->kind != filesystem::PathKind::regular         ? juce::String ("it is not a regular file")
            : ! filesystem::anyLengthFile (audio).hasReadAccess() ? juce::String ("permission denied")
                                                                  : juce::String();
        if (why.isNotEmpty())
        {
            error = name + ": tracks[" + juce::String (static_cast<int> (t)) + "].file: cannot read "
                + audio.getFullPathName() + ": " + why;
            return false;
        }
    }
    code = exitOk;
    return true;
}

namespace
{
    /** A float as the shortest decimal that reads back as the same float, so that 0.1f is written 0.1. */
    double shortest (float value)
    {
        // to_chars of a float writes the shortest text that reads back as that float; reading that
        // text as a double gives 0.1 for 0.1f, not the 0.10000000149011612 that widening it would
        // give.
        char digits[32];
        const auto written = std::to_chars (digits, digits + sizeof (digits), value);
        double read = 0.0;
        std::from_chars (digits, written.ptr, read);
        return read;
    }

    /** Puts values into a session's JSON, each checked against what the reader takes. */
    class SessionWriter
    {
    public:
        explicit SessionWriter (juce::String& problem) : failure (problem) {}

        void put (nlohmann::ordered_json& object, const juce::String& path, const RenderSetting& setting, double value)
        {
            // Refuses what the reader would refuse, naming the key path and the row's range.
            if (! setting.holds (value))
                return fail (path + (path.isEmpty() ? "" : ".") + text (setting.key) + " would be "
                             + juce::String (value) + ", but a session file holds " + describeRange (setting));
            // Whole values are written as integers, so a block of 512 appears as 512, not 512.0.
            if (setting.type == RenderSetting::Type::whole)
                object[std::string (setting.key)] = static_cast<std::int64_t> (value);
            else
                object[std::string (setting.key)] = value;
        }

        void put (nlohmann::ordered_json& object, const juce::String& path, const RenderSetting& setting, float value)
        {
            // An out-of-range float goes through the double overload, only so that the message is
            // written there.
            if (! setting.holds (value))
                return put (object, path, setting, static_cast<double> (value)); // says why
            object[std::string (setting.key)] = shortest (value);
        }

        void fail (const juce::String& message)
        {
            if (failure.isEmpty())
                failure = message;
        }

    private:
        juce::String& failure;
    };
} // namespace

std::optional<std::string> sessionFileText (const RenderOptions& options, const juce::File& sessionFile, double rate,
                                            double seconds, juce::String& error)
{
    const auto folder = sessionFile.getParentDirectory();
    // Relative to the session, with / between folders, which every system reads.
    const auto relative = [&folder] (const juce::File& file) {
        return file.getRelativePathFrom (folder).replaceCharacter ('\\', '/').toStdString();
    };

    juce::String problem;
    SessionWriter writer (problem);
    nlohmann::ordered_json top;
    writer.put (top, {}, settings::rate, static_cast<double> (juce::roundToInt (rate)));
    writer.put (top, {}, settings::length, seconds);
    // Level, bits, mute, double and role are written as they stand, without a check against their
    // rows.
    top["level"] = options.operatingLevelDb;
    if (options.outputToStandardOut)
    {
        top["output"] = "-";
    }
    else
    {
        // An output nobody named (the default one) goes where the session is.
        const bool named =
            options.given.contains (juce::String (settings::output.option.data())) || options.outputNamedBySession;
        // An output nobody named keeps only its file name, placed in the session's folder: with
        // the session at /x/s.json, the default velkor-render.wav is written as
        // "velkor-render.wav".
        const auto output = relative (named ? options.output : folder.getChildFile (options.output.getFileName()));
        // A path that climbs out of the folder ("../") or stays absolute is refused; the reader
        // resolves every output against the session's folder.
        if (output.rfind ("../", 0) == 0 || juce::File::isAbsolutePath (output))
            writer.fail ("the output " + options.output.getFullPathName() + " lies outside the session's folder "
                         + folder.getFullPathName()
                         + ", where a session file may not write; write the session into the output's folder, or "
                           "give the output with -o when rendering the session");
        top["output"] = output;
    }
    top["format"] = formatName (options.format).toLowerCase().toStdString();
    top["bits"] = options.bitDepth;
    writer.put (top, {}, settings::block, static_cast<double> (options.blockSize));
    top["double"] = options.doublePrecision;
    top["role"] = options.mainBusIsGroup ? "group" : "main";

    auto& tracks = top["tracks"] = nlohmann::ordered_json::array();
    for (std::size_t t = 0; t < options.tracks.size(); ++t)
    {
        const auto& track = options.tracks[t];
        const auto path = "tracks[" + juce::String (static_cast<int> (t)) + "]";
        nlohmann::ordered_json entry;
        entry["file"] = relative (juce::File (track.file));
        writer.put (entry, path, settings::drive, track.driveDb);
        writer.put (entry, path, settings::dna, track.dnaPercent);
        writer.put (entry, path, settings::gain, track.gainDb);
        writer.put (entry, path, settings::pan, track.pan);
        entry["mute"] = track.mute;
        writer.put (entry, path, settings::group, static_cast<double> (track.group));
        // A channel of 0 stands for none, so the track's position is written instead: the third
        // track is written as 3.
        writer.put (entry, path, settings::channel,
                    static_cast<double> (track.channel > 0 ? track.channel : static_cast<int> (t) + 1));
        tracks.push_back (std::move (entry));
    }

    auto& groups = top["groups"] = nlohmann::ordered_json::array();
    for (const auto& [number, bus] : options.groupBuses)
    {
        // The index is the entry's position in the written array, which gives the same paths the
        // reader reports.
        const auto path = "groups[" + juce::String (static_cast<int> (groups.size())) + "]";
        nlohmann::ordered_json entry;
        writer.put (entry, path, settings::groupNumber, static_cast<double> (number));
        writer.put (entry, path, settings::busDrive, bus.driveDb);
        writer.put (entry, path, settings::trim, bus.trimDb);
        groups.push_back (std::move (entry));
    }

    // "main" is always written, even with default values, so every value is explicit.
    auto& main = top["main"] = nlohmann::ordered_json::object();
    writer.put (main, "main", settings::busDrive, options.mainBus.driveDb);
    writer.put (main, "main", settings::trim, options.mainBus.trimDb);

    // Any value refused above fails the whole text, with the first refusal's message.
    if (problem.isNotEmpty())
    {
        error = "cannot write the session " + sessionFile.getFullPathName() + ": " + problem;
        return std::nullopt;
    }
    // Two-space indents and a final newline.
    return top.dump (2) + "\n";
}

juce::String whyNotASessionFile (const juce::File& existing)
{
    juce::MemoryBlock bytes;
    bool whole = false;
    juce::String problem;
    std::string path, jsonProblem;
    // A file that cannot be read, is too large or is not valid JSON counts as not a session.
    if (filesystem::readFile (existing, largestSessionFile, bytes, whole, problem) && whole)
    {
        const auto root = parseSessionJson (bytes.getData(), bytes.getSize(), path, jsonProblem);
        // A session is an object that holds "tracks" and no key outside topKeys.
        bool isSession = root.has_value() && root->is_object() && root->contains ("tracks");
        if (isSession)
            for (const auto& item : root->items())
                isSession = isSession && std::find (topKeys.begin(), topKeys.end(), item.key()) != topKeys.end();
        if (isSession)
            return {};
    }
    return "it is not a session file (--write-session replaces only a session file)";
}

} // namespace zemdo::velkor
