// The console table on Windows: a named file mapping in this session's namespace, the process's creation time as
// its start key, and the rules of the POSIX version (create or open, header checks, attach count, private
// fallback). Windows removes the mapping itself when its last view and handle are gone.

#include "registry/MappedRegistry.h"

#include "registry/ProcessStartKey.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

namespace zemdo::velkor
{

namespace
{
    constexpr int maximumYields = 200;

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

    /** An object someone else made is trusted only if this user owns it and nobody else is let in: a peer that
        others could write to could feed every instance in the process arbitrary table contents. */
    bool ownedByUsAlone (HANDLE mapping, PSID user)
    {
        PSID owner = nullptr;
        PACL access = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetSecurityInfo (mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                             nullptr, &access, nullptr, &descriptor)
            != ERROR_SUCCESS)
            return false;
        const LocalMemory freeLater (descriptor);

        // No access list at all lets everyone in.
        if (owner == nullptr || ! EqualSid (owner, user) || access == nullptr)
            return false;
        ACL_SIZE_INFORMATION sizes {};
        if (! GetAclInformation (access, &sizes, sizeof (sizes), AclSizeInformation))
            return false;
        for (DWORD i = 0; i < sizes.AceCount; ++i)
        {
            void* entry = nullptr;
            if (! GetAce (access, i, &entry))
                return false;
            const auto type = static_cast<const ACE_HEADER*> (entry)->AceType;
            if (type == ACCESS_DENIED_ACE_TYPE)
                continue;
            if (type != ACCESS_ALLOWED_ACE_TYPE)
                return false;
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*> (entry);
            if (! EqualSid (const_cast<DWORD*> (&allowed->SidStart), user))
                return false;
        }
        return true;
    }
} // namespace

std::uint64_t processStartKey() noexcept
{
    FILETIME creation {}, exit {}, kernel {}, user {};
    if (! GetProcessTimes (GetCurrentProcess(), &creation, &exit, &kernel, &user))
        return 1;
    // 100-nanosecond ticks since 1601, recorded once by the system: no clock step can change it.
    const auto ticks = (static_cast<std::uint64_t> (creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
    if (ticks == 0)
        return 1;
    const std::uint64_t seconds = ticks / 10000000ull;
    const std::uint64_t microseconds = (ticks % 10000000ull) / 10ull;
    return (seconds << 20) ^ microseconds;
}

std::string registryObjectName (std::int64_t pid, std::uint64_t startKey)
{
    char name[64];
    std::snprintf (name, sizeof (name), "Local\\vk2-%llx-%llx", static_cast<unsigned long long> (pid),
                   static_cast<unsigned long long> (startKey));
    return name;
}

enum class MappedRegistry::Outcome
{
    attached,
    retry,      // the creator has not finished the header yet: look again
    stayPrivate // nothing usable here: work on the private table
};

void MappedRegistry::attach (std::int64_t pid, std::uint64_t startKey)
{
    // Unlike a POSIX name, a mapping's name lives as long as any module holds the object open, so an opener never
    // ends up on an object that lost its name: only a creator descheduled before finishing the header needs another look.
    // Yield first, then sleep a little: at most about a tenth of a second in all.
    constexpr int maximumAttempts = 100;
    for (int attempt = 0; attempt < maximumAttempts; ++attempt)
    {
        if (tryAttach (pid, startKey) != Outcome::retry)
            return;
        Sleep (attempt < 50 ? 0 : 1);
    }
}

MappedRegistry::Outcome MappedRegistry::tryAttach (std::int64_t pid, std::uint64_t startKey)
{
    constexpr auto size = sizeof (RegistryTable);
    auto user = currentUser();
    const auto name = widen (objectName);
    if (user.empty() || name.empty())
        return Outcome::stayPrivate;
    const auto descriptor = descriptorForUserAlone (user.data());
    if (descriptor == nullptr)
        return Outcome::stayPrivate;

    SECURITY_ATTRIBUTES attributes { sizeof (attributes), descriptor.get(), FALSE };
    UniqueHandle mapping (CreateFileMappingW (INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                              static_cast<DWORD> (size), name.c_str()));
    if (mapping == nullptr)
        return Outcome::stayPrivate; // an invalid name, or another kind of object under it
    const bool creator = GetLastError() != ERROR_ALREADY_EXISTS;
    if (! creator && ! ownedByUsAlone (mapping.get(), user.data()))
        return Outcome::stayPrivate;

    // An existing mapping smaller than the table cannot be mapped at the table's size.
    void* view = MapViewOfFile (mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    if (view == nullptr)
        return Outcome::stayPrivate;

    auto* mapped = static_cast<RegistryTable*> (view);
    auto& header = mapped->header;
    std::atomic_ref<std::uint32_t> magic (header.magic);
    std::atomic_ref<std::uint32_t> attachCount (header.attachCount);

    if (creator)
    {
        // A new mapping starts zeroed.
        header.version = registryVersion;
        header.creatorPid = pid;
        header.startKey = startKey;
        magic.store (registryMagic, std::memory_order_release);
    }
    else
    {
        for (int i = 0; i < maximumYields && magic.load (std::memory_order_acquire) != registryMagic; ++i)
            Sleep (0);
        if (magic.load (std::memory_order_acquire) != registryMagic)
        {
            UnmapViewOfFile (view);
            return Outcome::retry;
        }
        if (header.version != registryVersion || header.creatorPid != pid || header.startKey != startKey)
        {
            UnmapViewOfFile (view);
            return Outcome::stayPrivate;
        }
    }
    attachCount.fetch_add (1);

    // Kept open while attached: the name goes away with the last open handle, even while views remain.
    mappingHandle = mapping.release();
    tableInUse.store (mapped, std::memory_order_release);
    shared.store (true, std::memory_order_relaxed);
    return Outcome::attached;
}

std::int64_t MappedRegistry::currentProcessId() noexcept
{
    return static_cast<std::int64_t> (GetCurrentProcessId());
}

bool MappedRegistry::noCallInFlight() const noexcept
{
    // At most about 20 ms: yields first, then short sleeps.
    for (int attempt = 0; attempt < 120; ++attempt)
    {
        if (callsInFlight.load (std::memory_order_seq_cst) == 0)
            return true;
        Sleep (attempt < 100 ? 0 : 1);
    }
    return false;
}

void MappedRegistry::releaseMapping (RegistryTable* mapped, bool, bool unmap) noexcept
{
    // The last handle closed takes the name (whoever closes it last), so nothing depends on being the last out.
    CloseHandle (mappingHandle);
    mappingHandle = nullptr;
    if (unmap)
        UnmapViewOfFile (mapped);
}

} // namespace zemdo::velkor
