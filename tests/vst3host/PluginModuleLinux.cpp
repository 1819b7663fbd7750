// Linux: a VST3 bundle's shared object, found in the bundle for this machine's architecture, entered with
// ModuleEntry and left with ModuleExit as VST3 has hosts do.

#include "tests/vst3host/Vst3Host.h"

#include <dlfcn.h>
#include <sys/utsname.h>

namespace zemdo::velkor::vst3host
{

std::string PluginModule::System::binaryOf (const std::string& bundle)
{
    utsname machine {};
    uname (&machine);
    const auto slash = bundle.find_last_of ('/');
    const auto name = bundle.substr (slash == std::string::npos ? 0 : slash + 1);
    return bundle + "/Contents/" + machine.machine + "-linux/" + name.substr (0, name.rfind (".vst3")) + ".so";
}

void* PluginModule::System::open (const std::string& binary, std::string& error)
{
    void* library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        error = dlerror();
    return library;
}

void* PluginModule::System::find (void* library, const char* name)
{
    return dlsym (library, name);
}

bool PluginModule::System::enter (void* library)
{
    auto* entry = reinterpret_cast<bool (*) (void*)> (find (library, "ModuleEntry"));
    return entry != nullptr && entry (library);
}

void PluginModule::System::leave (void* library)
{
    if (auto* exit = reinterpret_cast<bool (*)()> (find (library, "ModuleExit")))
        exit();
}

void PluginModule::System::close (void* library)
{
    dlclose (library);
}

} // namespace zemdo::velkor::vst3host
