// SPDX-License-Identifier: GPL-3.0-or-later
// A loaded bundle's DLL, referenced once more through the module list.

#include "tests/hosted/LoadedBundle.h"

#include <windows.h>

namespace zemdo::velkor::testing
{

void* holdLoadedBundle (const juce::File& bundle)
{
    const auto binary =
        bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileNameWithoutExtension() + ".vst3");
    HMODULE module = nullptr;
    GetModuleHandleExW (0, binary.getFullPathName().toWideCharPointer(), &module);
    return module;
}

void releaseLoadedBundle (void* reference)
{
    FreeLibrary (static_cast<HMODULE> (reference));
}

} // namespace zemdo::velkor::testing
