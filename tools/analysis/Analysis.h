#pragma once

#include "tools/session/RenderOptions.h"

namespace zemdo::velkor
{

/** Measures the loaded bundles (harmonics of a 1 kHz tone, THD against level, frequency response, for the
    channel and for the bus in both roles) and draws them into one PNG. Returns the exit code. */
int runAnalysis (const RenderOptions& options);

} // namespace zemdo::velkor
