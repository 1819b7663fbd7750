// SPDX-License-Identifier: GPL-3.0-or-later
// Attaching to the console table on Windows (a named file mapping): creator and opener, the header and owner
// checks, the private fallback, and the object going away with the last module.

#include "registry/ConsoleRegistry.h"
#include "registry/ProcessStartKey.h"
#include "tests/registry/RegistryTestObjects.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <sddl.h>

#include <string>

namespace zemdo::velkor
{

namespace testing
{
    std::string testObjectName (const char* tag)
    {
        return "Local\\vk2-test-" + std::to_string (GetCurrentProcessId()) + "-" + tag;
    }

    bool objectExists (const std::string& name)
    {
        const std::wstring wideName (name.begin(), name.end());
        HANDLE handle = OpenFileMappingW (FILE_MAP_READ, FALSE, wideName.c_str());
        if (handle == nullptr)
            return false;
        CloseHandle (handle);
        return true;
    }

    void removeObject (const std::string&)
    {
        // A mapping's name goes with its last handle: nothing is ever left to remove.
    }

    bool mappedAt (const void* address, const std::string&)
    {
        // A view of a mapping is the only kind of memory the table lives in here; once unmapped, its pages are
        // free (nothing else is mapped in between in these tests).
        MEMORY_BASIC_INFORMATION info {};
        return VirtualQuery (address, &info, sizeof (info)) == sizeof (info) && info.State == MEM_COMMIT
            && info.Type == MEM_MAPPED;
    }
} // namespace testing

namespace
{
    using testing::objectExists;
    using testing::testObjectName;

    using Mode = MappedRegistry::Mode;

    std::wstring wide (const std::string& ascii)
    {
        return { ascii.begin(), ascii.end() };
    }

