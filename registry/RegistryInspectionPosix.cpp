// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the console table from outside on a POSIX system: a read-only look at the shared-memory object that
// never counts itself in.

#include "registry/RegistryInspection.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemdo::velkor
{

std::optional<RegistryTable> readSharedTable (const std::string& objectName)
{
    const int descriptor = shm_open (objectName.c_str(), O_RDONLY, 0);
    if (descriptor < 0)
        return std::nullopt;

    struct stat info
    {
    };
    if (fstat (descriptor, &info) != 0 || info.st_size < static_cast<off_t> (sizeof (RegistryTable)))
    {
        close (descriptor);
        return std::nullopt;
    }

    void* mapping = mmap (nullptr, sizeof (RegistryTable), PROT_READ, MAP_SHARED, descriptor, 0);
    close (descriptor);
    if (mapping == MAP_FAILED)
        return std::nullopt;

    RegistryTable copy;
    std::memcpy (&copy, mapping, sizeof (RegistryTable));
    munmap (mapping, sizeof (RegistryTable));
    return copy;
}

} // namespace zemdo::velkor
