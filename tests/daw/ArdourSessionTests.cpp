// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-ins in a real DAW: Debian's Ardour 7, headless on its Dummy backend, driven through its Lua session
// API. Three tracks of generated audio (one mono, two stereo) feed a bus; Velkor Channel sits on every track and
// Velkor Bus on the bus. The session is built, saved, reopened and exported in separate Ardour processes (see
// velkor_session.lua); the tests below judge what those left behind. The plug-in format is a parameter: the VST3 and
// LV2 builds play the same session from the same track material, and their mixes are compared.

#include "tests/daw/ArdourHarness.h"

#include "registry/ConsoleRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <set>

namespace zemdo::velkor::daw
{

void PrintTo (const PluginFormat& format, std::ostream* out)
{
    *out << format.ardourType;
}

namespace
{

    // Debian's Ardour 7.3 crashes in or right after a fair share of its exports (in its export graph and transport
    // teardown, with or without plug-ins): an export that ends that way once it has begun is run again, and said so.
    constexpr int exportAttempts = 5;

    // Mixes that should be the same are compared within this, not bit for bit: Ardour sums a port's connections in the
    // order of their addresses, so the bus's sum of the tracks can round differently from one load of a session to the
    // next (seen with plug-ins that pass their input bit for bit).
    constexpr float floatRounding = 1.0e-6f;

    // The console and number one channel is given in the saved session before it is reopened.
    const juce::String editedConsoleId = "B", editedLogicalId = "7";

    struct TrackTone
    {
        juce::String track;
        double left = 0.0, right = 0.0;
    };

    struct ConsoleReading
    {
        pid_t pid = -1;
        RegistryTable table {};
    };

    /** Everything the Ardour processes of one format left behind. */
    struct Scenario
    {
        juce::String error; // the first step that failed; every test reports it
        juce::File folder;
        double sampleRate = 0.0;
        std::vector<TrackTone> tones;
        juce::String editedRoute;
        std::map<juce::String, juce::AudioBuffer<float>> mixes;
        std::map<juce::String, ConsoleReading> consoles; // by checkpoint
        std::map<juce::String, juce::String> parametersSaved, parametersReopened;
        std::map<juce::String, InstanceState> statesSaved, statesReopened;
    };

    std::map<juce::String, juce::String> reportedParameters (const ArdourExit& run)
    {
        std::map<juce::String, juce::String> parameters;
        for (const auto& line : juce::StringArray::fromLines (run.log))
            if (const auto words = juce::StringArray::fromTokens (line, " ", "");
                words.size() == 5 && words[0] == "VELKOR" && words[1] == "param")
                parameters[words[2] + " " + words[3]] = words[4];
        return parameters;
    }

    /** Reads the table once it holds still (members come and go on Ardour's threads, not on the script's). */
    void recordConsole (Scenario& s, const juce::String& checkpoint, pid_t pid)
    {
        std::optional<RegistryTable> last;
        for (int read = 0, steady = 0; read < 40 && steady < 3; ++read)
        {
            juce::Thread::sleep (50);
            const auto table = readConsoleTable (pid);
            const bool same = table.has_value() && last.has_value()
                && countMembers (*table, "A") == countMembers (*last, "A")
                && countMembers (*table, editedConsoleId.toStdString())
                    == countMembers (*last, editedConsoleId.toStdString());
            steady = same ? steady + 1 : 0;
            last = table;
        }
        if (last.has_value())
            s.consoles[checkpoint] = { pid, *last };
    }

    bool step (Ardour& ardour, Scenario& s, const juce::String& command, const juce::StringArray& arguments,
               ArdourExit& run, const Ardour::CheckpointHandler& onCheckpoint = {})
    {
        run = ardour.run (command, arguments, onCheckpoint);
        if (run.clean() && run.printed ("VELKOR done " + command))
            return true;
        s.error = "Ardour's " + command + " step failed: " + run.describe();
        return false;
    }

