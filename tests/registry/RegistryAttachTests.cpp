// Attaching to the process-wide shared-memory table: creator and opener, the header checks, the private
// fallback, and removal of the object by the last module out.

#include "registry/ConsoleRegistry.h"
#include "registry/ProcessStartKey.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace zemdo::velkor
{
namespace
{

using Mode = MappedRegistry::Mode;

/** A name of this test's own, so tests never meet the process's real table or each other. */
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

/** Makes an object the way a foreign or broken peer might: a given mode and a header of our choosing. */
void plantObject (const std::string& name, mode_t mode, std::uint32_t magic, std::int64_t pid, std::uint64_t key)
{
    shm_unlink (name.c_str());
    const int fd = shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    ASSERT_GE (fd, 0);
    fchmod (fd, mode); // the umask may have narrowed it
    ASSERT_EQ (ftruncate (fd, sizeof (RegistryTable)), 0);
    auto* table = static_cast<RegistryTable*> (mmap (nullptr, sizeof (RegistryTable), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close (fd);
    table->header.version = registryVersion;
    table->header.creatorPid = pid;
    table->header.startKey = key;
    table->header.magic = magic;
    munmap (table, sizeof (RegistryTable));
}

TEST (RegistryAttach, CreatorAndOpenerShareOneTableAndTheLastOutRemovesIt)
{
    const auto name = testObjectName ("pair");
    shm_unlink (name.c_str());
    {
        auto creator = std::make_unique<MappedRegistry> (name, 4242, 77, Mode::shareIfPossible);
        ASSERT_TRUE (creator->isShared());
        EXPECT_EQ (creator->table().header.magic, registryMagic);
        EXPECT_EQ (creator->table().header.creatorPid, 4242);
        EXPECT_EQ (creator->table().header.startKey, 77u);

        MappedRegistry opener (name, 4242, 77, Mode::shareIfPossible);
        ASSERT_TRUE (opener.isShared());
        EXPECT_EQ (opener.table().header.attachCount, 2u);

        const auto console = ConsoleRegistry::hashConsoleId ("A");
        const auto handle = ConsoleRegistry::connect (*creator, console, 1, InstanceRole::channel);
        ConsoleRegistry::connect (opener, console, 1, InstanceRole::mainBus);
        const auto seen = ConsoleRegistry::snapshot (opener, console);
        EXPECT_EQ (seen.channels, 1u);
        EXPECT_EQ (seen.mains, 1u);
        EXPECT_TRUE (seen.shared);
        ConsoleRegistry::disconnect (*creator, handle);

        creator.reset();
        EXPECT_TRUE (objectExists (name));
        EXPECT_EQ (opener.table().header.attachCount, 1u);
    }
    EXPECT_FALSE (objectExists (name));
}

TEST (RegistryAttach, CreatorMakesTheObjectPrivateToItsUser)
{
    const auto name = testObjectName ("mode");
    shm_unlink (name.c_str());
    MappedRegistry creator (name, 1, 1, Mode::shareIfPossible);
    ASSERT_TRUE (creator.isShared());
    const int fd = shm_open (name.c_str(), O_RDONLY, 0);
    ASSERT_GE (fd, 0);
    struct stat info {};
    ASSERT_EQ (fstat (fd, &info), 0);
    close (fd);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (info.st_size, static_cast<off_t> (sizeof (RegistryTable)));
}

struct ForeignObject
{
    const char* tag;
    mode_t mode;
    std::uint32_t magic;
    std::int64_t pid;
    std::uint64_t key;
};

class RegistryOpenerRefuses : public ::testing::TestWithParam<ForeignObject> {};

// An opener works on its private table rather than trust an object that is not this process's or not ours alone,
// and leaves that object where it is.
TEST_P (RegistryOpenerRefuses, ObjectsItCannotTrust)
{
    const auto& c = GetParam();
    const auto name = testObjectName (c.tag);
    plantObject (name, c.mode, c.magic, c.pid, c.key);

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

INSTANTIATE_TEST_SUITE_P (
    Table, RegistryOpenerRefuses,
    ::testing::Values (ForeignObject { "otherpid", 0600, registryMagic, 999, 77 },
                       ForeignObject { "otherkey", 0600, registryMagic, 4242, 78 },
                       ForeignObject { "nomagic", 0600, 0, 4242, 77 },
                       ForeignObject { "groupwritable", 0660, registryMagic, 4242, 77 },
                       ForeignObject { "worldreadable", 0604, registryMagic, 4242, 77 }),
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

TEST (ProcessStartKey, ComesFromTheProcessStartTimeAndIsStable)
{
    // Boot at 1000 s, started 250 ticks (2.5 s at 100 ticks per second) after boot, with a command name that
    // holds spaces and parentheses.
    const std::string processStat = "123 (my (odd) host) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 250 999 1000";
    const std::string systemStat = "cpu  1 2 3\nintr 5\nbtime 1000\nprocesses 7\n";
    EXPECT_EQ (startKeyFromProcTexts (processStat, systemStat, 100), (1002ull << 20) ^ 500000ull);
    EXPECT_EQ (startKeyFromProcTexts ("garbage", systemStat, 100), 1u);
    EXPECT_EQ (startKeyFromProcTexts (processStat, "no boot time", 100), 1u);
    EXPECT_EQ (startKeyFromProcTexts (processStat, systemStat, 0), 1u);

    const auto key = processStartKey();
    EXPECT_NE (key, 1u);
    EXPECT_EQ (key, processStartKey());
}

} // namespace
} // namespace zemdo::velkor
