// SPDX-License-Identifier: GPL-3.0-or-later
// A session file as velkor-render reads and writes it, in this process: text from anyone refused with the key path
// and what was expected there, and whatever the writer writes read back the same, at the edges of every range.

#include "tools/session/CommandLine.h"
#include "tools/session/SessionFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zemdo::velkor
{
namespace
{
    const juce::File sessionFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("velkor-sessions")
                                       .getChildFile ("mix.json");

    // Hands the text to parseSession as a pointer and a byte count, not as a terminated string, so
    // the cases below can hold an embedded NUL or invalid UTF-8. Relative names resolve against
    // the folder of sessionFile. The result tells whether the session was accepted, and on refusal
    // problem holds the reason.
    bool parse (const std::string& json, RenderOptions& options, juce::String& problem)
    {
        return parseSession (json.data(), json.size(), sessionFile, options, problem);
    }

    // One hostile input: a label for the trace, the JSON text, and a piece of text the refusal
    // message must contain.
    struct Refusal
    {
        const char* what;
        std::string json;
        const char* message;
    };

    TEST (SessionReader, RefusesHostileTextWithTheKeyPathAndWhatWasExpected)
    {
        // A minimal valid track, so each case that includes it fails only on the fault it names.
        const std::string track = R"("tracks": [ { "file": "a.wav" } ])";
        // Messages are matched with contains, so some give only the start of a message. For values
        // past 64 bits the reader echoes the number in shortened form, so only its leading digits
        // are expected. For the deep nesting, the expected path stops after seven [0] indices
        // below tracks, which is where the limit of 8 levels is reported.
        const Refusal cases[] = {
            { "nesting 100,000 deep", "{ \"tracks\": " + std::string (100000, '[') + std::string (100000, ']') + " }",
              "tracks[0][0][0][0][0][0][0]: nested deeper than 8 levels" },
            { "a rate beyond 64 bits", "{ \"rate\": 18446744073709599616, " + track + " }",
              "rate: expected a whole number from 8000 to 384000, not 1.8446744073709" },
            { "a negative rate beyond 64 bits", "{ \"rate\": -9223372036854775809, " + track + " }",
              "rate: expected a whole number from 8000 to 384000" },
            { "bits beyond 64 bits", "{ \"bits\": 18446744073709551640, " + track + " }",
              "bits: expected one of 16, 24 or 32, not 1.8446744073709" },
            { "a channel beyond 64 bits", R"({ "tracks": [ { "file": "a.wav", "channel": 18446744073709551681 } ] })",
              "tracks[0].channel: expected a whole number from 1 to 1024" },
            { "a channel beyond the tracks", R"({ "tracks": [ { "file": "a.wav", "channel": 1025 } ] })",
              "tracks[0].channel: expected a whole number from 1 to 1024, not 1025" },
            { "a key twice", R"({ "tracks": [ { "file": "a.wav", "pan": 0.5, "pan": -1 } ] })",
              "tracks[0].pan: given twice (each key once in an object)" },
            { "a top key twice", "{ \"rate\": 48000, \"rate\": 44100, " + track + " }", "rate: given twice" },
            { "a second document", "{ " + track + " } { \"rate\": 44100 }", "expected end of input" },
            { "text after the object", "{ " + track + " } rm -rf", "expected end of input" },
            { "cut short", "{ " + track, "not JSON" },
            { "nothing", "", "not JSON" },
            { "not UTF-8", "{ \"tracks\": [ { \"file\": \"\xff\xfe.wav\" } ] }", "tracks[0].file: not JSON" },
            { "a NUL in a file name", R"({ "tracks": [ { "file": "a.wav\u0000.txt" } ] })",
              "tracks[0].file: expected a file name" },
            { "not an object", "[ 1, 2 ]", "the session: expected an object" },
            { "a number as text", "{ \"rate\": \"48000\", " + track + " }",
              "rate: expected a whole number from 8000 to 384000, not the text \"48000\"" },
            { "a fraction where a whole number goes", "{ \"block\": 512.5, " + track + " }",
              "block: expected a whole number from 1 to 8192, not 512.5" },
            { "too many tracks",
              [] {
                  // One track here and 1024 more from the loop (t runs from 1 to 1024) make 1025,
                  // one past the limit of 1024.
                  std::string tracks = "{ \"tracks\": [ { \"file\": \"a.wav\" }";
                  for (int t = 1; t < 1025; ++t)
                      tracks += ", { \"file\": \"a.wav\" }";
                  return tracks + " ] }";
              }(),
              "tracks: holds 1025 tracks; a render holds at most 1024" },
        };
        // Each input must be refused, and its problem must contain the expected text. SCOPED_TRACE
        // names the case, and the actual problem is printed when the check fails.
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            RenderOptions options;
            juce::String problem;
            EXPECT_FALSE (parse (c.json, options, problem));
            EXPECT_TRUE (problem.contains (c.message)) << problem;
        }
    }

    /** Every value of a session, at the edges of its range, through the writer and back through the reader. */
    struct Edges
    {
        // rate and seconds go straight to the writer rather than into RenderOptions. tracks is how
        // many tracks to build, and output is a name relative to the session's folder.
        double rate, seconds;
        int tracks;
        float low; // a fraction from 0 (every range's lowest value) to 1 (its highest)
        const char* output;
    };

    // Linear interpolation between a setting's minimum and maximum, worked out before the cast to
    // float. For a range of 0 to 100, a fraction of 0.3 gives 30. The round trip later compares
    // these floats to the bit.
    float across (const RenderSetting& setting, float fraction)
    {
        return static_cast<float> (setting.minimum + (setting.maximum - setting.minimum) * fraction);
    }

    RenderOptions sessionAtTheEdges (const Edges& edges)
    {
        RenderOptions options;
        const auto folder = sessionFile.getParentDirectory();
        // Values below 0.5 pick the low choices and values above 0.5 the high ones. At exactly
        // 0.5, as the writer-refusal test uses, the case gets 32 bits and -16 dB, while
        // doublePrecision and mainBusIsGroup stay false.
        options.bitDepth = edges.low < 0.5f ? 16 : 32;
        options.operatingLevelDb = edges.low < 0.5f ? -20 : -16;
        // The cast truncates toward zero, so a fraction such as 0.1 lands on a whole block size.
        options.blockSize = static_cast<int> (across (settings::block, edges.low));
        options.doublePrecision = edges.low > 0.5f;
        options.mainBusIsGroup = edges.low > 0.5f;
        juce::String error;
        // Every output name used here must be accepted by setOutput, even "../mix.wav". It is the
        // writer, not setOutput, that refuses that one.
        EXPECT_TRUE (setOutput (options, folder.getChildFile (edges.output).getFullPathName(), error)) << error;
        // Records --output among the given options, as a command line that named it would.
        options.given.add ("--output");
        for (int t = 0; t < edges.tracks; ++t)
        {
            TrackSettings track;
            // Beside the session, in a folder below it and in one above it, with names in any script.
            const char* places[] = { "kick.wav", "stems/bass \xc3\xbc.flac", "../shared/pad \xe3\x83\x9f.aiff" };
            // Places cycle with t % 3: t=0 is beside the session, t=1 is in stems below it, t=2 is
            // in shared above it, and t=3 is beside it again.
            track.file = folder.getChildFile (juce::CharPointer_UTF8 (places[t % 3])).getFullPathName();
            track.driveDb = across (settings::drive, edges.low);
            // Even tracks follow the edge fraction. Odd ones take a fixed 0.3, so a value inside
            // the range also has to survive the round trip. The pan setting below does the same
            // with 0.77.
            track.dnaPercent = across (settings::dna, t % 2 == 0 ? edges.low : 0.3f);
            track.gainDb = across (settings::gain, edges.low);
            track.pan = across (settings::pan, t % 2 == 0 ? edges.low : 0.77f);
            // Mutes every fifth track (t = 4, 9, ...), which gives 13 muted tracks out of the 65
            // in the second case.
            track.mute = t % 5 == 4;
            // Every third track takes a group from the opposite end of the group range. All other
            // tracks take 0.
            track.group = t % 3 == 0 ? static_cast<int> (across (settings::group, 1.0f - edges.low)) : 0;
            // Only track 1 names a channel, the highest allowed. The others leave 0, which the
            // round trip expects to read back as their 1-based position.
            track.channel = t == 1 ? static_cast<int> (settings::channel.maximum) : 0;
            options.tracks.push_back (track);
        }
        // Runs only after every track has its group, so the loop below sets drive and trim on
        // whatever buses are then in groupBuses.
        options.addMissingGroupBuses();
        for (auto& [number, bus] : options.groupBuses)
            bus = { across (settings::busDrive, edges.low), across (settings::trim, 1.0f - edges.low) };
        options.mainBus = { across (settings::busDrive, 1.0f - edges.low), across (settings::trim, edges.low) };
        return options;
    }

    TEST (SessionFile, WhatTheWriterWritesTheReaderReadsBackTheSame)
    {
        // The first case sits at the lowest edges with one track. The second uses 65 tracks at
        // every highest edge. The third uses the highest rate and length, a fraction of 0.1 and an
        // output in a subfolder.
        const Edges cases[] = {
            { settings::rate.minimum, settings::length.minimum, 1, 0.0f, "lowest.wav" },
            { 44100.0, 3601.0, 65, 1.0f, "highest.wav" },
            { settings::rate.maximum, settings::length.maximum, 3, 0.1f, "takes/mix.flac" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.output);
            const auto written = sessionAtTheEdges (c);
            juce::String error;
            // Rate and length are passed apart from the options. An empty result means the writer
            // refused, and then error says why.
            const auto text = sessionFileText (written, sessionFile, c.rate, c.seconds, error);
            ASSERT_TRUE (text.has_value()) << error;
            EXPECT_EQ (text->find ('\\'), std::string::npos) << "paths are written with /, which every system reads";

            RenderOptions read;
            // On failure the whole written text is printed after the problem, so the line the
            // reader balked at can be found.
            ASSERT_TRUE (parse (*text, read, error)) << error << "\n" << *text;
            EXPECT_EQ (read.sampleRate, c.rate);
            EXPECT_EQ (read.lengthSeconds, c.seconds);
            EXPECT_EQ (read.output, written.output);
            EXPECT_EQ (read.format, written.format);
            // A session read back from text marks its output as named by the session, unlike the
            // built options.
            EXPECT_TRUE (read.outputNamedBySession);
            EXPECT_EQ (read.bitDepth, written.bitDepth);
            EXPECT_EQ (read.operatingLevelDb, written.operatingLevelDb);
            EXPECT_EQ (read.blockSize, written.blockSize);
            EXPECT_EQ (read.doublePrecision, written.doublePrecision);
            EXPECT_EQ (read.mainBusIsGroup, written.mainBusIsGroup);
            ASSERT_EQ (read.tracks.size(), written.tracks.size());
            for (std::size_t t = 0; t < read.tracks.size(); ++t)
            {
                SCOPED_TRACE (t);
                const auto &r = read.tracks[t], &w = written.tracks[t];
                // Compared as juce::File rather than as strings, because the reader rebuilds each
                // name against the session's folder.
                EXPECT_EQ (juce::File (r.file), juce::File (w.file));
                // Each value to the bit: a render of the written session is the render of its command line.
                EXPECT_EQ (r.driveDb, w.driveDb);
                EXPECT_EQ (r.dnaPercent, w.dnaPercent);
                EXPECT_EQ (r.gainDb, w.gainDb);
                EXPECT_EQ (r.pan, w.pan);
                EXPECT_EQ (r.mute, w.mute);
                EXPECT_EQ (r.group, w.group);
                // A written channel of 0 reads back as the track's 1-based position. For example,
                // t=2 reads as 3, while track 1 keeps the maximum.
                EXPECT_EQ (r.channel, w.channel > 0 ? w.channel : static_cast<int> (t) + 1);
            }
            // Sizes are checked first, so the loop below can only fail on a value, never on a bus
            // that is missing from what was read.
            ASSERT_EQ (read.groupBuses.size(), written.groupBuses.size());
            for (const auto& [number, bus] : written.groupBuses)
            {
                EXPECT_EQ (read.groupBuses[number].driveDb, bus.driveDb);
                EXPECT_EQ (read.groupBuses[number].trimDb, bus.trimDb);
            }
            EXPECT_EQ (read.mainBus.driveDb, written.mainBus.driveDb);
            EXPECT_EQ (read.mainBus.trimDb, written.mainBus.trimDb);
        }
    }

    TEST (SessionFile, TheWriterRefusesWhatTheReaderWould)
    {
        // Values the writer must refuse, each matched by part of its message, because a file
        // holding them would not read back.
        const struct
        {
            const char* what;
            double rate, seconds;
            const char* output;
            const char* message;
        } cases[] = {
            { "4 kHz material", 4000.0, 1.0, "mix.wav", "rate would be 4000, but a session file holds from 8000" },
            { "a day and a second", 48000.0, 86401.0, "mix.wav", "length would be 86401" },
            { "an output in the folder above", 48000.0, 1.0, "../mix.wav", "lies outside the session's folder" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Two tracks at fraction 0.5, so only the rate, length or output named by the case is
            // wrong.
            auto options = sessionAtTheEdges ({ c.rate, c.seconds, 2, 0.5f, c.output });
            juce::String error;
            EXPECT_FALSE (sessionFileText (options, sessionFile, c.rate, c.seconds, error).has_value());
            EXPECT_TRUE (error.contains (c.message)) << error;
        }
    }

    TEST (SessionReader, TakesPathsWrittenOnWindows)
    {
        RenderOptions options;
        juce::String problem;
        ASSERT_TRUE (parse (R"({ "output": "takes\\mix.wav", "tracks": [ { "file": "..\\kick.wav" },
                                                                         { "file": "stems\\bass.wav" } ] })",
                            options, problem))
            << problem;
        const auto folder = sessionFile.getParentDirectory();
        // "..\kick.wav" resolves one folder above the session's folder.
        EXPECT_EQ (juce::File (options.tracks[0].file), folder.getParentDirectory().getChildFile ("kick.wav"));
        EXPECT_EQ (juce::File (options.tracks[1].file), folder.getChildFile ("stems").getChildFile ("bass.wav"));
        EXPECT_EQ (options.output, folder.getChildFile ("takes").getChildFile ("mix.wav"));
    }

    // The README shows a session file: it must be one.
    TEST (SessionReader, ReadsTheReadmesExample)
    {
        // Takes the text between the first json code fence in the README and the fence that closes
        // it.
        const auto readme = juce::File (VELKOR_SOURCE_DIR).getChildFile ("README.md").loadFileAsString();
        const auto json =
            readme.fromFirstOccurrenceOf ("```json\n", false, false).upToFirstOccurrenceOf ("```", false, false);
        // If the fence is missing or empty, the test fails here with a clear message rather than
        // as a parse error.
        ASSERT_TRUE (json.contains ("\"tracks\"")) << "no session example in the README";
        RenderOptions options;
        juce::String problem;
        const auto text = json.toStdString();
        ASSERT_TRUE (parse (text, options, problem)) << problem;
        EXPECT_EQ (options.tracks.size(), 2u);
        EXPECT_EQ (options.groupBuses.size(), 1u);
        EXPECT_EQ (options.format, OutputFormat::flac);
    }

    // --help and the command line are read from one table: every option the help lists is one the parser takes.
    TEST (CommandLine, TakesEveryOptionItsHelpLists)
    {
        const auto usage = renderUsage();
        for (const auto* setting : settings::helpOrder)
        {
            const juce::String option (setting->option.data(), setting->option.size());
            SCOPED_TRACE (option);
            // Options that take an argument must appear in the usage followed by a space, as the
            // help shows them before their argument.
            EXPECT_TRUE (usage.contains (option + (setting->argument.empty() ? "" : " "))) << usage;
            // help and version are only checked for appearing in the usage. They are not parsed.
            if (setting == &settings::help || setting == &settings::version)
                continue;
            juce::StringArray arguments { option };
            using Type = RenderSetting::Type;
            // The group number option takes a pair written as "1:1". Numbers take their maximum,
            // choices their first entry, and text a file name.
            if (setting == &settings::groupNumber)
                arguments.add ("1:1");
            else if (setting->isNumber())
                arguments.add (juce::String (setting->maximum));
            else if (setting->type == Type::choice)
                arguments.add (juce::String (setting->choices[0].data(), setting->choices[0].size()));
            else if (setting->type == Type::text)
                arguments.add ("any.wav");
            juce::String error;
            // The parsed result is ignored. Only the error is checked, and it must neither reject
            // the option as unknown nor complain that its value "must be" something else.
            parseRenderOptions (arguments, error);
            EXPECT_FALSE (error.startsWith ("unknown option")) << error;
            EXPECT_FALSE (error.contains ("must be")) << error;
        }
    }

} // namespace
} // namespace zemdo::velkor