    /** This user's SID as text ("S-1-5-..."). */
    std::wstring userSid()
    {
        HANDLE token = nullptr;
        EXPECT_TRUE (OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token));
        alignas (TOKEN_USER) unsigned char buffer[256];
        DWORD size = 0;
        EXPECT_TRUE (GetTokenInformation (token, TokenUser, buffer, sizeof (buffer), &size));
        CloseHandle (token);
        LPWSTR text = nullptr;
        EXPECT_TRUE (ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (buffer)->User.Sid, &text));
        std::wstring sid (text);
        LocalFree (text);
        return sid;
    }

    /** Who may use a planted object, in SDDL. */
    enum class Access
    {
        userAlone,
        everyoneToo,
        noAccessList // everyone may do anything
    };

    /** A mapping made the way a foreign or broken peer might: access, size and header of our choosing. It lives
        while the returned handle is open. */
    HANDLE plantObject (const std::string& name, Access access, std::size_t size, std::uint32_t magic, std::int64_t pid,
                        std::uint64_t key, std::uint32_t count = 1)
    {
        const auto sid = userSid();
        std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
        if (access == Access::everyoneToo)
            sddl += L"(A;;GA;;;WD)";
        else if (access == Access::noAccessList)
            sddl = L"O:" + sid + L"D:NO_ACCESS_CONTROL";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        EXPECT_TRUE (
            ConvertStringSecurityDescriptorToSecurityDescriptorW (sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
        SECURITY_ATTRIBUTES attributes { sizeof (attributes), descriptor, FALSE };
        HANDLE mapping = CreateFileMappingW (INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                             static_cast<DWORD> (size), wide (name).c_str());
        LocalFree (descriptor);
        EXPECT_NE (mapping, nullptr);
        EXPECT_NE (GetLastError(), static_cast<DWORD> (ERROR_ALREADY_EXISTS));
        if (auto* header = static_cast<RegistryHeader*> (MapViewOfFile (mapping, FILE_MAP_WRITE, 0, 0, size)))
        {
            header->version = registryVersion;
            header->creatorPid = pid;
            header->startKey = key;
            header->magic = magic;
            header->attachCount = count;
            UnmapViewOfFile (header);
        }
        return mapping;
    }

    TEST (RegistryAttach, OpenerJoinsAPeersObjectThatIsThisProcessesAndThisUsersAlone)
    {
        const auto name = testObjectName ("peer");
        HANDLE planted = plantObject (name, Access::userAlone, sizeof (RegistryTable), registryMagic, 4242, 77);
        MappedRegistry opener (name, 4242, 77, Mode::shareIfPossible);
        EXPECT_TRUE (opener.isShared());
        EXPECT_EQ (opener.table().header.attachCount, 2u);
        opener.detach();
        CloseHandle (planted);
    }

    struct ForeignObject
    {
        const char* tag;
        Access access;
        std::size_t size;
        std::uint32_t magic;
        std::int64_t pid;
        std::uint64_t key;
        std::uint32_t count = 1; // the modules it claims to have
    };

    class RegistryOpenerRefuses : public ::testing::TestWithParam<ForeignObject>
    {
    };

    // An opener works on its private table rather than trust an object that is not this process's, not ours alone
    // or too small, and, after looking again for a bounded time, rather than wait on for one whose header is never
    // finished or whose last module left and never let go of it; it leaves that object as it is.
    TEST_P (RegistryOpenerRefuses, ObjectsItCannotTrust)
    {
        const auto& c = GetParam();
        const auto name = testObjectName (c.tag);
        HANDLE planted = plantObject (name, c.access, c.size, c.magic, c.pid, c.key, c.count);
        {
            MappedRegistry opener (name, 4242, 77, Mode::shareIfPossible);
            EXPECT_FALSE (opener.isShared());
            EXPECT_FALSE (ConsoleRegistry::snapshot (opener, 1).shared);
            // The fallback still works for this module's own members.
            ConsoleRegistry::connect (opener, 5, 1, InstanceRole::channel);
            EXPECT_EQ (ConsoleRegistry::snapshot (opener, 5).channels, 1u);
        }
        auto* header = static_cast<const RegistryHeader*> (MapViewOfFile (planted, FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE (header, nullptr);
        EXPECT_EQ (header->attachCount, c.count) << "an opener that refuses an object leaves its count alone";
        UnmapViewOfFile (header);
        CloseHandle (planted);
    }

    constexpr auto table = sizeof (RegistryTable);
    constexpr auto alone = Access::userAlone;
    INSTANTIATE_TEST_SUITE_P (
        Table, RegistryOpenerRefuses,
        ::testing::Values (ForeignObject { "otherpid", alone, table, registryMagic, 999, 77 },
                           ForeignObject { "otherkey", alone, table, registryMagic, 4242, 78 },
                           ForeignObject { "nomagic", alone, table, 0, 4242, 77 },
                           ForeignObject { "toosmall", alone, 4096, registryMagic, 4242, 77 },
                           ForeignObject { "leftatzero", alone, table, registryMagic, 4242, 77, 0 },
                           ForeignObject { "everyonewrites", Access::everyoneToo, table, registryMagic, 4242, 77 },
                           ForeignObject { "noaccesslist", Access::noAccessList, table, registryMagic, 4242, 77 }),
        [] (const auto& test) { return std::string (test.param.tag); });

    TEST (RegistryAttach, UnusableNameFallsBackToThePrivateTable)
    {
        // A namespace that does not exist, and an object of another kind under the name.
        MappedRegistry noNamespace ("NoSuchNamespace\\vk2-x", 1, 1, Mode::shareIfPossible);
        EXPECT_FALSE (noNamespace.isShared());

        const auto name = testObjectName ("event");
        HANDLE event = CreateEventW (nullptr, TRUE, FALSE, wide (name).c_str());
        ASSERT_NE (event, nullptr);
        MappedRegistry onEvent (name, 1, 1, Mode::shareIfPossible);
        EXPECT_FALSE (onEvent.isShared());
        EXPECT_EQ (onEvent.table().header.version, registryVersion);
        CloseHandle (event);
    }

    TEST (RegistryAttach, ThisProcessTableIsSharedAndNamedByPidAndStartKey)
    {
        auto& registry = ConsoleRegistry::registry();
        EXPECT_TRUE (registry.isShared());
        EXPECT_EQ (registry.getObjectName(), registryObjectName (GetCurrentProcessId(), processStartKey()));
        EXPECT_TRUE (ConsoleRegistry::snapshot (1).shared);
        EXPECT_EQ (registry.table().header.creatorPid, static_cast<std::int64_t> (GetCurrentProcessId()));
    }

    TEST (ProcessStartKey, ObjectNameIsInTheSessionNamespace)
    {
        EXPECT_EQ (registryObjectName (8000, 1), "Local\\vk2-1f40-1");
        // The creation time in the Linux key's shape: whole seconds above bit 20, microseconds below.
        const auto key = processStartKey();
        EXPECT_NE (key, 1u);
        EXPECT_EQ (key, processStartKey());
        EXPECT_GT (key >> 20, 13000000000ull) << "seconds since 1601: after the year 2012";
    }

} // namespace
} // namespace zemdo::velkor
