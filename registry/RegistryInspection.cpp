// SPDX-License-Identifier: GPL-3.0-or-later
// Looking at the console table from outside, as every system names it. Reading it is each system's own
// (RegistryInspectionPosix.cpp, RegistryInspectionWindows.cpp).

#include "registry/RegistryInspection.h"

#include "registry/MappedRegistry.h"
#include "registry/ProcessStartKey.h"

namespace zemdo::velkor
{

std::string processRegistryObjectName()
{
    return registryObjectName (os::currentProcessId(), processStartKey());
}

} // namespace zemdo::velkor
