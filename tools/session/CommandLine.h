#pragma once

#include "tools/session/RenderOptions.h"

namespace zemdo::velkor
{

/** Parses the arguments (without the program name). On failure returns nothing and sets the message. */
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& arguments, juce::String& error);

/** The --help text: every option with its range and default, from the settings table. */
juce::String renderUsage();

/** "16, 24 or 32": a setting's choices as a message lists them, each between quote marks if given. */
juce::String listChoices (const RenderSetting& setting, const juce::String& quote = {});

/** "from -12 to 12": a number setting's range as a message says it. */
juce::String describeRange (const RenderSetting& setting);

} // namespace zemdo::velkor
