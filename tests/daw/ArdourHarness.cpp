/*
 * Drives a headless Ardour through its Lua interpreter to run session scripts against the plug-in
 * under test, then reads back what those runs leave behind. The constructor builds a private
 * environment whose HOME and XDG folders sit under the harness folder. prepare must succeed before
 * run: it creates those folders and copies in Ardour's configuration. It also either has Ardour's
 * VST3 scanner index the bundles or puts them on LV2_PATH, and fills the plug-in arguments that
 * every run passes on. run starts each script through spawn, which polls for exit, enforces the
 * timeout and answers checkpoints written to a per-run sync folder. The free functions read
 * console tables from /dev/shm by process id, read or edit the plug-in document inside the states
 * Ardour saved in a session, and compare rendered audio.
 */
#include "tests/daw/ArdourHarness.h"

#include "registry/ConsoleRegistry.h"
#include "registry/RegistryInspection.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment; the constructor copies it into every child's environment, minus the
// variables it replaces.
extern char** environ;

namespace zemdo::velkor::daw
{

namespace
{
    // Debian's ardour package keeps its helpers and libraries here; ardour7-lua sets the same for itself.
    const char* const ardourLibraries = "/usr/lib/ardour7";

    // The folder named at build time by VELKOR_DAW_SCRIPTS; it holds velkor_session.lua and the
    // ardour-config folder that prepare copies.
    juce::File scriptsFolder()
    {
        return juce::File (VELKOR_DAW_SCRIPTS);
    }

    // A colon-separated search path of the folders holding the bundles, each listed once in
    // first-seen order: /a/X.vst3, /a/Y.vst3 and /b/Z.vst3 give "/a:/b".
    juce::String joinedParents (const std::vector<juce::File>& bundles)
    {
        juce::StringArray folders;
        for (const auto& bundle : bundles)
            folders.addIfNotAlreadyThere (bundle.getParentDirectory().getFullPathName());
        return folders.joinIntoString (":");
    }

    // Lowercase hex with no prefix: 4660 gives "1234".
    std::string hex (long long value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%llx", value);
        return text;
    }

    // POSIX shared-memory objects show up as files in /dev/shm, so a process's tables are the
    // files whose names start with "vk2-<pid in hex>-" (pid 4660 gives "vk2-1234-"). Each name is
    // returned with a leading "/", the form shm_open and shm_unlink take. Iterator errors go into
    // error, so an unreadable /dev/shm yields an empty list.
    std::vector<std::string> consoleTableNames (pid_t pid)
    {
        std::vector<std::string> names;
        const auto prefix = "vk2-" + hex (pid) + "-";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator ("/dev/shm", error))
            if (const auto name = entry.path().filename().string(); name.rfind (prefix, 0) == 0)
                names.push_back ("/" + name);
        return names;
    }

    /** Where the plug-in's document sits inside a saved insert, which holds it as the framework's XML-in-binary
        ("VC2!", a 32-bit length, the text): the text's offset and its length as stored. */
    struct DocumentPlace
    {
        // The first byte of the text, eight bytes past the start of the marker.
        std::size_t offset;
        // Read in host byte order and not checked against the block's size here; each caller
        // bounds it.
        std::uint32_t length;
    };

    // Uses the first "VC2!" in the block, and only if the marker and its 4-byte length fit: a
    // marker at byte 10 of a 16-byte block needs 18 bytes, so the result is nullopt. memcpy reads
    // the length because it may sit at an unaligned address.
    std::optional<DocumentPlace> findDocument (const juce::MemoryBlock& data)
    {
        const std::string_view bytes (static_cast<const char*> (data.getData()), data.getSize());
        const auto at = bytes.find ("VC2!");
        if (at == std::string_view::npos || at + 8 > bytes.size())
            return std::nullopt;
        std::uint32_t length = 0;
        std::memcpy (&length, bytes.data() + at + 4, 4);
        return DocumentPlace { at + 8, length };
    }

    // Parses at most the smaller of the stored length and the bytes left after the offset, and
    // strnlen also stops at the first NUL. A terminator inside the stored length, or a length past
    // the block's end, therefore never reaches the parser. The result is null when there is no
    // marker or the text does not parse.
    std::unique_ptr<juce::XmlElement> documentIn (const juce::MemoryBlock& data)
    {
        const auto place = findDocument (data);
        if (! place.has_value())
            return nullptr;
        const auto* text = static_cast<const char*> (data.getData()) + place->offset;
        const auto available = data.getSize() - place->offset;
        return juce::parseXML (juce::String::fromUTF8 (
            text, static_cast<int> (::strnlen (text, std::min<size_t> (place->length, available)))));
    }

