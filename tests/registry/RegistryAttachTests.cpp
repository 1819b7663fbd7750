// SPDX-License-Identifier: GPL-3.0-or-later
// Attaching to the process-wide shared-memory table: creator and opener, the header checks, the private
// fallback, and removal of the object by the last module out.

#include "registry/ConsoleRegistry.h"
#include "registry/ProcessStartKeyLinux.h"
#include "tests/registry/RegistryTestObjects.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zemdo::velkor
{

namespace testing
{
    std::string testObjectName (const char* tag)
    {
        return "/vk2-test-" + std::to_string (getpid()) + "-" + tag;
    }

    bool objectExists (const std::string& name)
    {
        const int fd = shm_open (name.c_str(), O_RDONLY, 0);
        if (fd < 0)
            return false;
        close (fd);
        return true;
    }

    void removeObject (const std::string& name)
    {
        shm_unlink (name.c_str());
    }

    bool mappedAt (const void* address, const std::string& name)
    {
        // Each line of the process's map: "start-end perms offset device inode path", the path of a shared-memory
        // object being /dev/shm/<name> (with " (deleted)" once its name is removed).
        const auto wanted = reinterpret_cast<std::uintptr_t> (address);
        FILE* maps = std::fopen ("/proc/self/maps", "r");
        if (maps == nullptr)
            return false;
        bool found = false;
        char line[4096];
        while (! found && std::fgets (line, sizeof (line), maps) != nullptr)
        {
            unsigned long long start = 0, end = 0;
            if (std::sscanf (line, "%llx-%llx", &start, &end) == 2 && wanted >= start && wanted < end)
                found = std::strstr (line, ("/dev/shm" + name).c_str()) != nullptr;
        }
        std::fclose (maps);
        return found;
    }
} // namespace testing

namespace
{
    using testing::objectExists;
    using testing::testObjectName;

    using Mode = MappedRegistry::Mode;

    /** Makes an object the way a foreign or broken peer might: a given mode, size and header of our choosing (none
        when it is too small to hold one). */
    void plantObject (const std::string& name, mode_t mode, off_t size, std::uint32_t magic, std::int64_t pid,
                      std::uint64_t key, std::uint32_t count)
    {
        shm_unlink (name.c_str());
        const int fd = shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        ASSERT_GE (fd, 0);
        fchmod (fd, mode); // the umask may have narrowed it
        ASSERT_EQ (ftruncate (fd, size), 0);
        if (size >= static_cast<off_t> (sizeof (RegistryHeader)))
        {
            auto* header = static_cast<RegistryHeader*> (
                mmap (nullptr, sizeof (RegistryHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            ASSERT_NE (header, MAP_FAILED);
            header->version = registryVersion;
            header->creatorPid = pid;
            header->startKey = key;
            header->magic = magic;
            header->attachCount = count;
            munmap (header, sizeof (RegistryHeader));
        }
        close (fd);
    }

    TEST (RegistryAttach, CreatorMakesTheObjectPrivateToItsUser)
    {
        const auto name = testObjectName ("mode");
        shm_unlink (name.c_str());
        MappedRegistry creator (name, 1, 1, Mode::shareIfPossible);
        ASSERT_TRUE (creator.isShared());
        const int fd = shm_open (name.c_str(), O_RDONLY, 0);
        ASSERT_GE (fd, 0);
        struct stat info
        {
        };
        ASSERT_EQ (fstat (fd, &info), 0);
        close (fd);
        EXPECT_EQ (info.st_mode & 0777, 0600u);
        EXPECT_EQ (info.st_size, static_cast<off_t> (sizeof (RegistryTable)));
    }

    struct ForeignObject
    {
        const char* tag;
        mode_t mode;
        off_t size;
        std::uint32_t magic;
        std::int64_t pid;
        std::uint64_t key;
        std::uint32_t count = 1; // the modules it claims to have
    };

    class RegistryOpenerRefuses : public ::testing::TestWithParam<ForeignObject>
    {
    };

    // An opener works on its private table rather than trust an object that is not this process's or not ours alone,
    // and, after looking again for a bounded time, rather than wait on for one its creator never finishes or one whose
    // last module left and never removed it; it leaves that object where it is.
    TEST_P (RegistryOpenerRefuses, ObjectsItCannotTrust)
    {
        const auto& c = GetParam();
        const auto name = testObjectName (c.tag);
        plantObject (name, c.mode, c.size, c.magic, c.pid, c.key, c.count);

        {
            MappedRegistry opener (name, 4242, 77, Mode::shareIfPossible);
            EXPECT_FALSE (opener.isShared());
            EXPECT_FALSE (ConsoleRegistry::snapshot (opener, 1).shared);
            // The fallback still works for this module's own members.
            ConsoleRegistry::connect (opener, 5, 1, InstanceRole::channel);
            EXPECT_EQ (ConsoleRegistry::snapshot (opener, 5).channels, 1u);
        }
        EXPECT_TRUE (objectExists (name));
        shm_unlink (name.c_str());
    }

    constexpr auto table = static_cast<off_t> (sizeof (RegistryTable));
    INSTANTIATE_TEST_SUITE_P (
        Table, RegistryOpenerRefuses,
        ::testing::Values (ForeignObject { "otherpid", 0600, table, registryMagic, 999, 77 },
                           ForeignObject { "otherkey", 0600, table, registryMagic, 4242, 78 },
                           ForeignObject { "nomagic", 0600, table, 0, 4242, 77 },
                           ForeignObject { "neversized", 0600, 0, 0, 0, 0 },
                           ForeignObject { "toosmall", 0600, 4096, registryMagic, 4242, 77 },
                           ForeignObject { "leftatzero", 0600, table, registryMagic, 4242, 77, 0 },
                           ForeignObject { "groupwritable", 0660, table, registryMagic, 4242, 77 },
                           ForeignObject { "worldreadable", 0604, table, registryMagic, 4242, 77 }),
        [] (const auto& test) { return std::string (test.param.tag); });

    TEST (RegistryAttach, UnusableNameFallsBackToThePrivateTable)
    {
        MappedRegistry registry ("/no/such/dir", 1, 1, Mode::shareIfPossible);
        EXPECT_FALSE (registry.isShared());
        EXPECT_EQ (registry.table().header.version, 2u);
    }

    TEST (RegistryAttach, ThisProcessTableIsSharedAndNamedByPidAndStartKey)
    {
        auto& registry = ConsoleRegistry::registry();
        EXPECT_TRUE (registry.isShared());
        EXPECT_EQ (registry.getObjectName(), registryObjectName (getpid(), processStartKey()));
        EXPECT_TRUE (ConsoleRegistry::snapshot (1).shared);
        EXPECT_EQ (registry.table().header.creatorPid, getpid());
    }

    TEST (ProcessStartKey, ObjectNameFormat)
    {
        EXPECT_EQ (registryObjectName (8000, 1), "/vk2-1f40-1");
        EXPECT_LE (registryObjectName (0x7FFFFFFF, 0xFFFFFFFFFFFFFFFFull).size(), 30u);
    }

    // The key comes only from what cannot change while the process runs (its start in ticks since boot, and the
    // boot's id): a wall-clock step cannot split the modules of one process onto two tables.
    TEST (ProcessStartKey, ComesFromTheStartSinceBootAndTheBootId)
    {
        // Started 250 ticks (2.5 s at 100 ticks per second) after boot, with a command name that holds spaces and
        // parentheses.
        const std::string stat = "123 (my (odd) host) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 250 999 1000";
        const std::string later = "123 (my (odd) host) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 251 999 1000";
        // The same process read at another moment: its state, times and sizes move, its start does not.
        const std::string moved = "123 (my (odd) host) R 1 2 3 4 5 6 7 8 9 90 91 92 93 14 15 16 17 18 250 5000 7777";
        const std::string boot = "6f0c2d57-3a4e-4d8e-9a0e-2b7f7c1d9e11\n";
        const std::string otherBoot = "0b1c1b6e-8f7d-4e8a-8a51-95f0c0c8d4aa\n";
        const std::uint64_t startShape = (2ull << 20) ^ 500000ull;
        const std::uint64_t bootHash = 0x5B8406D080702A1Dull; // FNV-1a of the boot id above, worked out by hand

        struct Case
        {
            const char* what;
            std::uint64_t key;
            std::uint64_t expected;
        };
        const auto key = [] (const std::string& s, const std::string& b, long ticks) {
            return startKeyFromProcTexts (s, b, ticks);
        };
        const Case cases[] = {
            { "start and boot give the key", key (stat, boot, 100), startShape ^ bootHash },
            { "the same start and boot read later: the same key", key (moved, boot, 100), startShape ^ bootHash },
            { "white space around the boot id does not count", key (stat, "  " + boot, 100), key (stat, boot, 100) },
            { "no boot id: the start time alone", key (stat, "", 100), startShape },
            { "unreadable stat line", key ("garbage", boot, 100), 1 },
            { "no start time field", key ("1 (x) S 1 2", boot, 100), 1 },
            { "no tick rate", key (stat, boot, 0), 1 },
        };
        for (const auto& c : cases)
            EXPECT_EQ (c.key, c.expected) << c.what;
        EXPECT_NE (key (stat, boot, 100), key (later, boot, 100)) << "one tick later is another process";
        EXPECT_NE (key (stat, boot, 100), key (stat, otherBoot, 100)) << "another boot";
        EXPECT_NE (key (stat, boot, 100), startShape) << "the boot id enters the key";

        const auto own = processStartKey();
        EXPECT_NE (own, 1u);
        EXPECT_EQ (own, processStartKey());
    }

} // namespace
} // namespace zemdo::velkor
