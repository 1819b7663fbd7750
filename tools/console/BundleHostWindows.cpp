#include "tools/console/BundleHost.h"

namespace zemdo::velkor
{

juce::String vst3ModulePath (const juce::File& bundle)
{
    // JUCE 7.0.5's Windows VST3 hosting loads the path it is given as the DLL: in a bundle that is the binary
    // inside, named like the bundle.
    const auto binary =
        bundle.isDirectory() ? bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName()) : bundle;
    return binary.getFullPathName();
}

} // namespace zemdo::velkor