    /** The saved state of a route's first plug-in insert of the format, as Ardour wrote it, and where. */
    struct SavedInsert
    {
        juce::File file;        // the session file (VST3) or the insert's own state.ttl (LV2)
        juce::String encoded;   // the state as it stands in that file
        juce::MemoryBlock data; // decoded: the plug-in's state as the wrapper framed it
        // Chooses both the base64 form that encode writes and, in editInstanceState, whether an
        // edit may change the document's length.
        bool lv2 = false;

        // Writes the block back in the same form it was read from: JUCE's "size.chars" for LV2 and
        // standard base64 for VST3. The state can then replace the old text in place and read back
        // the same way.
        juce::String encode (const juce::MemoryBlock& block) const
        {
            return lv2 ? block.toBase64Encoding() : juce::Base64::toBase64 (block.getData(), block.getSize());
        }
    };

    // Ardour keeps a VST3 insert's component state as base64 in <vst3><chunk>.
    std::optional<SavedInsert> savedVst3Insert (const juce::XmlElement& processor, const juce::File& sessionFile,
                                                const juce::String& route, juce::String& error)
    {
        // Null when the processor lacks either <vst3> or the <chunk> under it; both cases are
        // reported as missing state.
        const auto* chunk = processor.getChildByName ("vst3") != nullptr
            ? processor.getChildByName ("vst3")->getChildByName ("chunk")
            : nullptr;
        if (chunk == nullptr)
        {
            error = "no saved state for the insert on " + route;
            return std::nullopt;
        }
        // encoded holds the trimmed chunk text, which editInstanceState later searches for
        // verbatim in the session file.
        SavedInsert saved { sessionFile, chunk->getAllSubText().trim(), {}, false };
        // false makes the stream overwrite saved.data rather than append to it.
        juce::MemoryOutputStream decoded (saved.data, false);
        if (! juce::Base64::convertFromBase64 (decoded, saved.encoded))
        {
            error = "the saved state on " + route + " is not base64";
            return std::nullopt;
        }
        // flush trims the external block to the bytes actually written; without it the data could
        // keep unused capacity at its end.
        decoded.flush();
        return saved;
    }

    // Ardour saves an LV2 insert's state through the plug-in's state interface into
    // <session>/plugins/<insert id>/<state-dir>/state.ttl, the folder named in <lv2 state-dir>; JUCE's wrapper
    // stores the plug-in's state there as one string property, <uri:StateString>, in JUCE's own base64 ("size.chars").
    // A save writes a new folder only when the instance's state differs from the one it was loaded with, and names
    // the folder it was loaded from otherwise: either way the folder holds what the instance gave at the save.
    std::optional<SavedInsert> savedLv2Insert (const juce::XmlElement& processor, const juce::File& sessionFile,
                                               const juce::String& route, juce::String& error)
    {
        const auto* lv2 = processor.getChildByName ("lv2");
        const auto stateDir = lv2 != nullptr ? lv2->getStringAttribute ("state-dir") : juce::String();
        const auto id = processor.getStringAttribute ("id");
        if (stateDir.isEmpty() || id.isEmpty())
        {
            error = "no saved state folder for the insert on " + route;
            return std::nullopt;
        }
        const auto file = sessionFile.getParentDirectory()
                              .getChildFile ("plugins")
                              .getChildFile (id)
                              .getChildFile (stateDir)
                              .getChildFile ("state.ttl");
        // A missing file loads as an empty string and ends up in the error below.
        const auto text = file.loadFileAsString();
        // Takes the text between the first two double quotes after the first ":StateString>". A -1
        // from any step carries through, so the single close < 0 test covers all three searches.
        const auto property = text.indexOf (":StateString>");
        const auto open = property < 0 ? -1 : text.indexOfChar (property, '"');
        const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
        if (close < 0)
        {
            error = "no plug-in state string in " + file.getFullPathName();
            return std::nullopt;
        }
        SavedInsert saved { file, text.substring (open + 1, close), {}, true };
        // fromBase64Encoding reads JUCE's own "size.chars" form and returns false on anything
        // else.
        if (! saved.data.fromBase64Encoding (saved.encoded))
        {
            error = "the state string in " + file.getFullPathName() + " does not decode";
            return std::nullopt;
        }
        return saved;
    }

