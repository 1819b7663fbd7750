// Windows: a VST3 bundle's DLL (Contents/x86_64-win/<name>.vst3), entered with InitDll and left with ExitDll as
// VST3 has hosts do.

#include "tests/vst3host/Vst3Host.h"

#include <windows.h>

namespace zemdo::velkor::vst3host
{

struct PluginModule::Native
{
    HMODULE library = nullptr;
    bool entered = false;
};

std::unique_ptr<PluginModule> PluginModule::load (const std::string& bundle, std::string& error)
{
    const auto slash = bundle.find_last_of ("/\\");
    const auto binary = bundle + "/Contents/x86_64-win/" + bundle.substr (slash == std::string::npos ? 0 : slash + 1);
    std::wstring wide (static_cast<std::size_t> (MultiByteToWideChar (CP_UTF8, 0, binary.c_str(), -1, nullptr, 0)),
                       L'\0');
    MultiByteToWideChar (CP_UTF8, 0, binary.c_str(), -1, wide.data(), static_cast<int> (wide.size()));

    std::unique_ptr<PluginModule> module (new PluginModule);
    module->native = std::make_unique<Native>();
    auto& native = *module->native;
    native.library = LoadLibraryW (wide.c_str());
    if (native.library == nullptr)
    {
        error = binary + " could not be loaded (error " + std::to_string (GetLastError()) + ")";
        return nullptr;
    }

    using Entry = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto* entry = reinterpret_cast<Entry> (reinterpret_cast<void*> (GetProcAddress (native.library, "InitDll")));
    auto* getFactory =
        reinterpret_cast<GetFactory> (reinterpret_cast<void*> (GetProcAddress (native.library, "GetPluginFactory")));
    if (getFactory == nullptr || (entry != nullptr && ! (native.entered = entry())))
    {
        error = binary + " has no VST3 entry point, or refused to be entered";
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
        if (auto* exit = reinterpret_cast<bool (*)()> (
                reinterpret_cast<void*> (GetProcAddress (native->library, "ExitDll"))))
            exit();
    if (native->library != nullptr)
        FreeLibrary (native->library);
}

} // namespace zemdo::velkor::vst3host
