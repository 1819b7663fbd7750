#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace zemdo::velkor
{

/** The deepest nesting a session file may have. A session needs three levels ("tracks", a track, its keys); a
    few more let a misplaced bracket be reported as the key it broke rather than as nesting. */
constexpr int deepestSessionNesting = 8;

/** Parses JSON text strictly, as a session file must be: UTF-8, one value and nothing after it, no key twice in
    an object, no nesting deeper than deepestSessionNesting. Iterative: no input can exhaust the stack. On failure
    returns nothing, and problem holds the key path where it went wrong ("tracks[1].pan", empty at the top) and
    what was expected there. */
std::optional<nlohmann::json> parseSessionJson (const void* text, std::size_t size, std::string& path,
                                                std::string& problem);

} // namespace zemdo::velkor