    std::optional<SavedInsert> savedInsert (const juce::XmlElement& route, const juce::File& sessionFile,
                                            const PluginFormat& format, juce::String& error)
    {
        // ardourType "VST3" becomes "vst3", matching the type attribute Ardour writes on
        // <Processor>.
        const auto type = juce::String (format.ardourType).toLowerCase();
        const auto name = route.getStringAttribute ("name");
        // Only the first processor of the format is read, whether or not reading it succeeds. A
        // route with none returns nullopt and leaves error untouched, so callers can tell "no
        // insert" from a failure.
        for (auto* processor : route.getChildWithTagNameIterator ("Processor"))
        {
            if (processor->getStringAttribute ("type") != type)
                continue;
            if (type == "vst3")
                return savedVst3Insert (*processor, sessionFile, name, error);
            if (type == "lv2")
                return savedLv2Insert (*processor, sessionFile, name, error);
            error = "no reader for saved " + juce::String (format.ardourType) + " state";
            return std::nullopt;
        }
        return std::nullopt;
    }

    /** Sets attributes in the document inside a saved state, byte for byte elsewhere. */
    juce::String setAttributes (juce::MemoryBlock& data, const std::map<juce::String, juce::String>& attributes,
                                bool keepSize)
    {
        // Returns an empty string on success, and otherwise a reason with data left unchanged.
        // Each attribute is swapped textually: the current document is parsed again on every pass,
        // so later attributes see earlier edits. The old text name="value" must occur exactly
        // once. For example, consoleId="a1" becomes consoleId="b2" and keeps the length, but "a1"
        // to "b22" grows it by one byte, which keepSize refuses.
        const auto place = findDocument (data);
        if (! place.has_value())
            return "no plug-in document in the saved state";
        std::string text (static_cast<const char*> (data.getData()), data.getSize());
        const auto length = place->length;
        // Bounds the stored length before substr and replace rely on it.
        if (place->offset + length > text.size())
            return "the plug-in document runs past the end of the saved state";
        auto document = text.substr (place->offset, length);
        for (const auto& [name, value] : attributes)
        {
            const auto parsed =
                juce::parseXML (juce::String::fromUTF8 (document.c_str(), static_cast<int> (document.size())));
            if (parsed == nullptr || ! parsed->hasAttribute (name))
                return "the plug-in document has no " + name;
            // Assumes a double-quoted attribute whose stored text equals the parsed value; an
            // escaped value will not be found and gives the error below.
            const auto from = (name + "=\"" + parsed->getStringAttribute (name) + "\"").toStdString();
            const auto to = (name + "=\"" + value + "\"").toStdString();
            const auto where = document.find (from);
            if (where == std::string::npos || document.find (from, where + 1) != std::string::npos)
                return "cannot find exactly one " + juce::String (from) + " in the plug-in document";
            document.replace (where, from.size(), to);
        }
        // Only the total length is compared, so edits that lengthen one value and shorten another
        // by the same amount pass.
        if (keepSize && document.size() != length)
            return "the edit must keep the length of the document";
        const auto newLength = static_cast<std::uint32_t> (document.size());
        text.replace (place->offset, length, document);
        // The length field sits in the four bytes just before the text; the new length is written
        // there in host byte order, as findDocument reads it.
        text.replace (place->offset - 4, 4, reinterpret_cast<const char*> (&newLength), 4);
        // Replaces the whole block, whose size changes whenever the document's length did.
        data.replaceAll (text.data(), text.size());
        return {};
    }

    // Parses the session XML and visits each Route under <Routes> in order. It stops at the first
    // non-empty string visit returns and passes that string back; an empty result means every
    // route was visited.
    template <typename Visit>
    juce::String forEachRoute (const juce::File& sessionFile, Visit&& visit)
    {
        const auto session = juce::parseXML (sessionFile);
        if (session == nullptr)
            return "cannot read " + sessionFile.getFullPathName();
        const auto* routes = session->getChildByName ("Routes");
        if (routes == nullptr)
            return "no routes in " + sessionFile.getFullPathName();
        for (auto* route : routes->getChildWithTagNameIterator ("Route"))
            if (auto error = visit (*route); error.isNotEmpty())
                return error;
        return {};
    }
} // namespace

