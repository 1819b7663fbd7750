#pragma once

// Every setting of velkor-render, declared once: its option on the command line, its key in a session file, its
// range, whether it is whole or real, its default and its line in --help. The command line (CommandLine.cpp),
// the session reader and writer (SessionFile.cpp) and the help text are all read from these rows, so that what one
// writes the others take.
//
// Adding a setting: add its row here (in settings::helpOrder where --help should list it), read it in CommandLine.cpp
// and, when a session can say it, in SessionFile.cpp (reader and writer), and name it in the README.

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace zemdo::velkor
{

struct RenderSetting
{
    enum class Type
    {
        whole,  // a whole number between minimum and maximum
        real,   // any number between minimum and maximum
        choice, // one of choices (numbers in a session file when they read as numbers: "bits": 24)
        flag,   // on or off: an option without a value, true or false in a session file
        text    // a file name or another word
    };
    static constexpr std::size_t maximumChoices = 3;

    std::string_view option {}; // on the command line ("--drive"); empty when only a session file sets it
    std::string_view key {};    // in a session file ("drive"); empty when only the command line sets it
    Type type = Type::text;
    double minimum = 0.0, maximum = 0.0;
    double defaultValue = 0.0;
    std::array<std::string_view, maximumChoices> choices {};
    std::string_view argument {};    // the option's value in --help ("DB")
    std::string_view help {};        // what it does, for --help
    std::string_view defaultText {}; // the default as --help says it, when it is not defaultValue ("the inputs'")
    std::string_view shortOption {}; // "-o"

    constexpr bool isNumber() const noexcept { return type == Type::whole || type == Type::real; }

    /** Whether a value lies in the range (and is whole where it must be). */
    bool holds (double value) const noexcept
    {
        return std::isfinite (value) && value >= minimum && value <= maximum
            && (type != Type::whole || value == std::floor (value));
    }

    constexpr std::size_t choiceCount() const noexcept
    {
        std::size_t n = 0;
        while (n < maximumChoices && ! choices[n].empty())
            ++n;
        return n;
    }

    constexpr bool isChoice (std::string_view word) const noexcept
    {
        for (std::size_t i = 0; i < choiceCount(); ++i)
            if (choices[i] == word)
                return true;
        return false;
    }
};

namespace settings
{
    using Type = RenderSetting::Type;

    // The console's strips and buses. A session file sets them per track and per bus; the options set them for
    // every track or every bus at once.
    inline constexpr RenderSetting drive { .option = "--drive",
                                           .key = "drive",
                                           .type = Type::real,
                                           .minimum = -12,
                                           .maximum = 12,
                                           .argument = "DB",
                                           .help = "channel drive" };
    inline constexpr RenderSetting dna { .option = "--dna",
                                         .key = "dna",
                                         .type = Type::real,
                                         .minimum = 0,
                                         .maximum = 100,
                                         .defaultValue = 35,
                                         .argument = "PERCENT",
                                         .help = "channel DNA amount" };
    inline constexpr RenderSetting file { .key = "file", .type = Type::text }; // a track's audio file
    inline constexpr RenderSetting gain { .key = "gain", .type = Type::real, .minimum = -144, .maximum = 24 };
    inline constexpr RenderSetting pan { .key = "pan", .type = Type::real, .minimum = -1, .maximum = 1 };
    inline constexpr RenderSetting mute { .key = "mute", .type = Type::flag };
    inline constexpr RenderSetting busDrive { .option = "--bus-drive",
                                              .key = "drive",
                                              .type = Type::real,
                                              .minimum = -12,
                                              .maximum = 12,
                                              .argument = "DB",
                                              .help = "bus drive" };
    inline constexpr RenderSetting trim { .option = "--trim",
                                          .key = "trim",
                                          .type = Type::real,
                                          .minimum = -18,
                                          .maximum = 18,
                                          .argument = "DB",
                                          .help = "bus output trim" };
    inline constexpr RenderSetting level { .option = "--level",
                                           .key = "level",
                                           .type = Type::choice,
                                           .defaultValue = -18,
                                           .choices = { "-20", "-18", "-16" },
                                           .argument = "-20|-18|-16",
                                           .help = "operating level in dBFS" };
    inline constexpr RenderSetting role { .option = "--role",
                                          .key = "role",
                                          .type = Type::choice,
                                          .choices = { "main", "group" },
                                          .argument = "main|group",
                                          .help = "continuation of the last bus",
                                          .defaultText = "main" };

    // Tracks and groups. A render holds at most this many tracks, whether they are the demo session's, files on
    // the command line or a session file's; the number a track shows in the summary lies in the same range.
    inline constexpr RenderSetting tracks { .option = "--tracks",
                                            .key = "tracks",
                                            .type = Type::whole,
                                            .minimum = 1,
                                            .maximum = 1024,
                                            .defaultValue = 5,
                                            .argument = "N",
                                            .help = "demo session only: how many tracks" };
    inline constexpr RenderSetting channel {
        .key = "channel", .type = Type::whole, .minimum = tracks.minimum, .maximum = tracks.maximum
    };
    inline constexpr RenderSetting group { .key = "group", .type = Type::whole, .minimum = 0, .maximum = 32 };
    inline constexpr RenderSetting groupNumber { .option = "--group",
                                                 .key = "number",
                                                 .type = Type::whole,
                                                 .minimum = 1,
                                                 .maximum = group.maximum,
                                                 .argument = "G:T[,T...]",
                                                 .help = "send tracks T (numbered from 1) through group bus G" };
    // A bus carries a fixed tolerance spread: a session may state it, but not ask for another.
    inline constexpr RenderSetting groupDna {
        .key = "dna", .type = Type::real, .minimum = 35, .maximum = 35, .defaultValue = 35
    };

    // The render.
    inline constexpr RenderSetting output {
        .option = "--output",
        .key = "output",
        .type = Type::text,
        .argument = "FILE",
        .help = "output file: .wav, .aif/.aiff or .flac; - writes WAV to standard output (the report goes to "
                "standard error)",
        .defaultText = "velkor-render.wav",
        .shortOption = "-o"
    };
    inline constexpr RenderSetting format { .option = "--format",
                                            .key = "format",
                                            .type = Type::choice,
                                            .choices = { "wav", "aiff", "flac" },
                                            .argument = "wav|aiff|flac",
                                            .help = "output format, whatever the file name says",
                                            .defaultText = "the output's extension" };
    inline constexpr RenderSetting rate { .option = "--rate",
                                          .key = "rate",
                                          .type = Type::whole,
                                          .minimum = 8000,
                                          .maximum = 384000,
                                          .argument = "HZ",
                                          .help = "render rate in Hz; inputs are resampled to it",
                                          .defaultText = "the inputs'" };
    inline constexpr RenderSetting length { .option = "--length",
                                            .key = "length",
                                            .type = Type::real,
                                            .minimum = 0.001,
                                            .maximum = 86400,
                                            .argument = "SECONDS",
                                            .help = "output length",
                                            .defaultText = "the longest input" };
    inline constexpr RenderSetting bits { .option = "--bits",
                                          .key = "bits",
                                          .type = Type::choice,
                                          .defaultValue = 24,
                                          .choices = { "16", "24", "32" },
                                          .argument = "16|24|32",
                                          .help = "output bit depth; 32 writes floating-point WAV" };
    inline constexpr RenderSetting block { .option = "--block",
                                           .key = "block",
                                           .type = Type::whole,
                                           .minimum = 1,
                                           .maximum = 8192,
                                           .defaultValue = 512,
                                           .argument = "N",
                                           .help = "host block size" };
    inline constexpr RenderSetting doublePrecision {
        .option = "--double", .key = "double", .type = Type::flag, .help = "process in double precision"
    };

    // The command line only.
    inline constexpr RenderSetting threads { .option = "--threads",
                                             .type = Type::whole,
                                             .minimum = 1,
                                             .maximum = 64,
                                             .argument = "N",
                                             .help = "threads that run the plug-ins",
                                             .defaultText = "one per core" };
    inline constexpr RenderSetting session {
        .option = "--session",
        .type = Type::text,
        .argument = "FILE",
        .help = "the tracks and each strip's settings from a JSON session file; options given here override the "
                "file's values (see README)"
    };
    inline constexpr RenderSetting writeSession {
        .option = "--write-session",
        .type = Type::text,
        .argument = "FILE",
        .help = "write the session this command line describes, every value explicit, instead of rendering"
    };
    inline constexpr RenderSetting automate { .option = "--automate",
                                              .type = Type::flag,
                                              .help =
                                                  "move drive, DNA, trim and bus drive continuously while rendering" };
    inline constexpr RenderSetting reportMemory { .option = "--report-memory",
                                                  .type = Type::flag,
                                                  .help = "print resident memory at each quarter of the render" };
    inline constexpr RenderSetting pluginFormat { .option = "--plugin-format",
                                                  .type = Type::choice,
                                                  .choices = { "vst3", "lv2" },
                                                  .argument = "vst3|lv2",
                                                  .help = "which builds of the plug-ins to host",
                                                  .defaultText = "vst3" };
    inline constexpr RenderSetting channelBundle { .option = "--channel-bundle",
                                                   .type = Type::text,
                                                   .argument = "PATH",
                                                   .help = "Velkor Channel.vst3 or .lv2 to load",
                                                   .defaultText = "the installed or built one" };
    inline constexpr RenderSetting busBundle { .option = "--bus-bundle",
                                               .type = Type::text,
                                               .argument = "PATH",
                                               .help = "Velkor Bus.vst3 or .lv2 to load",
                                               .defaultText = "the installed or built one" };
    inline constexpr RenderSetting noProgress { .option = "--no-progress",
                                                .type = Type::flag,
                                                .help = "no progress bar" };
    inline constexpr RenderSetting version { .option = "--version", .type = Type::flag, .help = "the version" };
    inline constexpr RenderSetting help {
        .option = "--help", .type = Type::flag, .help = "this text", .shortOption = "-h"
    };

    /** The options in the order --help lists them. */
    inline constexpr std::array helpOrder {
        &output,          &format,    &rate,         &length,  &bits,     &block,        &threads,
        &doublePrecision, &drive,     &dna,          &level,   &busDrive, &trim,         &role,
        &groupNumber,     &session,   &writeSession, &tracks,  &automate, &reportMemory, &pluginFormat,
        &channelBundle,   &busBundle, &noProgress,   &version, &help
    };
} // namespace settings

} // namespace zemdo::velkor