    bool exportMix (Ardour& ardour, Scenario& s, const juce::File& session, const juce::String& name,
                    const juce::String& mode)
    {
        for (int attempt = 1; attempt <= exportAttempts; ++attempt)
        {
            const auto run = ardour.run (
                "export", { "session=" + session.getFullPathName(), "name=" + name, "mode=" + mode }, {}, 45);
            const auto file = ardour.exports().getChildFile (name + ".wav");
            if (run.clean() && run.printed ("VELKOR exported " + name))
            {
                double rate = 0.0;
                auto audio = readWav (file, rate);
                if (! audio.has_value())
                {
                    s.error = "the " + name + " export is not a readable WAV file";
                    return false;
                }
                s.mixes[name] = std::move (*audio);
                s.sampleRate = rate;
                return true;
            }
            if (! run.printed ("VELKOR exporting " + name))
            {
                s.error = "the " + name + " export failed before it began: " + run.describe();
                return false;
            }
            std::cout << "[ ardour   ] export " << name << ": attempt " << attempt << " of " << exportAttempts
                      << " ended with " << run.describe().upToFirstOccurrenceOf (";", false, false)
                      << " after the export began (Debian's Ardour 7.3 export fault); "
                      << (attempt < exportAttempts ? "retrying" : "giving up") << std::endl;
            file.deleteFile();
        }
        s.error = "the " + name + " export never completed in " + juce::String (exportAttempts) + " attempts";
        return false;
    }

    /** Ardour's folders stay for a look when a test failed, and go when all passed. */
    class RemoveFoldersWhenAllPassed : public ::testing::Environment
    {
    public:
        static inline std::vector<juce::File> folders;

        void TearDown() override
        {
            if (::testing::UnitTest::GetInstance()->Passed())
                for (const auto& folder : folders)
                    folder.deleteRecursively();
        }
    };
    [[maybe_unused]] const auto* const removeFolders =
        ::testing::AddGlobalTestEnvironment (new RemoveFoldersWhenAllPassed);

    /** The track material, made once in a session of its own and exported dry: every format's session starts as a
    copy of it, so their mixes can be compared sample by sample. */
    bool makeMaterial (Ardour& ardour, Scenario& s, const juce::File& material)
    {
        ArdourExit run;
        if (! step (ardour, s, "material", { "session=" + material.getFullPathName() }, run))
            return false;
        for (const auto& line : juce::StringArray::fromLines (run.log))
            if (const auto words = juce::StringArray::fromTokens (line, " ", "");
                words.size() == 5 && words[1] == "tone")
                s.tones.push_back (
                    { words[2].replaceCharacter ('_', ' '), words[3].getDoubleValue(), words[4].getDoubleValue() });
        if (s.tones.empty())
        {
            s.error = "the material step reported no tracks";
            return false;
        }
        s.editedRoute = s.tones.back().track;
        return exportMix (ardour, s, material, "dry", "plain");
    }

    /** One format's session, from a copy of the material on. With seedsFrom (a scenario that ran through), the
    instances take its seeds, route by route, before the mixes are exported. */
    void runScenario (Ardour& ardour, const PluginFormat& format, Scenario& s, const juce::File& material,
                      const Scenario* seedsFrom)
    {
        const auto session = s.folder.getChildFile ("session");
        const auto sessionFile = session.getChildFile ("velkor.ardour");
        ArdourExit run;

        if (! material.copyDirectoryTo (session))
        {
            s.error = "cannot copy the material into " + session.getFullPathName();
            return;
        }
        const auto watch = [&s] (const juce::String& checkpoint, pid_t pid) { recordConsole (s, checkpoint, pid); };
        if (! step (ardour, s, "plugins", { "session=" + session.getFullPathName() }, run, watch))
            return;
        s.parametersSaved = reportedParameters (run);
        if (s.statesSaved = readInstanceStates (sessionFile, format, s.error); s.error.isNotEmpty())
            return;

        // The user gives one channel a console and a number of its own, then the session is saved and reopened.
        if (s.error = editInstanceState (sessionFile, format, s.editedRoute,
                                         { { "consoleId", editedConsoleId }, { "logicalId", editedLogicalId } });
            s.error.isNotEmpty())
            return;
        if (! step (ardour, s, "reopen", { "session=" + session.getFullPathName() }, run, watch))
            return;
        s.parametersReopened = reportedParameters (run);
        if (s.statesReopened = readInstanceStates (session.getChildFile ("reopened.ardour"), format, s.error);
            s.error.isNotEmpty())
            return;

        if (seedsFrom != nullptr)
            for (const auto& [route, state] : seedsFrom->statesSaved)
                if (s.error = editInstanceState (sessionFile, format, route, { { "dnaSeed", state.dnaSeed } });
                    s.error.isNotEmpty())
                    return;

        const std::pair<const char*, const char*> exports[] = {
            { "wet", "plain" }, { "wet-again", "plain" }, { "bypassed", "bypassed" }, { "deactivated", "deactivated" }
        };
        for (const auto& [name, mode] : exports)
            if (! exportMix (ardour, s, session, name, mode))
                return;
    }