// Matches whole lines exactly, not substrings.
bool ArdourExit::printed (const juce::String& line) const
{
    return juce::StringArray::fromLines (log).contains (line);
}

// A timeout is reported ahead of a signal, and a signal ahead of an exit code; a timed-out run was
// also killed by SIGKILL. Only the last 25 non-empty lines are kept: with 40 lines, removeRange
// drops the first 15. With fewer than 25 lines the count is negative, the range clamps to nothing
// and all lines stay.
juce::String ArdourExit::describe() const
{
    juce::String how = timedOut ? juce::String ("timed out")
        : signal != 0           ? "signal " + juce::String (signal)
                                : "exit code " + juce::String (exitCode);
    auto lines = juce::StringArray::fromLines (log);
    lines.removeEmptyStrings();
    lines.removeRange (0, lines.size() - 25);
    return how + "; the end of its output:\n" + lines.joinIntoString ("\n");
}

// Searches PATH in order, defaulting to /usr/bin when PATH is unset, and skips empty entries.
// Returns the first ardour7-lua found, or nullopt.
std::optional<juce::File> Ardour::findLua()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin");
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", ""))
        if (const auto file = juce::File (folder).getChildFile ("ardour7-lua");
            folder.isNotEmpty() && file.existsAsFile())
            return file;
    return std::nullopt;
}

// The copied environment drops HOME, the three XDG folders and LV2_PATH. HOME and the XDG folders
// then point at subfolders of folder, so Ardour's configuration, cache and data stay inside the
// harness folder. LV2_PATH comes back only from prepare, and only for LV2, naming just the bundles
// under test.
Ardour::Ardour (const juce::File& folderToUse, const PluginFormat& formatToUse)
    : folder (folderToUse),
      format (formatToUse)
{
    const std::vector<std::string> replaced { "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                              "LV2_PATH" };
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        // The name is the text before the first '='; an entry without one is compared whole.
        const auto name = text.substr (0, text.find ('='));
        if (std::find (replaced.begin(), replaced.end(), name) == replaced.end())
            environment.push_back (text);
    }
    const std::pair<const char*, const char*> privateFolders[] = {
        { "HOME", "home" }, { "XDG_CONFIG_HOME", "config" }, { "XDG_CACHE_HOME", "cache" }, { "XDG_DATA_HOME", "data" }
    };
    for (const auto& [name, sub] : privateFolders)
        environment.push_back (std::string (name) + "=" + folder.getChildFile (sub).getFullPathName().toStdString());
}

juce::String Ardour::prepare()
{
    for (const auto* sub : { "home", "cache", "data", "exports", "logs", "sync" })
        if (! folder.getChildFile (sub).createDirectory())
            return "cannot create " + folder.getChildFile (sub).getFullPathName();
    const auto config = folder.getChildFile ("config/ardour7");
    // The configuration is copied into config/ardour7, which is the ardour7 folder under the
    // XDG_CONFIG_HOME the constructor set.
    if (! config.createDirectory() || ! scriptsFolder().getChildFile ("ardour-config").copyDirectoryTo (config))
        return "cannot set up Ardour's configuration in " + config.getFullPathName();

    for (const auto& bundle : format.bundles)
        if (! bundle.isDirectory())
            return "no plug-in bundle at " + bundle.getFullPathName();

    if (format.ardourType == "VST3")
    {
        // Headless Ardour only reads its plug-in cache, and trusts an entry only when it is newer than the module,
        // in whole seconds: wait out the second a module was written in, then let Ardour's scanner index them.
        std::time_t newest = 0;
        // Whole seconds, truncated: a module written at 12:00:05.700 makes newest 12:00:05. The
        // loop below then waits until the clock reads 12:00:06 or later.
        for (const auto& bundle : format.bundles)
            for (const auto& entry : juce::RangedDirectoryIterator (bundle.getChildFile ("Contents"), true, "*.so"))
                newest =
                    std::max (newest, static_cast<std::time_t> (entry.getModificationTime().toMilliseconds() / 1000));
        while (std::time (nullptr) <= newest)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));

        // The scanner is started with LD_LIBRARY_PATH set to the Ardour library folder; spawn
        // drops any inherited LD_LIBRARY_PATH in its favour.
        std::vector<std::string> argv { std::string (ardourLibraries) + "/ardour-vst3-scanner", "-f" };
        for (const auto& bundle : format.bundles)
            argv.push_back (bundle.getFullPathName().toStdString());
        const auto scan = spawn (argv, { std::string ("LD_LIBRARY_PATH=") + ardourLibraries },
                                 folder.getChildFile ("logs/vst3-scan.log"), {}, {}, 60);
        // Expects one .v3i cache entry per bundle under the private XDG cache folder; any other
        // count fails prepare even when the scanner exited cleanly.
        const auto cached =
            folder.getChildFile ("cache/ardour7/vst").findChildFiles (juce::File::findFiles, false, "*.v3i");
        if (! scan.clean() || cached.size() != static_cast<int> (format.bundles.size()))
            return "Ardour's VST3 scanner did not index the bundles: " + scan.describe();
        // Passed to the Lua script as an argument on every run, alongside the three added below.
        pluginArguments.add ("vst3_path=" + joinedParents (format.bundles));
    }
    else if (format.ardourType == "LV2")
    {
        environment.push_back ("LV2_PATH=" + joinedParents (format.bundles).toStdString());
    }
    else
    {
        return "no set-up for plug-in format " + juce::String (format.ardourType);
    }

    pluginArguments.add ("type=" + juce::String (format.ardourType));
    pluginArguments.add ("channel=" + juce::String (format.channelPlugin));
    pluginArguments.add ("bus=" + juce::String (format.busPlugin));
    return {};
}

