// SPDX-License-Identifier: GPL-3.0-or-later
// The console table's primitives on a POSIX system: a shared-memory object (shm_open) made with mode 0600, mapped
// and its descriptor closed at once; the name removed by the last module out.

#include "registry/SystemPrimitives.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemdo::velkor::os
{

namespace
{
    constexpr auto tableSize = sizeof (RegistryTable);
} // namespace

OpenObject openObject (const std::string& name)
{
    const int created = shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (created >= 0)
    {
        if (ftruncate (created, static_cast<off_t> (tableSize)) != 0)
        {
            ::close (created);
            shm_unlink (name.c_str());
            return { Opened::unusable };
        }
        return { Opened::created, created };
    }
    if (errno != EEXIST)
        return { Opened::unusable };

    const int existing = shm_open (name.c_str(), O_RDWR, 0600);
    if (existing < 0)
        return { errno == ENOENT ? Opened::gone : Opened::unusable }; // removed between the two opens
    return { Opened::existing, existing };
}

Trust trust (ObjectHandle handle)
{
    struct stat info
    {
    };
    if (fstat (static_cast<int> (handle), &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        return Trust::refused;
    // Mapped before its creator sized it, it would fault on first access.
    if (info.st_size < static_cast<off_t> (tableSize))
        return Trust::notReadyYet;
    return Trust::trusted;
}

RegistryTable* map (ObjectHandle& handle) noexcept
{
    void* mapping = mmap (nullptr, tableSize, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int> (handle), 0);
    close (handle); // the mapping keeps the object
    return mapping == MAP_FAILED ? nullptr : static_cast<RegistryTable*> (mapping);
}

void unmap (RegistryTable* table) noexcept
{
    munmap (table, tableSize);
}

void close (ObjectHandle& handle) noexcept
{
    if (handle != noObject)
        ::close (static_cast<int> (handle));
    handle = noObject;
}

void removeName (const std::string& name) noexcept
{
    if (! name.empty())
        shm_unlink (name.c_str());
}

void pause() noexcept
{
    sched_yield();
}

std::int64_t currentProcessId() noexcept
{
    return static_cast<std::int64_t> (getpid());
}

const char* objectNamespace() noexcept
{
    return "/";
}

} // namespace zemdo::velkor::os
