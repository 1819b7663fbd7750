#include "registry/MappedRegistry.h"

#include "registry/ProcessStartKey.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemdo::velkor
{

namespace
{
    constexpr int maximumYields = 200;

    /** An object someone else made is trusted only if it is ours alone: a peer that others could write
        to could feed every instance in the process arbitrary table contents. Its creator may not have sized
        it yet; mapping it before then would fault on first access, so wait a little for the size. */
    bool ownedByUsAloneAndSized (int descriptor)
    {
        struct stat info {};
        for (int i = 0; i <= maximumYields; ++i)
        {
            if (fstat (descriptor, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
                return false;
            if (info.st_size >= static_cast<off_t> (sizeof (RegistryTable)))
                return true;
            sched_yield();
        }
        return false;
    }
} // namespace

MappedRegistry::MappedRegistry (Mode mode)
    : MappedRegistry ({}, static_cast<std::int64_t> (getpid()), processStartKey(), mode)
{
}

MappedRegistry::MappedRegistry (std::string name, std::int64_t pid, std::uint64_t startKey, Mode mode)
    : objectName (std::move (name))
{
    localTable.header.version = registryVersion;
    if (objectName.empty())
        objectName = registryObjectName (pid, startKey);
    if (mode == Mode::shareIfPossible)
        attach (pid, startKey);
}

void MappedRegistry::attach (std::int64_t pid, std::uint64_t startKey)
{
    constexpr auto size = sizeof (RegistryTable);
    bool creator = true;

    int descriptor = shm_open (objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (descriptor >= 0)
    {
        if (ftruncate (descriptor, static_cast<off_t> (size)) != 0)
        {
            close (descriptor);
            shm_unlink (objectName.c_str());
            return;
        }
    }
    else
    {
        if (errno != EEXIST)
            return;
        creator = false;
        descriptor = shm_open (objectName.c_str(), O_RDWR, 0600);
        if (descriptor < 0)
            return;
        if (! ownedByUsAloneAndSized (descriptor))
        {
            close (descriptor);
            return;
        }
    }

    void* mapping = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    close (descriptor);
    if (mapping == MAP_FAILED)
    {
        if (creator)
            shm_unlink (objectName.c_str());
        return;
    }

    auto* mapped = static_cast<RegistryTable*> (mapping);
    auto& header = mapped->header;
    std::atomic_ref<std::uint32_t> magic (header.magic);

    if (creator)
    {
        std::memset (mapping, 0, size);
        header.version = registryVersion;
        header.creatorPid = pid;
        header.startKey = startKey;
        magic.store (registryMagic, std::memory_order_release);
    }
    else
    {
        for (int i = 0; i < maximumYields && magic.load (std::memory_order_acquire) != registryMagic; ++i)
            sched_yield();

        if (magic.load (std::memory_order_acquire) != registryMagic || header.version != registryVersion
            || header.creatorPid != pid || header.startKey != startKey)
        {
            munmap (mapping, size);
            return;
        }
    }

    tableInUse = mapped;
    std::atomic_ref<std::uint32_t> (header.attachCount).fetch_add (1);
    shared = true;
}

MappedRegistry::~MappedRegistry()
{
    if (! shared)
        return;

    const auto before = std::atomic_ref<std::uint32_t> (tableInUse->header.attachCount).fetch_sub (1);
    munmap (tableInUse, sizeof (RegistryTable));
    // The last module out removes the object; one that attaches later in this process creates it anew.
    if (before == 1 && ! objectName.empty())
        shm_unlink (objectName.c_str());
}

} // namespace zemdo::velkor
