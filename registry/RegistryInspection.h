#pragma once

#include "registry/RegistryTable.h"

#include <optional>
#include <string>

namespace zemdo::velkor
{

/** The name of this process's shared console table. */
std::string processRegistryObjectName();

/** A copy of a shared console table, read without attaching to it (attachCount is left alone), or nothing
    when no such object exists or it is too small to be one. For tools and tests that watch the table. */
std::optional<RegistryTable> readSharedTable (const std::string& objectName);

} // namespace zemdo::velkor
