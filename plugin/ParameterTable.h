// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every parameter of both plug-ins, declared once. The processors build their parameters from these rows, the
// state document checks its "PARAM" entries against them, the editors take their value suffixes, reset values
// and choice texts from them, and the render tool finds parameters by their ids. Standard C++ only, so that tools
// which know the plug-ins only through their bundles can read it too.
//
// Adding a parameter: add its row to the plug-in's table (the order is the host's parameter order and the order
// in which saved documents are checked), with `since` = the state version that first carries it. Raise
// PluginState::currentVersion to that version when it is new: documents of older versions then load without the
// parameter (it starts at its default) instead of being refused. Then map it into the engine
// (ConsoleProcessor::currentEngineParameters), show it in the editor if it belongs there, and extend the tests
// (tests/plugin, and a saved document of the new version in tests/state-documents).

#include <array>
#include <cstddef>
#include <string_view>

namespace zemdo::velkor
{

struct ParameterDefinition
{
    static constexpr std::size_t maximumChoices = 3;

    const char* id;   // the parameter ID: never changes, hosts and saved projects refer to it
    const char* name; // what hosts show
    const char* unit; // the label after the value ("" for none)
    float minimum;
    float maximum;
    float interval;
    float defaultValue;                              // a choice parameter: the default index
    std::array<const char*, maximumChoices> choices; // a choice parameter's texts, in index order
    int since = 1;                                   // the first state-document version that carries this parameter

    constexpr std::size_t choiceCount() const noexcept
    {
        std::size_t n = 0;
        while (n < maximumChoices && choices[n] != nullptr)
            ++n;
        return n;
    }
    constexpr bool isChoice() const noexcept { return choiceCount() > 0; }
};

namespace parameters
{
    // Shared by both plug-ins.
    inline constexpr ParameterDefinition drive { "drive", "Drive", "dB", -12.0f, 12.0f, 0.01f, 0.0f, {} };
    inline constexpr ParameterDefinition referenceLevel {
        "referenceLevel", "Operating Level", "", 0.0f, 2.0f, 1.0f, 1.0f, { "-20 dBFS", "-18 dBFS", "-16 dBFS" }
    };
    // Channel only.
    inline constexpr ParameterDefinition dnaAmount { "dnaAmount", "Channel DNA", "%", 0.0f, 100.0f, 0.1f, 35.0f, {} };
    // Bus only.
    inline constexpr ParameterDefinition busRole { "busRole", "Role", "",   0.0f,
                                                   1.0f,      1.0f,   1.0f, { "Group Bus", "Main Bus" } };
    inline constexpr ParameterDefinition outputTrim {
        "outputTrim", "Output Trim", "dB", -18.0f, 18.0f, 0.01f, 0.0f, {}
    };

    inline constexpr std::array channel { drive, referenceLevel, dnaAmount };
    inline constexpr std::array bus { busRole, drive, referenceLevel, outputTrim };
} // namespace parameters

} // namespace zemdo::velkor
