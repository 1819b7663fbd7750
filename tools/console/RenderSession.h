#pragma once

#include "tools/session/RenderOptions.h"

namespace zemdo::velkor
{

/** Renders the tracks (or the demo) through the console and writes the output file. Prints the summary on
    standard output and any error on standard error; returns the exit code. No output file is left behind
    after an error. */
int runRender (const RenderOptions& options);

} // namespace zemdo::velkor
