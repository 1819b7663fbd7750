// Linux: a VST3 bundle's shared object, found in the bundle for this machine's architecture, entered with
// ModuleEntry and left with ModuleExit as VST3 has hosts do.

#include "tests/vst3host/Vst3Host.h"

#include <dlfcn.h>
#include <sys/utsname.h>

namespace zemdo::velkor::vst3host
{

struct PluginModule::Native
{
    void* library = nullptr;
    bool entered = false;
};

std::unique_ptr<PluginModule> PluginModule::load (const std::string& bundle, std::string& error)
{
    utsname machine {};
    uname (&machine);
    const auto slash = bundle.find_last_of ('/');
    const auto name = bundle.substr (slash == std::string::npos ? 0 : slash + 1);
    const auto binary = bundle + "/Contents/" + machine.machine + "-linux/" + name.substr (0, name.rfind (".vst3")) + ".so";

    std::unique_ptr<PluginModule> module (new PluginModule);
    module->native = std::make_unique<Native>();
    auto& native = *module->native;
    native.library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (native.library == nullptr)
    {
        error = dlerror();
        return nullptr;
    }

    using Entry = bool (*) (void*);
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto* entry = reinterpret_cast<Entry> (dlsym (native.library, "ModuleEntry"));
    auto* getFactory = reinterpret_cast<GetFactory> (dlsym (native.library, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr || ! (native.entered = entry (native.library)))
    {
        error = binary + " has no VST3 entry points, or refused to be entered";
        return nullptr;
    }
    module->pluginFactory = getFactory();
    if (module->pluginFactory == nullptr)
    {
        error = binary + " gave no factory";
        return nullptr;
    }
    giveHostContext (*module->pluginFactory);
    return module;
}

PluginModule::~PluginModule()
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (native->entered)
        if (auto* exit = reinterpret_cast<bool (*)()> (dlsym (native->library, "ModuleExit")))
            exit();
    if (native->library != nullptr)
        dlclose (native->library);
}

} // namespace zemdo::velkor::vst3host
