// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What each operating system supplies to the console table: its named shared memory, a short pause, the process's
// identity and its namespace for names. One file per system defines them (SystemPrimitivesPosix.cpp,
// SystemPrimitivesWindows.cpp, and ProcessStartKey*.cpp for the start key); the procedure built on them, the same
// everywhere, is in MappedRegistry.cpp.

#include "registry/RegistryTable.h"

#include <cstdint>
#include <string>

namespace zemdo::velkor::os
{

/** The system's handle on an open named object (a file descriptor, a mapping handle), or noObject. */
using ObjectHandle = std::intptr_t;
inline constexpr ObjectHandle noObject = -1;

enum class Opened
{
    created,  // a new object, sized for the table and zeroed, that only this user may use
    existing, // another module's object: it must be trusted before it is used
    gone,     // it went away between two looks: look again
    unusable  // this name cannot give a table (an invalid name, another kind of object, no rights, no memory)
};

struct OpenObject
{
    Opened how = Opened::unusable;
    ObjectHandle handle = noObject; // set for created and existing
};

/** Creates the object of that name, or opens it if it exists. A creator that cannot finish (sizing the object)
    removes it again and reports unusable. */
OpenObject openObject (const std::string& name);

enum class Trust
{
    trusted,
    notReadyYet, // its creator has not sized it yet
    refused      // not this user's alone: never used
};

/** Whether an object another module made may be used: it must belong to this user and grant nobody else any
    access, since a peer others could write to could feed every instance in the process arbitrary contents. */
Trust trust (ObjectHandle handle);

/** Maps the table read-write; nullptr when the object cannot be mapped at the table's size. Where the mapping alone
    keeps the object alive, the handle is closed here and set to noObject. */
RegistryTable* map (ObjectHandle& handle) noexcept;

void unmap (RegistryTable* table) noexcept;

/** Lets go of a handle (nothing for noObject). Where a name lives only while a handle to its object is open, the last
    one closed takes the name with it. */
void close (ObjectHandle& handle) noexcept;

/** Takes the name away from the object, so that a module attaching later makes a new one. Nothing where the name
    goes with the object's last handle. */
void removeName (const std::string& name) noexcept;

/** Gives the processor to another thread for a moment: a yield, microseconds, never a timer tick. */
void pause() noexcept;

std::int64_t currentProcessId() noexcept;

/** Where this system's names of shared objects begin: "/" for POSIX shared memory, "Local\\" (this session's
    namespace) on Windows. */
const char* objectNamespace() noexcept;

} // namespace zemdo::velkor::os
