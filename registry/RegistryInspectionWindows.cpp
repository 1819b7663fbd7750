// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the console table from outside on Windows: a look at the named mapping that never counts itself in.

#include "registry/RegistryInspection.h"

#include <windows.h>

#include <cstring>

namespace zemdo::velkor
{

std::optional<RegistryTable> readSharedTable (const std::string& objectName)
{
    const std::wstring name (objectName.begin(), objectName.end()); // our names are ASCII
    HANDLE mapping = OpenFileMappingW (FILE_MAP_READ, FALSE, name.c_str());
    if (mapping == nullptr)
        return std::nullopt;

    // A mapping smaller than the table cannot be viewed at the table's size.
    const void* view = MapViewOfFile (mapping, FILE_MAP_READ, 0, 0, sizeof (RegistryTable));
    CloseHandle (mapping);
    if (view == nullptr)
        return std::nullopt;

    RegistryTable copy;
    std::memcpy (&copy, view, sizeof (RegistryTable));
    UnmapViewOfFile (view);
    return copy;
}

} // namespace zemdo::velkor
