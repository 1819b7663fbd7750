// Windows: a VST3 bundle's DLL (Contents/x86_64-win/<name>.vst3), entered with InitDll and left with ExitDll as
// VST3 has hosts do (a DLL may leave both out).

#include "tests/vst3host/Vst3Host.h"

#include <windows.h>

namespace zemdo::velkor::vst3host
{

std::string PluginModule::System::binaryOf (const std::string& bundle)
{
    // Both separators count. For "C:\\p\\Foo.vst3" the result is
    // "C:\\p\\Foo.vst3/Contents/x86_64-win/Foo.vst3". Only the x86_64 folder is searched.
    const auto slash = bundle.find_last_of ("/\\");
    return bundle + "/Contents/x86_64-win/" + bundle.substr (slash == std::string::npos ? 0 : slash + 1);
}

void* PluginModule::System::open (const std::string& binary, std::string& error)
{
    // Called with no buffer, the function returns the length needed, including the terminating
    // null. The string is sized to that, and the second call fills it.
    std::wstring wide (static_cast<std::size_t> (MultiByteToWideChar (CP_UTF8, 0, binary.c_str(), -1, nullptr, 0)),
                       L'\0');
    MultiByteToWideChar (CP_UTF8, 0, binary.c_str(), -1, wide.data(), static_cast<int> (wide.size()));
    HMODULE library = LoadLibraryW (wide.c_str());
    if (library == nullptr)
        error = binary + " could not be loaded (error " + std::to_string (GetLastError()) + ")";
    return reinterpret_cast<void*> (library);
}

void* PluginModule::System::find (void* library, const char* name)
{
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (library), name));
}

bool PluginModule::System::enter (void* library)
{
    auto* entry = reinterpret_cast<bool (*)()> (find (library, "InitDll"));
    // A DLL without InitDll counts as entered. One that has it must return true.
    return entry == nullptr || entry();
}

void PluginModule::System::leave (void* library)
{
    if (auto* exit = reinterpret_cast<bool (*)()> (find (library, "ExitDll")))
        exit();
}

void PluginModule::System::close (void* library)
{
    FreeLibrary (static_cast<HMODULE> (library));
}

} // namespace zemdo::velkor::vst3host