// Without ardour7-lua this returns a default ArdourExit and starts nothing. Each run gets its own
// number, sync folder and log: the third run of "render" uses sync/3 and logs/03-render.log. The
// script receives the command, exports= and sync=, then the caller's arguments, then the plug-in
// arguments from prepare.
ArdourExit Ardour::run (const juce::String& command, const juce::StringArray& arguments,
                        const CheckpointHandler& onCheckpoint, int timeoutSeconds)
{
    const auto lua = findLua();
    if (! lua.has_value())
        return {};
    ++runs;
    const auto sync = folder.getChildFile ("sync").getChildFile (juce::String (runs));
    sync.createDirectory();

    std::vector<std::string> argv { lua->getFullPathName().toStdString(),
                                    scriptsFolder().getChildFile ("velkor_session.lua").getFullPathName().toStdString(),
                                    command.toStdString(), "exports=" + exports().getFullPathName().toStdString(),
                                    "sync=" + sync.getFullPathName().toStdString() };
    for (const auto& a : arguments)
        argv.push_back (a.toStdString());
    for (const auto& a : pluginArguments)
        argv.push_back (a.toStdString());

    const auto log =
        folder.getChildFile ("logs").getChildFile (juce::String (runs).paddedLeft ('0', 2) + "-" + command + ".log");
    // The script reports a checkpoint as <name>.reached in the sync folder. spawn calls this
    // handler while no <name>.go exists, and creating <name>.go right after the caller's handler
    // marks the checkpoint answered, so it is not called again.
    auto result = spawn (
        argv, {}, log, sync,
        [&] (const juce::String& name, pid_t pid) {
            if (onCheckpoint)
                onCheckpoint (name, pid);
            sync.getChildFile (name + ".go").create();
        },
        timeoutSeconds);
    // Unlinking removes only the names; any mapping that is still open keeps its memory until it
    // is unmapped.
    if (! result.clean())
        removeConsoleTables (result.pid); // a crashed Ardour cannot tidy up after its plug-ins
    return result;
}