    PluginFormat vst3()
    {
        return { "VST3",
                 "Velkor Channel",
                 "Velkor Bus",
                 { juce::File (VELKOR_CHANNEL_BUNDLE), juce::File (VELKOR_BUS_BUNDLE) } };
    }

    PluginFormat lv2()
    {
        return { "LV2",
                 VELKOR_CHANNEL_LV2_URI,
                 VELKOR_BUS_LV2_URI,
                 { juce::File (VELKOR_CHANNEL_BUNDLE_LV2), juce::File (VELKOR_BUS_BUNDLE_LV2) } };
    }

    /** Every format's scenario, by Ardour's name for the format; run once, on first use, for all tests.

    An instance draws its tolerance seed when it is made, from a sequence of its plug-in's own, so the seeds follow
    how many instances a host makes and in which order (some hosts make some only to probe a plug-in). So that the
    formats' mixes can be compared whatever the host does, the LV2 session takes the VST3 session's seeds, route by
    route, before its mixes are exported; each session's own seeds are checked across saving and reopening first.
    It is that way round because a VST3 insert's saved state frames the document with sizes (Ardour's and the
    framework's) that an edit must keep, while an LV2 state string has no such framing. */
    const std::map<std::string, Scenario>& scenarios()
    {
        static const auto all = [] {
            std::map<std::string, Scenario> result;
            const auto root =
                juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velkor-daw", "");
            RemoveFoldersWhenAllPassed::folders.push_back (root);
            std::cout << "[ ardour   ] sessions, logs and exports in " << root.getFullPathName() << std::endl;
            const auto material = root.getChildFile ("material");

            Scenario shared; // the material, its tracks and the dry mix
            const Scenario* reference = nullptr;
            for (const auto& format : { vst3(), lv2() })
            {
                auto& s = result[format.ardourType];
                s.folder = root.getChildFile (format.ardourType);
                Ardour ardour (s.folder, format);
                if (s.error = ardour.prepare(); s.error.isNotEmpty())
                    continue;
                if (shared.mixes.empty() && shared.error.isEmpty()) // once, by the first format that gets this far
                    makeMaterial (ardour, shared, material);
                if (shared.error.isNotEmpty())
                {
                    s.error = shared.error;
                    continue;
                }
                s.tones = shared.tones;
                s.editedRoute = shared.editedRoute;
                s.sampleRate = shared.sampleRate;
                s.mixes = shared.mixes;
                runScenario (ardour, format, s, material, reference);
                if (reference == nullptr && s.error.isEmpty())
                    reference = &s;
            }
            return result;
        }();
        return all;
    }

    double rmsDb (const juce::AudioBuffer<float>& audio)
    {
        double sum = 0.0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            sum += std::pow (audio.getRMSLevel (c, 0, audio.getNumSamples()), 2.0);
        return 10.0 * std::log10 (sum / audio.getNumChannels() + 1.0e-30);
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return largest;
    }

    class ArdourSession : public ::testing::TestWithParam<PluginFormat>
    {
    protected:
        void SetUp() override
        {
            if (! Ardour::findLua().has_value())
                GTEST_SKIP() << "ardour7-lua is not installed (Debian package ardour): no DAW to test in";
        }

        const Scenario& scenario() { return scenarios().at (GetParam().ardourType); }

        /** Each track's tone in a mix against the dry mix, in dB: a track that went missing shows at once. */
        std::map<juce::String, double> trackLevelsAgainstDry (const Scenario& s, const juce::AudioBuffer<float>& mix)
        {
            std::map<juce::String, double> levels;
            const auto& dry = s.mixes.at ("dry");
            const int start = mix.getNumSamples() / 8, length = mix.getNumSamples() * 3 / 4;
            for (const auto& t : s.tones)
            {
                const double here = toneAmplitude (mix, 0, t.left, s.sampleRate, start, length)
                    + toneAmplitude (mix, 1, t.right, s.sampleRate, start, length);
                const double there = toneAmplitude (dry, 0, t.left, s.sampleRate, start, length)
                    + toneAmplitude (dry, 1, t.right, s.sampleRate, start, length);
                levels[t.track] = 20.0 * std::log10 ((here + 1.0e-12) / (there + 1.0e-12));
            }
            return levels;
        }
    };

