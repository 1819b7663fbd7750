#include "tools/console/BundleHost.h"

namespace zemdo::velkor
{

juce::String vst3ModulePath (const juce::File& bundle)
{
    return bundle.getFullPathName(); // JUCE finds the binary inside the bundle itself
}

} // namespace zemdo::velkor
