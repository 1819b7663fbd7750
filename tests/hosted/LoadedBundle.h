// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keeping a loaded VST3 bundle's binary in the process after its host lets go of it, the way each system counts
// a library's references (LoadedBundlePosix.cpp, LoadedBundleWindows.cpp).

#include <juce_core/juce_core.h>

namespace zemdo::velkor::testing
{

/** Another reference on the binary of a VST3 bundle this process has loaded already, or nullptr if it has not
    loaded it (this never loads it). */
void* holdLoadedBundle (const juce::File& bundle);

/** Gives the reference back: the binary is unloaded if it was the last. */
void releaseLoadedBundle (void* reference);

} // namespace zemdo::velkor::testing