// Entries in extraEnvironment replace same-named inherited ones. Names are compared including the
// '=', so LD_LIBRARY_PATH=/x drops LD_LIBRARY_PATH=/y but not LD_LIBRARY_PATHS=/z. The extra
// entries go at the end.
ArdourExit Ardour::spawn (const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                          const juce::File& log, const juce::File& sync, const CheckpointHandler& onCheckpoint,
                          int timeoutSeconds)
{
    std::vector<std::string> env;
    for (const auto& entry : environment)
    {
        const auto name = entry.substr (0, entry.find ('=') + 1);
        if (std::none_of (extraEnvironment.begin(), extraEnvironment.end(),
                          [&] (const std::string& e) { return e.rfind (name, 0) == 0; }))
            env.push_back (entry);
    }
    env.insert (env.end(), extraEnvironment.begin(), extraEnvironment.end());
    // argp and envp point into argv and env, which outlive the posix_spawn call that reads them.
    std::vector<char*> argp, envp;
    for (const auto& a : argv)
        argp.push_back (const_cast<char*> (a.c_str()));
    argp.push_back (nullptr);
    for (const auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // stdin reads from /dev/null, and stdout truncates the log. stderr is duplicated from stdout
    // afterwards, so both streams land in one file; the dup2 must come after the open for fd 2 to
    // get the log.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    ArdourExit result;
    // posix_spawn returns its error number rather than setting errno. It does not search PATH, so
    // argp[0] must be a full path.
    const int failed = posix_spawn (&result.pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (failed != 0)
    {
        result.log = "cannot start " + juce::String (argp[0]) + ": " + juce::String (std::strerror (failed));
        return result;
    }

    // Polls every 20 ms. At the deadline the child gets SIGKILL and a blocking waitpid reaps it,
    // so status is filled in and no zombie is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);
    int status = 0;
    for (;;)
    {
        if (waitpid (result.pid, &status, WNOHANG) == result.pid)
            break;
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (result.pid, SIGKILL);
            waitpid (result.pid, &status, 0);
            result.timedOut = true;
            break;
        }
        // Each poll scans for .reached files, but only when a handler and a sync folder were
        // given. A checkpoint keeps being reported on every poll until its .go file exists.
        if (onCheckpoint && sync != juce::File())
            for (const auto& reached : sync.findChildFiles (juce::File::findFiles, false, "*.reached"))
                if (! sync.getChildFile (reached.getFileNameWithoutExtension() + ".go").exists())
                    onCheckpoint (reached.getFileNameWithoutExtension(), result.pid);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    // A killed child leaves exitCode untouched and records the signal number, e.g. 9 after a
    // timeout.
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    // Read only after the child has been reaped, so the log is complete.
    result.log = log.loadFileAsString();
    return result;
}

// Only exactly one table counts; no table, or several left by one process, gives nullopt.
std::optional<RegistryTable> readConsoleTable (pid_t pid)
{
    const auto names = consoleTableNames (pid);
    if (names.size() != 1)
        return std::nullopt;
    return readSharedTable (names.front());
}

void removeConsoleTables (pid_t pid)
{
    for (const auto& name : consoleTableNames (pid))
        shm_unlink (name.c_str());
}

// Counts the slots that are live, active and carry the hash of consoleId, split by role; a slot
// with any other role is counted nowhere.
ConsoleCount countMembers (const RegistryTable& table, const std::string& consoleId)
{
    const auto hash = ConsoleRegistry::hashConsoleId (consoleId);
    ConsoleCount count;
    for (const auto& slot : table.slots)
    {
        if (slot.state != static_cast<std::uint32_t> (SlotState::live) || slot.active == 0 || slot.consoleHash != hash)
            continue;
        count.channels += slot.role == static_cast<std::uint32_t> (InstanceRole::channel) ? 1u : 0u;
        count.groups += slot.role == static_cast<std::uint32_t> (InstanceRole::groupBus) ? 1u : 0u;
        count.mains += slot.role == static_cast<std::uint32_t> (InstanceRole::mainBus) ? 1u : 0u;
    }
    return count;
}

// Keyed by route name. A later route with the same name reuses the entry, overwriting its ids and
// adding to its parameters. A route with no insert of the format returns an empty problem and is
// skipped. On failure, error is set and states holds the routes read before it.
std::map<juce::String, InstanceState> readInstanceStates (const juce::File& sessionFile, const PluginFormat& format,
                                                          juce::String& error)
{
    std::map<juce::String, InstanceState> states;
    error = forEachRoute (sessionFile, [&] (const juce::XmlElement& route) -> juce::String {
        juce::String problem;
        const auto saved = savedInsert (route, sessionFile, format, problem);
        if (! saved.has_value())
            return problem;
        const auto document = documentIn (saved->data);
        if (document == nullptr)
            return "no plug-in document in the state saved on " + route.getStringAttribute ("name");
        auto& state = states[route.getStringAttribute ("name")];
        state.consoleId = document->getStringAttribute ("consoleId");
        state.logicalId = document->getStringAttribute ("logicalId");
        state.dnaSeed = document->getStringAttribute ("dnaSeed");
        for (auto* parameter : document->getChildWithTagNameIterator ("PARAM"))
            state.parameters[parameter->getStringAttribute ("id")] = parameter->getStringAttribute ("value");
        return {};
    });
    return states;
}

juce::String editInstanceState (const juce::File& sessionFile, const PluginFormat& format,
                                const juce::String& routeName, const std::map<juce::String, juce::String>& attributes)
{
    std::optional<SavedInsert> found;
    // The visit continues after a match, so the last route with that name decides found. If that
    // route has no insert of the format, found ends up empty.
    auto error = forEachRoute (sessionFile, [&] (const juce::XmlElement& route) -> juce::String {
        if (route.getStringAttribute ("name") != routeName)
            return {};
        juce::String problem;
        found = savedInsert (route, sessionFile, format, problem);
        return problem;
    });
    if (error.isNotEmpty() || ! found.has_value())
        return error.isNotEmpty() ? error : "no plug-in on " + routeName;

    // A VST3 chunk frames the document with sizes of Ardour's and the framework's (and the framework's private
    // data after it): there the values must keep their length. An LV2 state string has no such framing.
    if (error = setAttributes (found->data, attributes, ! found->lv2); error.isNotEmpty())
        return error + " on " + routeName;

    auto text = found->file.loadFileAsString();
    // String::replace changes every occurrence, so the encoded state must occur exactly once for
    // the edit to touch only this insert.
    if (text.indexOf (found->encoded) < 0 || text.indexOf (found->encoded) != text.lastIndexOf (found->encoded))
        return "the saved state on " + routeName + " is not unique in " + found->file.getFullPathName();
    text = text.replace (found->encoded, found->encode (found->data));
    return found->file.replaceWithText (text) ? juce::String() : "cannot write " + found->file.getFullPathName();
}

// The reader takes ownership of the input stream. The whole file is read into one buffer sized
// from the header, with the length cast to int. sampleRate is set only on success; a missing or
// unreadable file gives nullopt.
std::optional<juce::AudioBuffer<float>> readWav (const juce::File& file, double& sampleRate)
{
    if (! file.existsAsFile())
        return std::nullopt;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return std::nullopt;
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
        return std::nullopt;
    sampleRate = reader->sampleRate;
    return audio;
}

// Tries every shift from -maxShift to maxShift. Each shift sums squared differences over samples
// maxShift up to length - maxShift - 1, which keeps cand[i + shift] in range. A positive shift
// means the candidate runs that many samples late. Strict < keeps the most negative shift on ties.
Alignment align (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& candidate, int maxShift)
{
    const int channels = std::min (reference.getNumChannels(), candidate.getNumChannels());
    const int length = std::min (reference.getNumSamples(), candidate.getNumSamples());
    double referenceEnergy = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int i = maxShift; i < length - maxShift; ++i)
            referenceEnergy += static_cast<double> (reference.getSample (c, i)) * reference.getSample (c, i);

    int bestShift = 0;
    double bestError = std::numeric_limits<double>::max();
    for (int shift = -maxShift; shift <= maxShift; ++shift)
    {
        double error = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const float* ref = reference.getReadPointer (c);
            const float* cand = candidate.getReadPointer (c);
            for (int i = maxShift; i < length - maxShift; ++i)
            {
                const double d = static_cast<double> (cand[i + shift]) - ref[i];
                error += d * d;
            }
        }
        if (error < bestError)
        {
            bestError = error;
            bestShift = shift;
        }
    }
    // The residual relative to the reference's energy, in dB: an error of 1e-4 times the energy
    // gives -40 dB. The 1e-300 floors keep log10 finite, so a silent reference matched by silence
    // gives 0 dB.
    return { bestShift, 10.0 * std::log10 (std::max (bestError, 1.0e-300) / std::max (referenceEnergy, 1.0e-300)) };
}

// A single DFT bin at frequency over samples start to start + length - 1. Twice its magnitude
// divided by length gives a sinusoid's peak amplitude: a 0.5-amplitude sine fitting a whole number
// of cycles in the window returns 0.5. Phase uses the absolute sample index, which leaves the
// magnitude unchanged.
double toneAmplitude (const juce::AudioBuffer<float>& audio, int channel, double frequency, double sampleRate,
                      int start, int length)
{
    double re = 0.0, im = 0.0;
    const double step = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    for (int i = start; i < start + length; ++i)
    {
        re += audio.getSample (channel, i) * std::cos (step * i);
        im -= audio.getSample (channel, i) * std::sin (step * i);
    }
    return 2.0 * std::hypot (re, im) / length;
}

} // namespace zemdo::velkor::daw
