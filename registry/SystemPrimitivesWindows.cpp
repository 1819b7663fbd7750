// SPDX-License-Identifier: GPL-3.0-or-later
// The console table's primitives on Windows: a named file mapping in this session's namespace, made for this user
// alone. Its name lives as long as any handle to it is open, so each module keeps its handle while attached, and
// Windows removes the object when its last view and handle are gone.

#include "registry/SystemPrimitives.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace zemdo::velkor::os
{

namespace
{
    constexpr auto tableSize = sizeof (RegistryTable);

    HANDLE toHandle (ObjectHandle handle) noexcept
    {
        return reinterpret_cast<HANDLE> (handle);
    }

    struct HandleCloser
    {
        void operator() (HANDLE handle) const noexcept { CloseHandle (handle); }
    };
    using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

    struct LocalFreer
    {
        void operator() (void* memory) const noexcept { LocalFree (memory); }
    };
    using LocalMemory = std::unique_ptr<void, LocalFreer>;

    std::wstring widen (const std::string& text)
    {
        const auto length = static_cast<int> (text.size());
        const int wideLength = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
        if (wideLength <= 0)
            return {};
        std::wstring wide (static_cast<std::size_t> (wideLength), L'\0');
        MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), wideLength);
        return wide;
    }

    /** This process's user account, copied out of its token; empty when it cannot be read. */
    std::vector<unsigned char> currentUser()
    {
        HANDLE token = nullptr;
        if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
            return {};
        const UniqueHandle ownedToken (token);
        DWORD size = 0;
        GetTokenInformation (token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer (size);
        if (size == 0 || ! GetTokenInformation (token, TokenUser, buffer.data(), size, &size))
            return {};
        const PSID sid = reinterpret_cast<const TOKEN_USER*> (buffer.data())->User.Sid;
        std::vector<unsigned char> copy (GetLengthSid (sid));
        if (! CopySid (static_cast<DWORD> (copy.size()), copy.data(), sid))
            return {};
        return copy;
    }

    /** Owned by this user, who alone may use it: the counterpart of mode 0600. Without it the object would get the
        token's default owner and access list, which may let other accounts in. */
    LocalMemory descriptorForUserAlone (PSID user)
    {
        LPWSTR sidText = nullptr;
        if (! ConvertSidToStringSidW (user, &sidText))
            return {};
        const std::wstring sid (sidText);
        LocalFree (sidText);
        const auto text = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (! ConvertStringSecurityDescriptorToSecurityDescriptorW (text.c_str(), SDDL_REVISION_1, &descriptor,
                                                                    nullptr))
            return {};
        return LocalMemory (descriptor);
    }
} // namespace

OpenObject openObject (const std::string& name)
{
    auto user = currentUser();
    const auto wideName = widen (name);
    if (user.empty() || wideName.empty())
        return { Opened::unusable };
    const auto descriptor = descriptorForUserAlone (user.data());
    if (descriptor == nullptr)
        return { Opened::unusable };

    // Sized at creation and zeroed by the system; an existing one keeps its size and contents.
    SECURITY_ATTRIBUTES attributes { sizeof (attributes), descriptor.get(), FALSE };
    HANDLE mapping = CreateFileMappingW (INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                         static_cast<DWORD> (tableSize), wideName.c_str());
    if (mapping == nullptr)
        return { Opened::unusable }; // an invalid name, or another kind of object under it
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    return { existed ? Opened::existing : Opened::created, reinterpret_cast<ObjectHandle> (mapping) };
}

Trust trust (ObjectHandle handle)
{
    auto user = currentUser();
    if (user.empty())
        return Trust::refused;

    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo (toHandle (handle), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                         &owner, nullptr, &access, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return Trust::refused;
    const LocalMemory freeLater (descriptor);

    // No access list at all lets everyone in.
    if (owner == nullptr || ! EqualSid (owner, user.data()) || access == nullptr)
        return Trust::refused;
    ACL_SIZE_INFORMATION sizes {};
    if (! GetAclInformation (access, &sizes, sizeof (sizes), AclSizeInformation))
        return Trust::refused;
    for (DWORD i = 0; i < sizes.AceCount; ++i)
    {
        void* entry = nullptr;
        if (! GetAce (access, i, &entry))
            return Trust::refused;
        const auto type = static_cast<const ACE_HEADER*> (entry)->AceType;
        if (type == ACCESS_DENIED_ACE_TYPE)
            continue;
        if (type != ACCESS_ALLOWED_ACE_TYPE)
            return Trust::refused;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*> (entry);
        if (! EqualSid (const_cast<DWORD*> (&allowed->SidStart), user.data()))
            return Trust::refused;
    }
    // A mapping is sized when it is made, so there is no unsized moment to wait out: one smaller than the table
    // cannot be mapped at the table's size, and map refuses it.
    return Trust::trusted;
}

RegistryTable* map (ObjectHandle& handle) noexcept
{
    // The handle stays open: the name lives only as long as one does.
    return static_cast<RegistryTable*> (
        MapViewOfFile (toHandle (handle), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, tableSize));
}

void unmap (RegistryTable* table) noexcept
{
    UnmapViewOfFile (table);
}

void close (ObjectHandle& handle) noexcept
{
    if (handle != noObject)
        CloseHandle (toHandle (handle));
    handle = noObject;
}

void removeName (const std::string&) noexcept
{
    // The last handle closed takes the name, whoever closes it.
}

void pause() noexcept
{
    // Not Sleep: its shortest wait is a timer tick, about 15.6 ms at Windows' default resolution.
    SwitchToThread();
}

std::int64_t currentProcessId() noexcept
{
    return static_cast<std::int64_t> (GetCurrentProcessId());
}

const char* objectNamespace() noexcept
{
    return "Local\\";
}

} // namespace zemdo::velkor::os