    TEST_P (ArdourSession, ExportedMixesAreFiniteAndPlausiblyLevelled)
    {
        const auto& s = scenario();
        ASSERT_TRUE (s.error.isEmpty()) << s.error;

        for (const auto* name : { "dry", "wet" })
        {
            SCOPED_TRACE (name);
            const auto& mix = s.mixes.at (name);
            ASSERT_EQ (mix.getNumChannels(), 2);
            EXPECT_EQ (mix.getNumSamples(), juce::roundToInt (2.0 * s.sampleRate));
            int nonFinite = 0;
            for (int c = 0; c < mix.getNumChannels(); ++c)
                for (int i = 0; i < mix.getNumSamples(); ++i)
                    nonFinite += std::isfinite (mix.getSample (c, i)) ? 0 : 1;
            EXPECT_EQ (nonFinite, 0);
            EXPECT_GT (rmsDb (mix), -40.0) << "silent";
            EXPECT_LT (mix.getMagnitude (0, mix.getNumSamples()), 1.0f) << "clips";
        }

        const auto& dry = s.mixes.at ("dry");
        const auto& wet = s.mixes.at ("wet");
        const double gain = rmsDb (wet) - rmsDb (dry);
        EXPECT_GT (gain, -12.0) << "the processed mix is far quieter than the dry one";
        EXPECT_LT (gain, 6.0) << "the processed mix is far louder than the dry one";
        EXPECT_GT (largestDifference (wet, dry), 1.0e-3f) << "the plug-ins changed nothing";
        for (const auto& [track, level] : trackLevelsAgainstDry (s, wet))
            EXPECT_NEAR (level, 0.0, 6.0) << track << " in the processed mix, dB against the dry mix";
    }

