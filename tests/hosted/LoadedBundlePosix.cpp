// SPDX-License-Identifier: GPL-3.0-or-later
// A loaded bundle's shared object, referenced once more through the dynamic loader.

#include "tests/hosted/LoadedBundle.h"

#include <dlfcn.h>

namespace zemdo::velkor::testing
{

void* holdLoadedBundle (const juce::File& bundle)
{
    const auto binary =
        bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    return dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
}

void releaseLoadedBundle (void* reference)
{
    dlclose (reference);
}

} // namespace zemdo::velkor::testing
