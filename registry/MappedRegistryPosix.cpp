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

    enum class Trust
    {
        ready,
        notReadyYet, // its creator has not sized it yet
        refused      // not ours alone: never trusted
    };

    /** An object someone else made is trusted only if it is ours alone: a peer that others could write
        to could feed every instance in the process arbitrary table contents. Its creator may not have sized
        it yet; mapping it before then would fault on first access, so wait a little for the size. */
    Trust ownedByUsAloneAndSized (int descriptor)
    {
        struct stat info
        {
        };
        for (int i = 0; i <= maximumYields; ++i)
        {
            if (fstat (descriptor, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
                return Trust::refused;
            if (info.st_size >= static_cast<off_t> (sizeof (RegistryTable)))
                return Trust::ready;
            sched_yield();
        }
        return Trust::notReadyYet;
    }
} // namespace

enum class MappedRegistry::Outcome
{
    attached,
    retry,      // the object went away or is being removed under us: start over
    stayPrivate // nothing usable here: work on the private table
};

namespace
{
    bool sameObject (const struct stat& a, const struct stat& b) noexcept
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
} // namespace

void MappedRegistry::attach (std::int64_t pid, std::uint64_t startKey)
{
    // A module of this process may be removing the object while this one attaches (the last one out unmaps and
    // unlinks it). An opener that ends up on such an object starts over, so that every module ends on the one
    // object that carries the name.
    // The module being removed needs only a moment, unless it was descheduled: yield first, then sleep a little,
    // for at most about a tenth of a second in all.
    constexpr int maximumAttempts = 1000;
    for (int attempt = 0; attempt < maximumAttempts; ++attempt)
    {
        switch (tryAttach (pid, startKey))
        {
            case Outcome::attached:
            case Outcome::stayPrivate:
                return;
            case Outcome::retry:
                if (attempt < 50)
                    sched_yield();
                else
                    usleep (100);
                break;
        }
    }
}

MappedRegistry::Outcome MappedRegistry::tryAttach (std::int64_t pid, std::uint64_t startKey)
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
            return Outcome::stayPrivate;
        }
    }
    else
    {
        if (errno != EEXIST)
            return Outcome::stayPrivate;
        creator = false;
        descriptor = shm_open (objectName.c_str(), O_RDWR, 0600);
        if (descriptor < 0)
            return errno == ENOENT ? Outcome::retry : Outcome::stayPrivate; // removed between the two opens
        const auto trust = ownedByUsAloneAndSized (descriptor);
        if (trust != Trust::ready)
        {
            close (descriptor);
            return trust == Trust::notReadyYet ? Outcome::retry : Outcome::stayPrivate;
        }
    }

    struct stat mappedObject
    {
    };
    const bool identified = fstat (descriptor, &mappedObject) == 0;
    void* mapping = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    close (descriptor);
    if (mapping == MAP_FAILED || ! identified)
    {
        if (mapping != MAP_FAILED)
            munmap (mapping, size);
        if (creator)
            shm_unlink (objectName.c_str());
        return Outcome::stayPrivate;
    }

    auto* mapped = static_cast<RegistryTable*> (mapping);
    auto& header = mapped->header;
    std::atomic_ref<std::uint32_t> magic (header.magic);
    std::atomic_ref<std::uint32_t> attachCount (header.attachCount);

    if (creator)
    {
        std::memset (mapping, 0, size);
        header.version = registryVersion;
        header.creatorPid = pid;
        header.startKey = startKey;
        magic.store (registryMagic, std::memory_order_release);
        attachCount.fetch_add (1);
    }
    else
    {
        for (int i = 0; i < maximumYields && magic.load (std::memory_order_acquire) != registryMagic; ++i)
            sched_yield();

        // An unfinished header may be a creator that was descheduled: look again, a bounded number of times.
        if (magic.load (std::memory_order_acquire) != registryMagic)
        {
            munmap (mapping, size);
            return Outcome::retry;
        }
        if (header.version != registryVersion || header.creatorPid != pid || header.startKey != startKey)
        {
            munmap (mapping, size);
            return Outcome::stayPrivate;
        }

        // A count of 0 means the last module has left and is removing the object (or its creator has not
        // counted itself yet): either way, leave without removing anything and look again.
        if (attachCount.fetch_add (1) == 0)
        {
            attachCount.fetch_sub (1);
            munmap (mapping, size);
            return Outcome::retry;
        }

        // The name must still lead to the object mapped here: one that lost its name is a console of its own.
        struct stat named
        {
        };
        const int check = shm_open (objectName.c_str(), O_RDONLY, 0);
        const bool stillNamed = check >= 0 && fstat (check, &named) == 0 && sameObject (named, mappedObject);
        if (check >= 0)
            close (check);
        if (! stillNamed)
        {
            attachCount.fetch_sub (1);
            munmap (mapping, size);
            return Outcome::retry;
        }
    }

    tableInUse.store (mapped, std::memory_order_release);
    shared.store (true, std::memory_order_relaxed);
    return Outcome::attached;
}

std::int64_t MappedRegistry::currentProcessId() noexcept
{
    return static_cast<std::int64_t> (getpid());
}

bool MappedRegistry::noCallInFlight() const noexcept
{
    // At most about 20 ms: yields first, then short sleeps.
    for (int attempt = 0; attempt < 300; ++attempt)
    {
        if (callsInFlight.load (std::memory_order_seq_cst) == 0)
            return true;
        if (attempt < 100)
            sched_yield();
        else
            usleep (100);
    }
    return false;
}

void MappedRegistry::releaseMapping (RegistryTable* mapped, bool lastOut, bool unmap) noexcept
{
    // The last module out removes the name; one that attaches later in this process creates it anew.
    if (lastOut && ! objectName.empty())
        shm_unlink (objectName.c_str());
    if (unmap)
        munmap (mapped, sizeof (RegistryTable));
}

} // namespace zemdo::velkor