    TEST_P (ArdourSession, HostBypassedInsertsPassTheDryMixSampleAligned)
    {
        const auto& s = scenario();
        ASSERT_TRUE (s.error.isEmpty()) << s.error;

        struct Case
        {
            const char* how;
            const char* mix;
        };
        // Ardour drives a plug-in's designated bypass control (the VST3 bypass parameter, the LV2 enabled port) from
        // PluginInsert::enable; deactivating the insert stops the plug-in and lets Ardour pass the audio on, delayed by
        // the latency.
        const Case cases[] = { { "bypassed through the plug-ins' bypass control", "bypassed" },
                               { "deactivated by Ardour", "deactivated" } };
        const auto& dry = s.mixes.at ("dry");
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.how);
            const auto& mix = s.mixes.at (c.mix);
            ASSERT_EQ (mix.getNumSamples(), dry.getNumSamples());
            const float difference = largestDifference (mix, dry);
            if (difference <= floatRounding)
                continue;
            const auto best = align (dry, mix, 64);
            juce::String tracks;
            for (const auto& [track, level] : trackLevelsAgainstDry (s, mix))
                tracks << "\n  " << track << ": " << juce::String (level, 2) << " dB against the dry mix";
            const auto offset = best.shift == 0
                ? juce::String ("no shift")
                : juce::String (std::abs (best.shift)) + " samples " + (best.shift < 0 ? "early" : "late");
            ADD_FAILURE() << "all inserts " << c.how << ", the export is not the dry mix: largest difference "
                          << difference << "; best alignment against the dry mix: " << offset << ", residual "
                          << juce::String (best.residualDb, 1) << " dB" << tracks;
        }
    }

    TEST_P (ArdourSession, ParametersAndInstanceStateComeBackAfterReopening)
    {
        const auto& s = scenario();
        ASSERT_TRUE (s.error.isEmpty()) << s.error;

        // What Ardour reads back from the plug-ins (of an LV2 plug-in only its ports: see velkor_session.lua); the
        // saved documents below hold every parameter in either format.
        EXPECT_FALSE (s.parametersSaved.empty());
        EXPECT_EQ (s.parametersReopened, s.parametersSaved);

        ASSERT_EQ (s.statesSaved.size(), s.tones.size() + 1) << "one plug-in per track and one on the bus";
        std::set<juce::String> seeds;
        for (const auto& [route, saved] : s.statesSaved)
        {
            SCOPED_TRACE (route);
            EXPECT_GT (saved.dnaSeed.getLargeIntValue(), 0);
            seeds.insert (saved.dnaSeed);
            auto expected = saved;
            if (route == s.editedRoute)
            {
                expected.consoleId = editedConsoleId;
                expected.logicalId = editedLogicalId;
            }
            ASSERT_EQ (s.statesReopened.count (route), 1u);
            const auto& reopened = s.statesReopened.at (route);
            EXPECT_EQ (reopened.dnaSeed, expected.dnaSeed);
            EXPECT_EQ (reopened.consoleId, expected.consoleId);
            EXPECT_EQ (reopened.logicalId, expected.logicalId);
            EXPECT_EQ (reopened.parameters, expected.parameters);
        }
        EXPECT_EQ (seeds.size(), s.statesSaved.size()) << "every instance draws its own tolerances";

        // Each export loads the saved session anew: the same seeds and settings must give the same samples, up to the
        // last bit (see floatRounding).
        const auto& wet = s.mixes.at ("wet");
        EXPECT_LE (largestDifference (wet, s.mixes.at ("wet-again")), floatRounding)
            << "two loads of the saved session sound different";
    }

    TEST_P (ArdourSession, DeactivatingAnInsertTakesItOffItsConsole)
    {
        const auto& s = scenario();
        ASSERT_TRUE (s.error.isEmpty()) << s.error;

        struct Expectation
        {
            const char* checkpoint;
            juce::String console;
            ConsoleCount members;
        };
        const Expectation expectations[] = {
            { "all-active", "A", { 3, 0, 1 } },           { "one-deactivated", "A", { 2, 0, 1 } },
            { "reactivated", "A", { 3, 0, 1 } },          { "reopened", "A", { 2, 0, 1 } },
            { "reopened", editedConsoleId, { 1, 0, 0 } },
        };
        for (const auto& e : expectations)
        {
            SCOPED_TRACE (juce::String (e.checkpoint) + ", console " + e.console);
            ASSERT_EQ (s.consoles.count (e.checkpoint), 1u) << "no console table in Ardour's process";
            const auto& reading = s.consoles.at (e.checkpoint);
            EXPECT_EQ (reading.table.header.magic, registryMagic);
            EXPECT_EQ (reading.table.header.version, registryVersion);
            EXPECT_EQ (reading.table.header.creatorPid, reading.pid);
            const auto members = countMembers (reading.table, e.console.toStdString());
            EXPECT_EQ (members.channels, e.members.channels);
            EXPECT_EQ (members.groups, e.members.groups);
            EXPECT_EQ (members.mains, e.members.mains);
        }

        ASSERT_EQ (s.consoles.count ("reopened"), 1u);
        std::vector<std::uint32_t> numbers;
        for (const auto& slot : s.consoles.at ("reopened").table.slots)
            if (slot.state == static_cast<std::uint32_t> (SlotState::live)
                && slot.consoleHash == ConsoleRegistry::hashConsoleId (editedConsoleId.toStdString()))
                numbers.push_back (slot.logicalId);
        EXPECT_EQ (numbers, std::vector<std::uint32_t> { static_cast<std::uint32_t> (editedLogicalId.getIntValue()) });
    }

    // The same session in both formats, from the same material and with the same seeds (see scenarios()).
    TEST (ArdourFormats, Lv2SessionSoundsLikeTheVst3Session)
    {
        if (! Ardour::findLua().has_value())
            GTEST_SKIP() << "ardour7-lua is not installed (Debian package ardour): no DAW to test in";
        const auto& vst3Run = scenarios().at ("VST3");
        const auto& lv2Run = scenarios().at ("LV2");
        ASSERT_TRUE (vst3Run.error.isEmpty()) << "VST3: " << vst3Run.error;
        ASSERT_TRUE (lv2Run.error.isEmpty()) << "LV2: " << lv2Run.error;

        // The same settings, made through each format's own controls, reach the plug-ins as the same values.
        ASSERT_EQ (lv2Run.statesSaved.size(), vst3Run.statesSaved.size());
        for (const auto& [route, state] : vst3Run.statesSaved)
        {
            ASSERT_EQ (lv2Run.statesSaved.count (route), 1u) << route;
            EXPECT_EQ (lv2Run.statesSaved.at (route).parameters, state.parameters) << route;
        }

        const auto& a = vst3Run.mixes.at ("wet");
        const auto& b = lv2Run.mixes.at ("wet");
        ASSERT_EQ (b.getNumSamples(), a.getNumSamples());
        const float difference = largestDifference (a, b);
        std::cout << "[ ardour   ] processed mix, LV2 against VST3: largest difference " << difference << std::endl;
        if (difference > floatRounding)
        {
            const auto best = align (a, b, 64);
            ADD_FAILURE() << "the LV2 session's mix is not the VST3 session's: largest difference " << difference
                          << "; best alignment: " << best.shift << " samples, residual "
                          << juce::String (best.residualDb, 1) << " dB";
        }
    }

    INSTANTIATE_TEST_SUITE_P (Formats, ArdourSession, ::testing::Values (vst3(), lv2()),
                              [] (const ::testing::TestParamInfo<PluginFormat>& format) {
                                  return format.param.ardourType;
                              });

} // namespace
} // namespace zemdo::velkor::daw
